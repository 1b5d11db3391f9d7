#pragma once

#include "plugins/instruments/ParsedSoundFonts.h"
#include "plugins/instruments/SoundFontSettings.h"

#include <fluidsynth/types.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>
#include <string>

// One FluidSynth synthesizer with at most one SoundFont. The message thread builds it (creates
// it, loads the SoundFont, applies the player's settings) and then hands it to the render, which
// from then on is the only thread that touches it, until it hands it back to be freed.
class SoundFontSynth
{
public:
    enum class Failure
    {
        none,
        settings,
        synthesizer
    };

    // A synthesizer of 256 voices and 16 MIDI channels at the given rate, or null (and why).
    static std::unique_ptr<SoundFontSynth> create (double sampleRate, Failure& failure);
    ~SoundFontSynth();

    //==============================================================================
    // Message thread, before the synthesizer is handed over.

    // Plays the SoundFont of this parse, which it holds until it is freed; false for no parse.
    bool borrow (std::shared_ptr<ParsedSoundFonts::Parse>);

    // The parse it plays (null for none), which it gives back when it is freed.
    const std::shared_ptr<ParsedSoundFonts::Parse>& getParse() const noexcept    { return borrowed; }

    // One object per preset of the SoundFont: "bank", "program", "name".
    juce::Array<juce::var> readPresets() const;

    // Whether the render, taking this synthesizer over, carries over the MIDI controllers of the
    // one it played before (a new SoundFont), or starts it as new (a new render).
    bool continuesPrevious = false;

    // The next of a list of synthesizers the render has let go (see SoundFontPlayback).
    SoundFontSynth* nextRetired = nullptr;

    //==============================================================================
    // Either thread, whichever owns the synthesizer now.

    // Sends the synthesizer every setting that differs between the two values.
    void applyChanges (const SoundFontSettings& from, const SoundFontSettings& to);
    const SoundFontSettings& getAppliedSettings() const noexcept    { return applied; }

    //==============================================================================
    // Render thread. None of these allocates or waits.

    void play (const juce::MidiMessage&, int channel);
    void render (float* left, float* right, int startSample, int numSamples);

    // The MIDI controllers and pitch bends of every channel of the synthesizer played before,
    // so a clip's volume or modulation goes on after a SoundFont change.
    void takeOverControllersOf (SoundFontSynth& previous);

    // Whether any voice still sounds (held, or in its release).
    bool isSounding() const noexcept;

    // Every voice stops at once, and the synthesizer's own blocks line up with the caller's again.
    void silence();

private:
    SoundFontSynth() = default;

    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    std::shared_ptr<ParsedSoundFonts::Parse> borrowed;
    SoundFontSettings applied;

    // The synthesizer computes its sound in blocks of its own and applies events only between
    // them; a note's start therefore depends on where in such a block the previous render
    // stopped, which no call resets. Counting the frames written tells, so a reset can line the
    // blocks up again by rendering the rest of the current one (and one more, in which the
    // stopped voices fade) into a scratch buffer.
    static constexpr int scratchFrames = 64;
    juce::int64 framesWritten = 0;
    std::array<float, scratchFrames> scratchLeft {}, scratchRight {};

    SoundFontSynth (const SoundFontSynth&) = delete;
    SoundFontSynth& operator= (const SoundFontSynth&) = delete;
};
