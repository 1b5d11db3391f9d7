#include "engine/plugins/fourosc/FourOscEffects.h"

#include <gtest/gtest.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// With every effect off, the synth's effect chain is its DC blocker alone: a 5 Hz high-pass (Q
// 0.707) on each channel, whose state drops to true silence once input and state are below
// -160 dB. It must be that filter, run one sample at a time, bit for bit.
namespace
{
    using engine::fourosc::FilterType;
    using engine::fourosc::SvfStage;

    struct ReferenceBlocker
    {
        SvfStage stages[2];
        float g = 0.0f;

        void process (float* left, float* right, int n)
        {
            float peak = 0.0f;

            for (int s = 0; s < n; ++s)
            {
                peak = std::max ({ peak, std::abs (left[s]), std::abs (right[s]) });
                left[s] = stages[0].process (left[s], g, juce::MathConstants<float>::sqrt2, FilterType::highpass);
                right[s] = stages[1].process (right[s], g, juce::MathConstants<float>::sqrt2, FilterType::highpass);
            }

            if (peak < 1.0e-8f)
                for (auto& stage : stages)
                    if (std::abs (stage.ic1) + std::abs (stage.ic2) < 1.0e-8f)
                        stage.reset();
        }
    };
}

TEST (FourOscDcBlocker, IsAFiveHertzHighPassOnEachChannelSampleBySample)
{
    struct Case { double rate; int blockSize; };
    const Case cases[] = { { 48000.0, 32 }, { 44100.0, 7 }, { 96000.0, 32 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz in blocks of " << c.blockSize);
        engine::fourosc::Effects effects;
        effects.prepare (c.rate, 32);
        ReferenceBlocker reference;
        reference.g = std::tan (juce::MathConstants<float>::pi * 5.0f / (float) c.rate);
        juce::Random random (3);
        int mismatches = 0, silentBlocks = 0;

        // Offset noise, different on each side, for a tenth of a second, then two seconds of
        // silence for the tail to fall to zero (denormals flushed, as on the render thread).
        juce::ScopedNoDenormals noDenormals;
        const auto soundingBlocks = (int) (0.1 * c.rate) / c.blockSize, blocks = (int) (2.1 * c.rate) / c.blockSize;

        for (int block = 0; block < blocks; ++block)
        {
            const auto sounding = block < soundingBlocks;
            std::vector<float> left ((size_t) c.blockSize), right ((size_t) c.blockSize);

            for (int s = 0; s < c.blockSize; ++s)
            {
                left[(size_t) s] = sounding ? 0.3f + 0.5f * (random.nextFloat() - 0.5f) : 0.0f;
                right[(size_t) s] = sounding ? -0.2f + 0.1f * (random.nextFloat() - 0.5f) : 0.0f;
            }

            auto expectedLeft = left, expectedRight = right;
            effects.process (left.data(), right.data(), c.blockSize, {});
            reference.process (expectedLeft.data(), expectedRight.data(), c.blockSize);

            for (int s = 0; s < c.blockSize; ++s)
                mismatches += (left[(size_t) s] != expectedLeft[(size_t) s] ? 1 : 0) + (right[(size_t) s] != expectedRight[(size_t) s] ? 1 : 0);

            silentBlocks += left.back() == 0.0f && right.back() == 0.0f ? 1 : 0;
        }

        EXPECT_EQ (mismatches, 0);
        EXPECT_GT (silentBlocks, 0) << "the tail should fall to true silence";
    }
}
