#pragma once

#include "engine/plugins/Plugin.h"

namespace engine
{

// Stands in for a PLUGIN tree whose type this build does not know (a file from a newer version,
// a type not registered yet): it keeps the tree untouched, so the plugin survives a save, and
// lets audio through unchanged.
class UnknownPlugin  : public Plugin
{
public:
    explicit UnknownPlugin (PluginCreationInfo info) : Plugin (info) {}

    juce::String getName() const override                   { return getPluginType(); }
    juce::String getPluginType() const override             { return state.getProperty ("type").toString(); }
    void restorePluginStateFromValueTree (const juce::ValueTree&) override {}
    void applyToBuffer (const PluginRenderContext&) override {}
};

} // namespace engine
