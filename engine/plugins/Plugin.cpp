/*
 * The constructor registers the plugin with the edit's plugin cache and starts listening to the
 * plugin's own tree, and the destructor undoes both. Each property change on that tree first
 * refreshes the cached enabled flag, then goes to pluginStatePropertyChanged so subclasses can
 * update their own audio-side values.
 */
#include "engine/plugins/Plugin.h"

#include "engine/EngineIds.h"
#include "engine/edit/Edit.h"
#include "engine/plugins/PluginList.h"

namespace engine
{

Plugin::Plugin (PluginCreationInfo info)
    : EditItem (info.edit), state (info.state)
{
    // Cached in an atomic so isEnabled can be read on the audio thread without touching the tree.
    // A missing property counts as enabled.
    enabledFlag = static_cast<bool> (state.getProperty (IDs::enabled, true));
    state.addListener (this);
    edit.getPluginCache().pluginCreated (*this);
}

Plugin::~Plugin()
{
    state.removeListener (this);

    // Skipped once the edit is gone, since the cache belongs to the edit.
    if (isEditAlive())
        edit.getPluginCache().pluginDeleted (*this);
}

juce::String Plugin::getShortName (int) const           { return getName(); }
juce::String Plugin::getVendor() const                  { return "Orvanth"; }
juce::String Plugin::getSelectableDescription() const   { return getName(); }

void Plugin::setEnabled (bool shouldBeEnabled)
{
    // A plugin's settings are not part of the undo history.
    state.setProperty (IDs::enabled, shouldBeEnabled, nullptr);
}

void Plugin::deleteFromParent()
{
    auto parent = state.getParent();

    if (parent.isValid())
        parent.removeChild (state, getUndoManager());
}

Track* Plugin::getOwnerTrack() const noexcept
{
    return ownerList != nullptr ? &ownerList->getOwnerTrack() : nullptr;
}

void Plugin::restorePluginStateFromValueTree (const juce::ValueTree& source)
{
    static const juce::Identifier frontendTag ("frontendId");

    for (int i = 0; i < source.getNumProperties(); ++i)
    {
        auto name = source.getPropertyName (i);

        // Only properties are copied: properties absent from source keep their current values, and
        // child trees of either side are left alone.
        if (name != IDs::type && name != frontendTag)
            state.setProperty (name, source.getProperty (name), nullptr);
    }
}

void Plugin::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // The listener also hears property changes in child trees, and only the plugin's own
    // properties count.
    if (tree != state)
        return;

    if (property == IDs::enabled)
        enabledFlag = static_cast<bool> (state.getProperty (IDs::enabled, true));

    pluginStatePropertyChanged (property);
}

} // namespace engine
