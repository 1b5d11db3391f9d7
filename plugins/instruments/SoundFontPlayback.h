#pragma once

#include "engine/playback/SnapshotPublisher.h"
#include "plugins/instruments/SoundFontSettings.h"
#include "plugins/instruments/SoundFontSynth.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

// The real-time half of the SoundFont player: the synthesizer the render plays, and the road by
// which the message thread's work reaches it without the render ever waiting or skipping a block.
//
// - A new synthesizer (a new SoundFont, a new render) is built on the message thread and handed
//   over whole; the render switches to it at the start of its next block, so the old one plays
//   on until the new one is ready. From the switch new notes start on the new one, which takes
//   over the old one's controllers; the old one plays on the notes it was sounding until they
//   end (it still hears note-offs and controllers), and then goes back to the message thread to
//   be freed.
// - The player's settings cross as values (SoundFontSettings, through a SnapshotPublisher): the
//   render applies what changed at the start of a block. A value holds every setting, so there is
//   nothing that a burst of changes could overflow, and no change is lost: all of a block's
//   changes take effect at its start, where only the last value of each setting could be heard.
// - MIDI goes straight to the synthesizer the render plays: no event is held back or dropped.
class SoundFontPlayback
{
public:
    SoundFontPlayback() = default;

    // No render may be inside any more (the engine plugin's link to the player is severed).
    ~SoundFontPlayback();

    //==============================================================================
    // Message thread.

    // The render plays this synthesizer from its next block on; a synthesizer handed over before
    // and not yet taken is freed now.
    void handOver (std::unique_ptr<SoundFontSynth>);

    // The render applies these settings from its next block on.
    void publish (const SoundFontSettings&);

    // Frees the synthesizers that the render has let go (each of the two above does too).
    void collectGarbage();

    // When no graph renders the player (the caller knows), every synthesizer it has (playing,
    // fading, or handed over and not yet taken) comes back to the message thread, so a new
    // render's synthesizer can take over a parse instead of needing one more. Empty when a
    // render is inside after all: then nothing changes.
    std::vector<std::unique_ptr<SoundFontSynth>> takeBackIdle();

    //==============================================================================
    // Render thread. Neither allocates nor waits.

    // Plays the block's MIDI on the settings' event channel, each event at its sample position,
    // and renders the block into the buffer's first two channels (both into a lone one).
    void processBlock (juce::AudioBuffer<float>&, const juce::MidiBuffer&);

    // After a stop or a seek: every voice stops at once.
    void silenceAllVoices();

private:
    // Render thread: switches to a synthesizer handed over since the last block, and applies
    // settings published since.
    void catchUp();

    // Render thread: plays the block's events on one synthesizer, each at its sample position
    // (note-ons only when it is the one playing), into the output or added to it.
    void renderBlock (SoundFontSynth&, const juce::MidiBuffer&, int channel, float* left, float* right,
                      int numSamples, bool isPlaying);
    void renderAdding (SoundFontSynth&, float* left, float* right, int startSample, int numSamples);

    // Render thread: gives a synthesizer back to the message thread, to be freed.
    void retire (SoundFontSynth*) noexcept;
    void retireFading() noexcept;

    static void freeList (SoundFontSynth*);

    // One render at a time: should two graphs ever render this player at once, the second is
    // left silent rather than playing the same synthesizer from two threads.
    std::atomic<bool> rendering { false };

    std::atomic<SoundFontSynth*> incoming { nullptr };

    // Synthesizers the render let go, linked through their nextRetired: the render pushes onto
    // the list and the message thread takes it whole.
    std::atomic<SoundFontSynth*> retired { nullptr };

    engine::SnapshotPublisher<SoundFontSettings> settings;

    // The render's own.
    SoundFontSynth* playing = nullptr;
    const SoundFontSettings* appliedSettings = nullptr;

    // Synthesizers switched away from whose notes still sound, oldest first. Should SoundFonts
    // change faster than notes end, the oldest is let go when a new one needs its place.
    static constexpr int maxFading = 3;
    std::array<SoundFontSynth*, maxFading> fading {};
    int numFading = 0;

    // Where a fading synthesizer renders before it is added to the output.
    static constexpr int scratchFrames = 256;
    std::array<float, scratchFrames> scratchLeft {}, scratchRight {};

    JUCE_DECLARE_NON_COPYABLE (SoundFontPlayback)
};
