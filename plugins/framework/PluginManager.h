#pragma once

#include "plugins/framework/BasePlugin.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <map>
#include <memory>

namespace engine
{
class Edit;
class Track;
} // namespace engine

// Owns every plugin wrapper, keyed by its frontend id, and records which ids were added on which
// track. Engine plugins belong to their tracks: destroying a wrapper never takes its engine
// plugin off the track, but always cuts the engine plugin's link back to the wrapper first.
class PluginManager
{
public:
    PluginManager();
    ~PluginManager();

    bool addPlugin (engine::Track* track, const juce::String& pluginType, const juce::String& frontendId);
    bool removePlugin (const juce::String& frontendId);

    bool setPluginParameter (const juce::String& frontendId, const juce::String& parameterName, float value);
    bool applyPluginPreset (const juce::String& frontendId, const juce::String& presetName);
    bool setPluginEnabled (const juce::String& frontendId, bool enabled);

    // Not owned by the caller; valid until the wrapper is removed or cleared.
    BasePlugin* getPlugin (const juce::String& frontendId);

    juce::StringArray getPluginsForTrack (engine::Track* track);
    int removeAllPluginsFromTrack (engine::Track* track);

    juce::StringArray getAvailablePluginTypes();
    juce::StringArray getPluginPresets (const juce::String& frontendId);
    std::map<juce::String, float> getPluginParameters (const juce::String& frontendId);
    bool hasPlugin (const juce::String& frontendId);
    int getPluginCountByType (const juce::String& pluginType) const;

    // A "PluginStates" tree: one child per wrapper, in ascending id order. It names no track.
    juce::ValueTree savePluginStates();

    // Discards every wrapper, then makes one per child and hands it the child's state. The
    // restored wrappers are on no track and hold no engine plugin, so most types refuse.
    bool loadPluginStates (const juce::ValueTree& states, engine::Edit* edit);

    // Hands a sample file to a sampler wrapper (PluginFileLoading.cpp). False when no wrapper has
    // the id, the wrapper is not a sampler, or the file does not load.
    bool loadSamplerSample (const juce::String& frontendId, const juce::String& filePath);

    // Hands a SoundFont file to a SoundFont player wrapper (PluginFileLoading.cpp). False when no
    // wrapper has the id, the wrapper is not a SoundFont player, or the file does not load.
    bool loadFluidSynthSoundFont (const juce::String& frontendId, const juce::String& filePath);

    void clearAll();

    engine::Track* findTrackForPlugin (const juce::String& frontendId);

private:
    // Every wrapper leaves through here: unlinked from its engine plugin, then destroyed.
    static void destroyWrapper (std::unique_ptr<BasePlugin> wrapper);

    std::map<juce::String, std::unique_ptr<BasePlugin>> plugins;
    std::map<engine::Track*, juce::StringArray> trackPlugins;
    juce::CriticalSection pluginLock;

    JUCE_DECLARE_NON_COPYABLE (PluginManager)
};
