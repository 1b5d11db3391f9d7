#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace engine
{
class Edit;

// Something that belongs to an edit: a track, a clip or a plugin.
//
// `edit` must only be used while the edit exists; objects that may be held past the edit's end
// (plugins kept by wrappers, clips and tracks kept by callers) check isEditAlive() first.
class EditItem
{
public:
    explicit EditItem (Edit& ownerEdit);
    virtual ~EditItem();

    Edit& edit;

    bool isEditAlive() const noexcept;

    // The edit's undo manager, or null once the edit is gone.
    juce::UndoManager* getUndoManager() const noexcept;

private:
    juce::WeakReference<Edit> editReference;

    JUCE_DECLARE_NON_COPYABLE (EditItem)
};

} // namespace engine
