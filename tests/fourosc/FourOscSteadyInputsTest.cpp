/*
 * Drives the fourosc Synth directly, without an edit, rendering each case twice: once with
 * parameters left steady between blocks and once with one parameter toggled every block. The two
 * sample streams are then compared bit for bit. render builds the parameter array from the table
 * defaults plus the case's patch. For each block it applies that block's changes, hands the array
 * to setParameters, sends note events and renders. The test also requires audible output and
 * reports the first block where the streams part.
 */
#include "engine/plugins/fourosc/FourOscParameters.h"
#include "engine/plugins/fourosc/FourOscSynth.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

// A voice whose inputs have not moved since its last block reuses what it worked out then. The
// reference synth below is handed its values again before every block with one zero's sign
// flipped: the same sound, but values that count as new, so it works everything out every time.
// Both must give the same samples, bit for bit, through notes, changes while notes hold, glides
// and releases.
namespace
{
    using engine::fourosc::Param;

    constexpr double rate = 48000.0;
    constexpr int blockSize = 32;                   // one control block a call: the reference never rests

    // Changes and note events are keyed by block index and applied at the start of that block.
    struct Change { int block; Param param; float value; };
    struct NoteEvent { int block; int note; bool on; };

    struct Case
    {
        const char* name;
        std::vector<std::pair<Param, float>> patch;
        std::vector<NoteEvent> notes;
        std::vector<Change> changes;
    };

    // The default value of each table entry, in table order, which render indexes through toIndex.
    std::vector<float> defaults()
    {
        std::vector<float> values;

        for (const auto& info : engine::fourosc::getParamTable())
            values.push_back (info.defaultValue);

        return values;
    }

    // Left then right, every sample, over `blocks` blocks.
    std::vector<float> render (const Case& c, int blocks, bool workEverythingOut)
    {
        auto values = defaults();
        auto set = [&values] (Param p, float v) { values[(size_t) engine::fourosc::toIndex (p)] = v; };

        for (auto [param, value] : c.patch)
            set (param, value);

        engine::fourosc::Synth synth;
        // prepare comes before the first setParameters. The first call passes true, and the
        // per-block calls pass false.
        synth.prepare (rate, blockSize);
        synth.setParameters (values.data(), true);

        std::vector<float> out;
        float left[blockSize], right[blockSize];
        // Toggled every block, so fineTune4 alternates between -0 and +0, which are equal in value
        // but differ in the sign bit.
        bool negativeZero = false;

        for (int b = 0; b < blocks; ++b)
        {
            // Changes land before setParameters, so a change takes effect in its own block.
            for (const auto& change : c.changes)
                if (change.block == b)
                    set (change.param, change.value);

            if (workEverythingOut)
            {
                negativeZero = ! negativeZero;
                set (Param::fineTune4, negativeZero ? -0.0f : 0.0f);
            }

            synth.setParameters (values.data(), false);

            // Notes are sent after the block's parameters, on channel 1 at velocity 100.
            for (const auto& event : c.notes)
                if (event.block == b)
                    synth.handleMidiMessage (event.on ? juce::MidiMessage::noteOn (1, event.note, (juce::uint8) 100)
                                                      : juce::MidiMessage::noteOff (1, event.note));

            // The buffers are zeroed before each call and appended as 32 left then 32 right
            // samples, so each block adds 64 floats.
            std::fill (left, left + blockSize, 0.0f);
            std::fill (right, right + blockSize, 0.0f);
            synth.render (left, right, blockSize);
            out.insert (out.end(), left, left + blockSize);
            out.insert (out.end(), right, right + blockSize);
        }

        return out;
    }
}

TEST (FourOscSteadyInputs, AVoiceThatReusesItsLastBlockSoundsAsOneThatWorksItOutAgain)
{
    // Four notes start in block 0 and a fifth in block 1. All stop at block 380, leaving 70 blocks
    // of release.
    const std::vector<NoteEvent> chord = { { 0, 48, true }, { 0, 55, true }, { 0, 60, true }, { 0, 64, true },
                                           { 1, 67, true }, { 380, 48, false }, { 380, 55, false }, { 380, 60, false },
                                           { 380, 64, false }, { 380, 67, false } };
    const Case cases[] = {
        { "default patch", {}, chord, {} },
        { "stereo unison saws, level and spread moved while held",
          { { Param::waveShape1, 3.0f }, { Param::voices1, 4.0f }, { Param::detune1, 0.3f }, { Param::spread1, 80.0f },
            { Param::waveShape2, 4.0f }, { Param::voices2, 3.0f }, { Param::pan2, -0.5f } },
          chord, { { 100, Param::level1, -12.0f }, { 160, Param::spread1, 20.0f }, { 200, Param::waveShape2, 0.0f } } },
        { "an oscillator fades out and back in while held",
          { { Param::waveShape2, 2.0f }, { Param::level2, 0.0f } },
          chord, { { 40, Param::level2, -100.0f }, { 250, Param::level2, -3.0f }, { 320, Param::voices2, 2.0f } } },
        { "square and noise, rendered by the voice itself",
          { { Param::waveShape1, 5.0f }, { Param::waveShape2, 6.0f }, { Param::level2, -20.0f } },
          chord, { { 120, Param::pulseWidth1, 0.2f } } },
        { "a 24 dB filter swept by its envelope, resonance moved while held",
          { { Param::waveShape1, 3.0f }, { Param::filterSlope, 24.0f }, { Param::filterFreq, 50.0f },
            { Param::filterAmount, 0.5f }, { Param::filterAttack, 0.02f }, { Param::filterDecay, 0.2f },
            { Param::filterSustain, 40.0f } },
          chord, { { 250, Param::filterResonance, 4.0f } } },
        { "mono glide between held notes",
          { { Param::voiceMode, 0.0f }, { Param::legato, 0.05f }, { Param::waveShape1, 3.0f } },
          { { 0, 48, true }, { 100, 60, true }, { 250, 60, false }, { 250, 48, false } }, {} },
    };

    // 450 blocks of 32 samples at 48 kHz is 0.3 s.
    constexpr int blocks = 450;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto reused = render (c, blocks, false);
        const auto workedOut = render (c, blocks, true);
        ASSERT_EQ (reused.size(), workedOut.size());

        float peak = 0.0f;

        for (auto sample : workedOut)
            peak = std::max (peak, std::abs (sample));

        // The peak check keeps two silent streams from passing as identical.
        EXPECT_GT (peak, 0.01f);

        size_t firstDifference = 0;

        // memcmp compares raw bits, so -0 against +0, or NaNs with different bits, count as
        // differences where == would not.
        while (firstDifference < reused.size()
               && std::memcmp (&reused[firstDifference], &workedOut[firstDifference], sizeof (float)) == 0)
            ++firstDifference;

        // Dividing by 64 floats per block gives the block number; index 6500 is block 101.
        EXPECT_EQ (firstDifference, reused.size()) << "first differs in block " << firstDifference / (2 * blockSize);
    }
}
