#include <gtest/gtest.h>

#include "engine/playback/PlaybackGraph.h"
#include "engine/playback/RenderSnapshotBuilder.h"
#include "tests/fourosc/SignalMeasures.h"
#include "tests/fourosc/SynthRenderFixture.h"
#include "tests/support/AudioAnalysis.h"

#include <cmath>

using namespace orvanth::test;

namespace
{
    constexpr int sine = 1, square = 5;
    constexpr double rate = SynthRenderFixture::rate;
    // The synth plays every note 12 dB below its oscillators' level, room for notes to add up.
    const double mixHeadroom = std::pow (10.0, -12.0 / 20.0);

    int firstSoundingSample (const TestAudio& audio)
    {
        const auto* samples = audio.samples.getReadPointer (0);

        for (int i = 0; i < audio.numFrames(); ++i)
            if (samples[i] != 0.0f)
                return i;

        return -1;
    }
}

TEST (FourOscNotes, NotesStartOnTheirOwnSampleWhereverTheBlockSplits)
{
    // Starts that fall inside the renderer's 512-sample blocks and inside the synth's own
    // control blocks.
    for (const auto startSample : { 0, 24000, 24001, 24333, 30719 })
    {
        SCOPED_TRACE (testing::Message() << "start at sample " << startSample);
        SynthRenderFixture synth;
        synth.useSingleOscillator (square);    // a square starts away from zero at once
        synth.addNote (60, startSample / rate, 0.1);
        auto audio = synth.render (0.8);
        EXPECT_NEAR (firstSoundingSample (audio), startSample, 1);
    }
}

TEST (FourOscNotes, NoClickWhenNotesStartStopRetriggerOrAreStolen)
{
    // A click is a step between neighbouring samples far beyond what the tone itself makes: a
    // full-level 220 Hz sine moves at most 2π·220/48000 ≈ 0.029 per sample, less the headroom.
    const auto sineStep = 2.0 * juce::MathConstants<double>::pi * 220.0 / rate * mixHeadroom;

    struct Case { const char* name; double voiceMode, voices, attack, release; };
    const Case cases[] = {
        { "shortest attack and release", 2.0, 8.0, 0.0, 0.0 },
        { "a voice stolen (polyphony 1)", 2.0, 1.0, 0.005, 0.3 },
        { "mono retrigger", 0.0, 8.0, 0.005, 0.3 },
        { "legato", 1.0, 8.0, 0.005, 0.3 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SynthRenderFixture synth;
        synth.useSingleOscillator (sine);
        synth.set ({ { "voiceMode", c.voiceMode }, { "voices", c.voices }, { "ampAttack", c.attack },
                     { "ampRelease", c.release }, { "ampSustain", 100.0 } });
        synth.addNote (57, 0.05, 0.5);     // 220 Hz
        synth.addNote (57, 0.3, 0.5);      // the same note again while the first still sounds
        synth.addNote (45, 0.4, 0.2);      // 110 Hz on top
        auto audio = synth.render (1.4);

        ASSERT_GT (peakDb (audio), -22.0);
        // Two full-scale notes may sound at once, each at -3 dB per side (centre pan).
        EXPECT_LT (signal::largestStep (audio, 0.0, 1.4), 2.0 * sineStep * 1.05);
    }
}

TEST (FourOscNotes, PolyphonyLimitsTheSoundingVoices)
{
    SynthRenderFixture synth;
    synth.useSingleOscillator (sine);
    synth.set ({ { "voices", 3.0 }, { "ampRelease", 0.005 } });

    for (int i = 0; i < 6; ++i)
        synth.addNote (60 + i, 0.0, 1.0);

    // Render half a second through the plugin directly and count its voices.
    synth.synth->initialise ({ {}, rate, 512 });
    juce::AudioBuffer<float> buffer (2, 512);
    engine::MidiMessageArray midi;
    midi.reserve (16);

    for (int i = 0; i < 6; ++i)
        midi.addMidiMessage (juce::MidiMessage::noteOn (1, 60 + i, (juce::uint8) 100), 0.0);

    engine::PluginRenderContext context;
    context.destBuffer = &buffer;
    context.bufferNumSamples = 512;
    context.bufferForMidiMessages = &midi;

    for (int block = 0; block < 4; ++block)
    {
        buffer.clear();
        context.editTime = engine::TimeRange (engine::TimePosition::fromSeconds (block * 512 / rate),
                                              engine::TimePosition::fromSeconds ((block + 1) * 512 / rate));
        synth.synth->applyToBuffer (context);
        midi.clear();
    }

    EXPECT_EQ (synth.synth->getNumActiveVoices(), 3);
}

TEST (FourOscNotes, AllNotesOffAndASeekSilenceSoundingNotes)
{
    struct Case { const char* name; bool seek, resets; juce::MidiMessage message; double silentAfterSeconds; };
    const Case cases[] = {
        { "seek (all-notes-off and reset)", true, true, {}, 0.0 },
        { "loop wrap (all-notes-off, tails kept)", true, false, {}, 0.01 },
        { "all sound off", false, false, juce::MidiMessage::allSoundOff (1), 0.01 },
        { "all notes off (released)", false, false, juce::MidiMessage::allNotesOff (1), 0.2 + 0.01 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SynthRenderFixture synth;
        synth.useSingleOscillator (sine);
        synth.set ({ { "ampRelease", 0.2 } });
        synth.addNote (69, 0.0, 10.0);

        // Through the playback graph, as the device plays: blocks of 480 samples.
        auto snapshot = engine::buildRenderSnapshot (*synth.fixture.edit, [] (const engine::Clip&, const juce::File&)
                                                     { return std::shared_ptr<engine::AudioFileSource>(); }, nullptr);
        ASSERT_NE (snapshot, nullptr);
        synth.synth->initialise ({ {}, rate, 480 });
        engine::PlaybackGraph graph;
        graph.prepare (rate, 480);
        juce::AudioBuffer<float> out (2, 480);
        constexpr int blocksBefore = 20;       // 0.2 s of the held note
        constexpr int blocksAfter = 60;

        double levelBefore = 0.0, levelAtEnd = 1.0;
        juce::int64 position = 0;

        for (int block = 0; block < blocksBefore + blocksAfter; ++block)
        {
            engine::PlaybackGraph::Block b;
            b.startSample = position;
            b.numSamples = 480;

            if (block == blocksBefore && c.seek)
            {
                // Seek within the held note: the note does not start again there.
                position = (juce::int64) (2.0 * rate);
                b.startSample = position;
                b.followsDiscontinuity = true;
                b.resetsPluginState = c.resets;
            }

            if (block == blocksBefore && ! c.seek)
            {
                // The controller reaches the synth at this block's start, as a track's MIDI would.
                engine::MidiMessageArray midi;
                midi.reserve (4);
                midi.addMidiMessage (c.message, (double) position / rate);
                out.clear();
                engine::PluginRenderContext context;
                context.destBuffer = &out;
                context.bufferNumSamples = 480;
                context.bufferForMidiMessages = &midi;
                context.editTime = engine::TimeRange (engine::TimePosition::fromSeconds ((double) position / rate),
                                                      engine::TimePosition::fromSeconds ((double) (position + 480) / rate));
                synth.synth->applyToBuffer (context);
            }
            else
            {
                graph.render (*snapshot, b, out, 0);
            }

            position += 480;

            if (block == blocksBefore - 1)
                levelBefore = out.getMagnitude (0, 0, 480);

            if ((block - blocksBefore) * 480 / rate >= c.silentAfterSeconds)
                levelAtEnd = std::min (levelAtEnd, (double) out.getMagnitude (0, 0, 480));
        }

        EXPECT_GT (levelBefore, 0.3 * mixHeadroom);
        EXPECT_EQ (levelAtEnd, 0.0);
        EXPECT_EQ (synth.synth->getNumActiveVoices(), 0);
    }
}
