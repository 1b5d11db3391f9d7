#pragma once

#include "engine/util/RegularFile.h"
#include "plugins/framework/BasePlugin.h"
#include "plugins/instruments/ParsedSoundFonts.h"
#include "plugins/instruments/SoundFontPlayback.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <map>
#include <memory>
#include <optional>

// The SoundFont player "FluidSynth": plays SoundFonts with FluidSynth and puts an engine plugin
// of type "fluidsynth" (FluidSynthTEPlugin) on its track, through which the engine renders it.
// The only class that talks to FluidSynth (through SoundFontSynth).
//
// Threads: everything runs on the message thread except processBlock and silenceAllVoices, which
// the engine plugin calls from a render thread. The two halves share nothing but the hand-over
// of SoundFontPlayback: a SoundFont is read into a synthesizer of its own while the render plays
// on, and settings cross as values; the render never waits and never skips a block.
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
    // and the SoundFont loaded before stays. The render plays the one before until this one is
    // read, then switches at the start of a block.
    bool loadSoundFont (const juce::String& path);

    // Selects bank and program on a channel (each clamped) and, on success, keeps all three.
    bool selectProgram (int channel, int bank, int program);

    // One object per preset of the loaded SoundFont: "bank", "program", "name" (read at its load).
    juce::Array<juce::var> getLoadedPresets() const;

    // Render thread: plays the block's MIDI on the current channel, each event at its sample
    // position, and renders the block into the buffer's first two channels. Never waits.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    // Message thread, as the engine prepares the plugin for a graph (every export does): the
    // render gets a new synthesizer at the rate the engine renders at, so pitch is right at any
    // rate and every render starts from the same state: no voice, every channel's controllers
    // as new, the reverb and chorus empty; the player's settings and selected programs kept.
    // With no other graph rendering the player (noOtherGraph), the new synthesizer takes over
    // the parse of the one it replaces; otherwise the file's spare. The file is never read
    // again: with no parse to spare, the render plays on with the synthesizer it has.
    void prepareToRender (double sampleRate, bool noOtherGraph);

    // Render thread, after a stop or a seek: every voice stops at once, so no note of before
    // sounds on (an export that follows playback starts clean), and the synthesizer's own blocks
    // line up with the graph's again.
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

    // The SoundFont the player plays: its file held open for as long as it is loaded, and its
    // parses (shared with every player of the same file), which a new render's synthesizer
    // borrows instead of reading the file again.
    struct LoadedSoundFont
    {
        int id = -1;
        juce::String path;
        std::shared_ptr<ParsedSoundFonts> parses;
        juce::Array<juce::var> presets;
    };

    void initializePresets();
    bool initializeFluidSynth();
    void shutdownFluidSynth();
    bool loadDefaultSoundFont();
    static juce::String getDefaultSoundFontPath();
    static juce::String findGeneralMidiSF2();

    // A synthesizer at the given rate playing this parse (none for null); null when it cannot
    // be made.
    std::unique_ptr<SoundFontSynth> buildSynth (double sampleRate, std::shared_ptr<ParsedSoundFonts::Parse>);

    // Sends the settings to the render after a change.
    void settingsChanged();

    bool hasSynth = false;
    std::optional<LoadedSoundFont> loaded;
    int soundFontsRead = 0;
    int currentBank = 0;
    int currentProgram = 0;
    int currentChannel = 0;
    float masterVolume = 1.0f;
    bool reverbEnabled = true;
    bool chorusEnabled = false;
    double synthSampleRate = 0.0;
    SoundFontSettings settings;
    std::map<juce::String, Preset> presets;

    SoundFontPlayback playback;

    JUCE_DECLARE_NON_COPYABLE (FluidSynthPlugin)
};
