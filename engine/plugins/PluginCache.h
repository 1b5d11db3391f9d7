#pragma once

#include "engine/plugins/Plugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace engine
{
class Edit;

// Makes the edit's plugins and remembers the ones alive, so that a PLUGIN tree that comes back
// into the edit (an insert, an undo) is bound to its existing object rather than to a copy.
class PluginCache
{
public:
    explicit PluginCache (Edit&);
    ~PluginCache();

    // A new plugin of a registered type with a fresh PLUGIN tree, on no list yet; null for an
    // unknown type. The description is accepted for callers' sake (no external hosting here).
    Plugin::Ptr createNewPlugin (const juce::String& type, const juce::PluginDescription& = {});

    // A new plugin for the given tree (its "type" says which); null for an unknown type.
    Plugin::Ptr createNewPlugin (const juce::ValueTree& pluginState);

    // The live plugin bound to this very tree, or a new one made for it. Trees of types that
    // are not registered get a placeholder that keeps the tree and passes audio through.
    Plugin::Ptr getOrCreatePluginFor (const juce::ValueTree& pluginState);

    Plugin::Ptr getPluginFor (const juce::ValueTree& pluginState) const;

private:
    friend class Plugin;
    void pluginCreated (Plugin&);
    void pluginDeleted (Plugin&);

    Edit& edit;
    juce::Array<Plugin*> activePlugins;

    JUCE_DECLARE_NON_COPYABLE (PluginCache)
};

} // namespace engine
