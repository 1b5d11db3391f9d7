/*
 * Ties an item to its edit: the plain reference serves while the edit lives, and the weak
 * reference tells whether it still does.
 */
#include "engine/edit/EditItem.h"

#include "engine/edit/Edit.h"

namespace engine
{

EditItem::EditItem (Edit& ownerEdit)
    : edit (ownerEdit), editReference (&ownerEdit)
{
}

EditItem::~EditItem() = default;

bool EditItem::isEditAlive() const noexcept
{
    return editReference.get() != nullptr;
}

juce::UndoManager* EditItem::getUndoManager() const noexcept
{
    if (auto* e = editReference.get())
        return &e->getUndoManager();

    return nullptr;
}

} // namespace engine
