#pragma once

#include "engine/util/RegularFile.h"
#include "plugins/framework/BasePlugin.h"

#include <fluidsynth/types.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <map>
#include <memory>

// The SoundFont player "FluidSynth": owns a FluidSynth synthesizer and puts an engine plugin of
// type "fluidsynth" (FluidSynthTEPlugin) on its track, through which the engine renders it.
// The only class that talks to FluidSynth.
//
// Threads: everything runs on the message thread except processBlock, which the engine plugin
// calls from a render thread. pluginLock guards the synthesizer and the SoundFont list.
class FluidSynthPlugin  : public BasePlugin
{
public:
    FluidSynthPlugin();
    ~FluidSynthPlugin() override;

    bool initialize (engine::Track* track, const juce::String& frontendId) override;
    bool setParameter (const juce::String& name, float value) override;
    bool applyPreset (const juce::String& presetName) override;
    std::map<juce::String, float> getParameters() const override;
    juce::StringArray getAvailablePresets() const override;
    juce::String getPluginType() const override;
    juce::ValueTree getState() const override;
    bool setState (const juce::ValueTree& state) override;

    // Makes this file the one loaded SoundFont. A missing, empty or unreadable file is refused
    // and the SoundFont loaded before stays.
    bool loadSoundFont (const juce::String& path);

    // Selects bank and program on a channel (each clamped) and, on success, keeps all three.
    bool selectProgram (int channel, int bank, int program);

    // One object per preset of every loaded SoundFont: "bank", "program", "name".
    juce::Array<juce::var> getLoadedPresets() const;

    // Render thread: plays the block's MIDI on the current channel, each event at its sample
    // position, and renders the block into the buffer's first two channels. Never waits: while
    // the message thread holds the lock (a SoundFont being read, a change being made) the block
    // is left as it is, silent, and only its note-offs and controllers are kept for the next one.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    // Message thread, as the engine prepares the plugin for a graph (every export does): the
    // synthesizer follows the rate the engine renders at, so pitch is right at any rate, and
    // starts from where a new one would: no voice, every channel's controllers as new (the
    // selected program kept), the reverb and chorus empty with their modulation at its start.
    void prepareToRender (double sampleRate);

    // Render thread, after a stop or a seek: every voice stops at once, so no note of before
    // sounds on (an export that follows playback starts clean), and the synthesizer's own blocks
    // line up with the graph's again. Skipped, never waited for, while the message thread holds
    // the lock.
    void silenceAllVoices();

    // Operations no request reaches.
    bool unloadSoundFont (int soundFontId);
    juce::StringArray getAvailablePrograms() const;
    void setReverb (float roomSize, float damping, float width, float level);
    void setChorus (int voiceCount, float level, float speedHz, float depthMs, int type);
    void setChannelVolume (int channel, int value);
    void setChannelPan (int channel, int value);

private:
    using Preset = std::map<juce::String, juce::var>;

    void initializePresets();
    bool initializeFluidSynth();
    void shutdownFluidSynth();
    bool loadDefaultSoundFont();
    static juce::String getDefaultSoundFontPath();
    static juce::String findGeneralMidiSF2();

    void playMidiEvent (const juce::MidiMessage& message);
    void holdEventsOfSkippedBlock (const juce::MidiBuffer& midi) noexcept;
    void playHeldEvents();
    void renderFrames (juce::AudioBuffer<float>& buffer, int startSample, int numSamples);

    fluid_settings_t* fluidSettings = nullptr;
    fluid_synth_t* fluidSynth = nullptr;
    fluid_audio_driver_t* audioDriver = nullptr;

    std::map<int, juce::String> loadedSoundFonts;

    // The files of the loaded SoundFonts, held open while loaded: the synth reads each through a
    // name that leads to its open file, and no other SoundFont may get that name meanwhile.
    std::map<int, std::shared_ptr<engine::RegularFile>> soundFontFiles;
    int currentSoundFontId = -1;
    int currentBank = 0;
    int currentProgram = 0;
    int currentChannel = 0;
    float masterVolume = 1.0f;
    bool reverbEnabled = true;
    bool chorusEnabled = false;
    double synthSampleRate = 0.0;

    // The synthesizer computes its sound in blocks of its own and applies events only between
    // them; a note's start therefore depends on where in such a block the previous render
    // stopped, which no call resets. Counting the frames written tells, so a reset can line the
    // blocks up again by rendering the rest of the current one (and one more, in which the
    // stopped voices fade) into a scratch buffer.
    static constexpr int scratchFrames = 64;
    juce::int64 framesWritten = 0;
    std::array<float, scratchFrames> scratchLeft {}, scratchRight {};
    std::map<juce::String, Preset> presets;
    juce::CriticalSection pluginLock;

    // Render thread only: the events of skipped blocks that must still reach the synthesizer so
    // that no note hangs on and no controller is lost (new notes of those blocks are dropped).
    struct HeldEvent
    {
        std::array<juce::uint8, 3> bytes {};
        int size = 0;
    };

    static constexpr int maxHeldEvents = 256;
    std::array<HeldEvent, maxHeldEvents> heldEvents {};
    int numHeldEvents = 0;

    JUCE_DECLARE_NON_COPYABLE (FluidSynthPlugin)
};
