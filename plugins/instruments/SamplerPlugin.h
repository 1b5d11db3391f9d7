#pragma once

#include "plugins/framework/BasePlugin.h"

#include <map>

namespace engine
{
class SamplerPlugin;
}

// The "Sampler" plugin type: one engine sampler on a track playing one sample file across the
// keyboard (root note 60, notes 36 to 84), with named sound settings and six presets of them.
// A new sampler loads the first sample it finds in the default samples folder.
class SamplerPlugin  : public BasePlugin
{
public:
    SamplerPlugin();
    ~SamplerPlugin() override;

    bool initialize (engine::Track* track, const juce::String& frontendId) override;
    bool setParameter (const juce::String& name, float value) override;
    bool applyPreset (const juce::String& presetName) override;
    std::map<juce::String, float> getParameters() const override;
    juce::StringArray getAvailablePresets() const override;
    juce::String getPluginType() const override;
    juce::ValueTree getState() const override;
    bool setState (const juce::ValueTree& state) override;

    // Replaces the sampler's sound by the file: an absolute path as it is, any other path inside
    // the default samples folder. A file that cannot be played leaves the current sound as it is.
    bool loadSample (const juce::String& path);

    bool setKeyMapping (int soundIndex, int rootNote, int lowNote, int highNote);
    bool removeSound (int soundIndex);
    int getNumSounds() const;
    juce::String getCurrentSamplePath() const;
    bool setEnvelope (float attack, float decay, float sustain, float release);
    bool setFilter (bool enabled, float frequency, float resonance);

    // Where a loaded sample plays at its own pitch, and the notes it answers.
    static constexpr int sampleRootNote = 60;
    static constexpr int sampleLowestNote = 36;
    static constexpr int sampleHighestNote = 84;

private:
    void initializePresets();
    bool loadDefaultSample();
    juce::File getDefaultSampleDirectory() const;
    bool setSamplerParameter (const juce::String& name, float value);
    int clearAllSounds();
    engine::SamplerPlugin* getSamplerPlugin() const;

    std::map<juce::String, std::map<juce::String, juce::var>> presets;
    juce::String currentSamplePath;

    JUCE_DECLARE_NON_COPYABLE (SamplerPlugin)
};
