#pragma once

#include "plugins/framework/BasePlugin.h"

#include <map>
#include <vector>

namespace engine
{
class SamplerPlugin;
}

// The "MultiSampler" plugin type: one engine sampler on a track playing a map of sample zones.
// Each zone names a file and the keys and velocities it answers; adding a zone loads its file
// into the engine sampler as one sound. The zones can be built from a list of files (by note
// name, velocity layers, round-robin groups) and written to and read from SFZ text.
//
// No lock of its own: every operation runs on the message thread.
class MultiSamplerPlugin  : public BasePlugin
{
public:
    struct SampleZone
    {
        juce::String samplePath;
        int rootNote = 60;
        int lowNote = 0;
        int highNote = 127;
        int lowVelocity = 0;
        int highVelocity = 127;
        float gain = 0.0f;          // dB
        float pan = 0.0f;           // -1 (left) .. 1 (right)
        int roundRobinGroup = 0;    // 0: none
        bool enabled = true;
        float attack = 0.01f;       // seconds
        float decay = 0.1f;         // seconds
        float sustain = 1.0f;       // 0 .. 1
        float release = 0.1f;       // seconds
    };

    MultiSamplerPlugin();
    ~MultiSamplerPlugin() override;

    bool initialize (engine::Track* track, const juce::String& frontendId) override;
    bool setParameter (const juce::String& name, float value) override;
    bool applyPreset (const juce::String& presetName) override;
    std::map<juce::String, float> getParameters() const override;
    juce::StringArray getAvailablePresets() const override;
    juce::String getPluginType() const override;
    juce::ValueTree getState() const override;
    bool setState (const juce::ValueTree& state) override;

    //==========================================================================================
    // Zone map.
    int addSampleZone (const SampleZone& zone);
    void clearAllZones();
    bool removeSampleZone (int id);
    bool updateSampleZone (int id, const SampleZone& zone);
    const SampleZone* getSampleZone (int id) const;
    const std::map<int, SampleZone>& getZones() const noexcept      { return zones; }

    engine::SamplerPlugin* getSamplerPlugin() const;
    bool loadSampleIntoZone (engine::SamplerPlugin* sampler, const SampleZone& zone, int soundIndex);

    //==========================================================================================
    // Building zones from file lists (MultiSamplerMapping.cpp).
    void autoMapSamples (const juce::StringArray& files, const std::vector<int>& rootNotes, int velocityLayers);
    int detectRootNoteFromFilename (const juce::String& name) const;
    void distributeNotesEvenly (const juce::StringArray& files, std::vector<int>& notes);
    void createVelocityLayers (const juce::StringArray& files, int rootNote, int lowNote, int highNote);
    void createRoundRobin (const juce::StringArray& files, int rootNote, int lowNote, int highNote,
                           int lowVelocity, int highVelocity);

    // Settings of the lookup and of the zones built here.
    void setCrossfade (bool enabled, int range);
    void setGlobalEnvelope (float attack, float decay, float sustain, float release);
    void setVelocitySensitivity (bool enabled, float curve);

    // Lookups and gain curves.
    std::vector<int> findZonesForNote (int note, int velocity) const;
    int findZoneForNote (int note, int velocity) const;
    float calculateVelocityGain (int velocity) const;
    float calculateCrossfadeGain (int note, const SampleZone& zone) const;

    //==========================================================================================
    // SFZ text (MultiSamplerSfz.cpp).
    bool loadSFZ (const juce::String& path);
    bool parseSFZFile (const juce::File& file);
    SampleZone parseSFZRegion (const juce::String& regionText, const juce::File& folder);
    bool saveSFZ (const juce::String& path) const;
    juce::String generateSFZContent() const;

    // An SFZ file larger than this is refused unread: the format is a short text.
    static constexpr juce::int64 maxSfzFileBytes = 8 * 1024 * 1024;

    // Ranges of the settings.
    static constexpr int minCrossfadeRange = 1, maxCrossfadeRange = 12, defaultCrossfadeRange = 3;
    static constexpr float maxEnvelopeSeconds = 10.0f;

private:
    // Adds the zones in order as addSampleZone does, the engine sampler rebuilding its sounds once.
    void addSampleZones (const std::vector<SampleZone>& newZones);
    // addSampleZone with the sampler's number of sounds known; counts the sound when one is added.
    int addSampleZone (const SampleZone& zone, engine::SamplerPlugin* sampler, int& numSounds);

    void initializePresets();
    SampleZone makeZoneWithGlobalEnvelope (const juce::String& file) const;

    std::map<int, SampleZone> zones;
    int nextZoneId = 1;
    mutable std::map<int, int> roundRobinCounters;
    bool crossfadeEnabled = false;
    int crossfadeRange = defaultCrossfadeRange;
    bool velocitySensitive = true;
    float velocityCurve = 0.0f;
    float globalAttack = 0.01f;
    float globalDecay = 0.1f;
    float globalSustain = 1.0f;
    float globalRelease = 0.1f;
    std::map<juce::String, std::map<juce::String, juce::var>> presets;

    JUCE_DECLARE_NON_COPYABLE (MultiSamplerPlugin)
};
