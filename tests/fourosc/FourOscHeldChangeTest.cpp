#include "engine/plugins/fourosc/FourOscParameters.h"
#include "engine/plugins/fourosc/FourOscSynth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// The synth glides its properties to new values rather than jumping, and skips the glide once
// every value has arrived: a value moved while notes hold, after it had settled, must still be
// heard, as often as it moves.
namespace
{
    using engine::fourosc::Param;

    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;

    double rmsOfNextBlocks (engine::fourosc::Synth& synth, int blocks)
    {
        std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize);
        double sum = 0.0;

        for (int b = 0; b < blocks; ++b)
        {
            std::fill (left.begin(), left.end(), 0.0f);
            std::fill (right.begin(), right.end(), 0.0f);
            synth.render (left.data(), right.data(), blockSize);

            for (auto sample : left)
                sum += (double) sample * sample;
        }

        return std::sqrt (sum / (blocks * blockSize));
    }
}

TEST (FourOscHeldChange, APropertyMovedWhileNotesHoldIsHeardEachTimeItMoves)
{
    struct Case { const char* name; Param param; float quiet; };
    const Case cases[] = {
        { "oscillator level", Param::level1, -20.0f },
        { "master level", Param::masterLevel, -20.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<float> values;

        for (const auto& info : engine::fourosc::getParamTable())
            values.push_back (info.defaultValue);

        auto set = [&values] (Param p, float v) { values[(size_t) engine::fourosc::toIndex (p)] = v; };
        set (Param::waveShape1, 1.0f);      // one sine, nothing else
        set (Param::waveShape2, 0.0f);
        set (Param::waveShape3, 0.0f);
        set (Param::waveShape4, 0.0f);
        set (Param::level1, 0.0f);
        set (Param::masterLevel, 0.0f);
        set (Param::filterType, 0.0f);

        engine::fourosc::Synth synth;
        synth.prepare (rate, blockSize);
        synth.setParameters (values.data(), true);
        synth.handleMidiMessage (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
        synth.handleMidiMessage (juce::MidiMessage::noteOn (1, 67, (juce::uint8) 100));

        // A second to settle, then down 20 dB, back up, and down again, each held half a second
        // (the last tenth of each is measured, well after the glide).
        constexpr int settleBlocks = (int) (rate / blockSize), halfSecond = settleBlocks / 2, tenth = settleBlocks / 10;
        rmsOfNextBlocks (synth, settleBlocks);
        const auto before = rmsOfNextBlocks (synth, tenth);
        double levels[3] {};

        for (int step = 0; step < 3; ++step)
        {
            set (c.param, step % 2 == 0 ? c.quiet : 0.0f);
            synth.setParameters (values.data(), false);
            rmsOfNextBlocks (synth, halfSecond - tenth);
            levels[step] = rmsOfNextBlocks (synth, tenth);
        }

        ASSERT_GT (before, 0.01);
        const auto expectedRatio = std::pow (10.0, c.quiet / 20.0);
        EXPECT_NEAR (levels[0] / before, expectedRatio, 0.1 * expectedRatio);
        EXPECT_NEAR (levels[1] / before, 1.0, 0.1);
        EXPECT_NEAR (levels[2] / before, expectedRatio, 0.1 * expectedRatio);
    }
}
