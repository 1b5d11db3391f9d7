#pragma once

#include "engine/plugins/Plugin.h"
#include "engine/plugins/sampler/SamplerSoundSet.h"
#include "engine/plugins/sampler/SamplerVoice.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_events/juce_events.h>

#include <array>

namespace engine
{

/** The engine's sampler: polyphonic playback of sample files, each pitched from its root note
    over its key range.

    Sounds are SOUND children of the plugin's state ("source", "name", "startTime", "length",
    "gainDb", "keyNote", "minNote", "maxNote", "pan", "minVelocity", "maxVelocity"), so a save,
    a load and a state restore bring them back. The sound settings are properties of the state:
    "gain" (dB), "pan" (-1..1), "pitchBend" (semitones), "attack", "decay", "release" (seconds),
    "sustain" (0..1), "filterEnabled", "filterFrequency" (Hz) and "filterResonance" (0..1); they
    reach the audio thread through atomics and are smoothed there.

    Files are decoded on the message thread when a sound appears or changes, and handed to the
    audio thread as immutable shared sets: the audio thread never locks, allocates or frees.
    Plain settings are not part of the undo history.
*/
class SamplerPlugin  : public Plugin,
                       private juce::Timer
{
public:
    explicit SamplerPlugin (PluginCreationInfo);
    ~SamplerPlugin() override;

    static inline const char* xmlTypeName = "sampler";

    juce::String getName() const override           { return "Sampler"; }
    juce::String getPluginType() const override     { return xmlTypeName; }
    juce::String getShortName (int) const override  { return "Smplr"; }

    //==========================================================================================
    // Sounds (message thread).

    /** Adds a sound playing the file from startTime for length seconds (0: to its end) at
        gainDb; it answers notes minNote..maxNote with keyNote at the file's own pitch. Returns
        an error text (empty on success); a refused file adds nothing.
    */
    juce::String addSound (const juce::String& sourcePath, const juce::String& name,
                           double startTime, double length, float gainDb,
                           int keyNote = defaultRootNote, int minNote = 0, int maxNote = 127);

    /** Everything a sound is set up with, for adding it in one step. */
    struct SoundSettings
    {
        double startTime = 0.0, length = 0.0;
        float gainDb = 0.0f, pan = 0.0f;
        int keyNote = defaultRootNote, minNote = 0, maxNote = 127;
        int minVelocity = 0, maxVelocity = 127;
    };

    /** Adds a sound with all its settings at once (the playable set is rebuilt once, not once
        per setting). Returns an error text (empty on success); a refused file adds nothing.
    */
    juce::String addSound (const juce::String& sourcePath, const juce::String& name, const SoundSettings&);

    /** Sound changes made while one of these is alive rebuild the playable set once, when the
        outermost one goes: many sounds added or removed in a row cost one rebuild, not one each.
    */
    class ScopedSoundBatch
    {
    public:
        explicit ScopedSoundBatch (SamplerPlugin&);
        ~ScopedSoundBatch();

    private:
        SamplerPlugin& owner;
        bool wasSuspended;

        JUCE_DECLARE_NON_COPYABLE (ScopedSoundBatch)
    };

    /** Removes every sound. */
    void removeAllSounds();

    /** Decodes a stretch of a sample file on the calling thread (or finds it decoded already),
        to be handed to addDecodedSound.
    */
    SampleBuffer::LoadResult loadSampleFile (const juce::String& sourcePath, double startTime = 0.0, double length = 0.0);

    /** Adds a sound that plays a sample decoded already: its file is not read again, so what
        plays is what was decoded, whatever has become of the file's name since.
    */
    juce::String addDecodedSound (const juce::String& sourcePath, const juce::String& name,
                                  std::shared_ptr<const SampleBuffer> decoded, const SoundSettings&);

    /** Root note and key range of a sound, each clamped to 0..127. Ignores a bad index. */
    void setSoundParams (int index, int keyNote, int minNote, int maxNote);

    /** Gain (dB, clamped to -100..24) and pan (-1..1) of one sound. Ignores a bad index. */
    void setSoundGains (int index, float gainDb, float pan);

    /** The velocities (0..127) a sound answers. Ignores a bad index. */
    void setSoundVelocityRange (int index, int minVelocity, int maxVelocity);

    void removeSound (int index);
    int getNumSounds() const;

    juce::String getSoundName (int index) const;
    juce::File getSoundFile (int index) const;
    double getSoundStartTime (int index) const;
    double getSoundLength (int index) const;
    float getSoundGainDb (int index) const;
    float getSoundPan (int index) const;
    int getKeyNote (int index) const;
    int getMinKey (int index) const;
    int getMaxKey (int index) const;
    int getMinVelocity (int index) const;
    int getMaxVelocity (int index) const;

    /** Whether the sound's file was read (a project may name a file that is gone: that sound
        stays in the state but is silent).
    */
    bool isSoundLoaded (int index) const;

    static constexpr int defaultRootNote = 60;

    //==========================================================================================
    // Sound settings: defaults and ranges of the state properties.

    struct Range
    {
        float min, max, defaultValue;
    };

    static constexpr Range gainDbRange          { -60.0f, 12.0f, 0.0f };
    static constexpr Range panRange             { -1.0f, 1.0f, 0.0f };
    static constexpr Range pitchBendRange       { -12.0f, 12.0f, 0.0f };
    static constexpr Range attackRange          { 0.0f, 10.0f, 0.01f };
    static constexpr Range decayRange           { 0.0f, 10.0f, 0.1f };
    static constexpr Range sustainRange         { 0.0f, 1.0f, 1.0f };
    static constexpr Range releaseRange         { 0.0f, 10.0f, 0.1f };
    static constexpr Range filterFrequencyRange { 20.0f, 20000.0f, 20000.0f };
    static constexpr Range filterResonanceRange { 0.0f, 1.0f, 0.0f };

    // Most notes sounding at once; a note past it takes over the oldest voice.
    static constexpr int maxVoices = 256;

    //==========================================================================================
    void restorePluginStateFromValueTree (const juce::ValueTree&) override;

    void initialise (const PluginInitialisationInfo&) override;
    void deinitialise() override;
    void applyToBuffer (const PluginRenderContext&) override;

    // Start, seek or stop: every voice ends at once.
    void reset() override;

    int getNumOutputChannelsGivenInputs (int) override      { return 2; }
    bool takesMidiInput() override                          { return true; }
    bool isSynth() override                                 { return true; }

    /** Voices sounding after the last block (audio thread; for tests and meters). */
    int getNumActiveVoices() const noexcept                 { return activeVoiceCount.load(); }

private:
    //==========================================================================================
    struct Settings
    {
        std::atomic<float> gainDb { gainDbRange.defaultValue }, pan { panRange.defaultValue },
                           pitchBend { pitchBendRange.defaultValue },
                           attack { attackRange.defaultValue }, decay { decayRange.defaultValue },
                           sustain { sustainRange.defaultValue }, release { releaseRange.defaultValue },
                           filterFrequency { filterFrequencyRange.defaultValue },
                           filterResonance { filterResonanceRange.defaultValue };
        std::atomic<bool> filterEnabled { false };
    };

    Settings settings;

    // Message thread: the sound children as the audio thread plays them.
    SamplerSoundSetPublisher soundSets;

    // Message thread: the sample each sound child plays, decoded once when it was added (or
    // first read from a project) and kept as long as the child keeps its file and stretch, so
    // that a rebuild never looks the file up again by its name.
    struct DecodedSound
    {
        juce::ValueTree sound;
        juce::String source;
        double startTime = 0.0, length = 0.0;
        std::shared_ptr<const SampleBuffer> buffer;
    };

    std::vector<DecodedSound> decodedSounds;
    bool rebuildingSuspended = false;

    const DecodedSound* findDecodedSound (const juce::ValueTree& sound, size_t& next) const;

    // Audio thread, sized by initialise().
    std::array<SamplerVoice, maxVoices> voices;
    juce::AudioBuffer<float> scratch;
    juce::dsp::StateVariableTPTFilter<float> filter;
    juce::SmoothedValue<float> leftGain, rightGain, filterMix, cutoff, bendSemitones;
    juce::ADSR::Parameters currentEnvelope;
    juce::uint64 noteCounter = 0;
    double sampleRate = 0.0;
    bool prepared = false;
    bool filterIsClear = true;
    std::atomic<int> activeVoiceCount { 0 };

    juce::ValueTree getSoundState (int index) const;
    void rebuildSoundSet();
    void updateSettings();
    void pluginStatePropertyChanged (const juce::Identifier&) override;

    // The audio thread's steps.
    void readSettings (bool jumpToTargets) noexcept;
    void handleMidi (const juce::MidiMessage&, const SamplerSoundSet*) noexcept;
    void startNote (const SamplerSoundSet&, int channel, int note, int velocity) noexcept;
    SamplerVoice& findVoiceToStart() noexcept;
    void renderVoices (juce::AudioBuffer<float>& dest, int destStart, int numSamples) noexcept;
    void renderChunk (juce::AudioBuffer<float>& dest, int destStart, int numSamples) noexcept;
    void stopAllVoices() noexcept;

    // Rebuilds the sound set when SOUND children come, go or change (also through undo).
    class SoundTreeListener  : public juce::ValueTree::Listener
    {
    public:
        explicit SoundTreeListener (SamplerPlugin& o) : owner (o) {}

        void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
        void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int) override;
        void valueTreeChildOrderChanged (juce::ValueTree& parent, int, int) override;
        void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&) override;

    private:
        SamplerPlugin& owner;
    };

    SoundTreeListener soundTreeListener { *this };

    // juce::Timer: frees sound sets the audio thread has let go of.
    void timerCallback() override;
    void collectSoundSetGarbage();

    JUCE_DECLARE_NON_COPYABLE (SamplerPlugin)
};

} // namespace engine
