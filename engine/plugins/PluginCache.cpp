/*
 * Creates plugins through the engine's PluginManager and keeps a plain pointer list of the live
 * ones. Each Plugin adds itself to that list in its constructor and removes itself in its
 * destructor. getOrCreatePluginFor searches that list by tree identity first, so a tree that
 * re-enters the edit gets its existing object back.
 */
#include "engine/plugins/PluginCache.h"

#include "engine/Engine.h"
#include "engine/EngineIds.h"
#include "engine/edit/Edit.h"
#include "engine/plugins/PluginManager.h"
#include "engine/plugins/UnknownPlugin.h"

namespace engine
{

PluginCache::PluginCache (Edit& e) : edit (e) {}

PluginCache::~PluginCache() = default;

Plugin::Ptr PluginCache::createNewPlugin (const juce::String& type, const juce::PluginDescription&)
{
    if (! edit.engine.getPluginManager().isTypeRegistered (type))
        return {};

    juce::ValueTree pluginState (IDs::PLUGIN);
    pluginState.setProperty (IDs::type, type, nullptr);
    pluginState.setProperty (IDs::enabled, true, nullptr);
    return createNewPlugin (pluginState);
}

Plugin::Ptr PluginCache::createNewPlugin (const juce::ValueTree& pluginState)
{
    if (! pluginState.hasType (IDs::PLUGIN))
        return {};

    // Passes isNew as true even when the caller supplied the tree.
    return edit.engine.getPluginManager().createPlugin (edit, pluginState, true);
}

Plugin::Ptr PluginCache::getPluginFor (const juce::ValueTree& pluginState) const
{
    for (auto* p : activePlugins)
        if (p->state == pluginState)
            return p;

    return {};
}

Plugin::Ptr PluginCache::getOrCreatePluginFor (const juce::ValueTree& pluginState)
{
    if (auto existing = getPluginFor (pluginState))
        return existing;

    if (auto made = edit.engine.getPluginManager().createPlugin (edit, pluginState, false))
        return made;

    // Falls back to a placeholder so the tree is never dropped, which means this path never
    // returns null.
    return new UnknownPlugin (PluginCreationInfo (edit, pluginState, false));
}

// addIfNotAlreadyThere keeps each plugin once. These are plain pointers, not counted references,
// so the list does not keep plugins alive.
void PluginCache::pluginCreated (Plugin& p)     { activePlugins.addIfNotAlreadyThere (&p); }
void PluginCache::pluginDeleted (Plugin& p)     { activePlugins.removeFirstMatchingValue (&p); }

} // namespace engine
