/*
 * Runs engine::RoomReverb and a plain reference network side by side, each on its own copy of the
 * same seeded noise burst, switching both to new settings at the same block boundary. The
 * reference keeps one tank per channel and glides its settings through juce::SmoothedValue, one
 * step per sample. The two tests then compare every output sample, first within a tolerance
 * relative to the peak and then for exact equality. The cases vary the sample rate, the block size
 * (from 1 up to more than the longest line), the channel count, and whether freeze is switched on.
 */
#include "engine/plugins/effects/RoomReverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// The room reverb works through a block line by line, in runs between the lines' wrap points;
// judged here against the plain sample-by-sample form of the same network, on any block size,
// with settings that glide while the blocks go by.
namespace
{
    using Parameters = engine::RoomReverb::Parameters;

    // The network one sample at a time, as simply as it can be written.
    class ReferenceReverb
    {
    public:
        // Each channel gets 8 parallel combs and then 4 all-passes in series. The right channel's
        // lines are tuned 23 samples longer than the left's, before scaling to the sample rate.
        ReferenceReverb (double rate, const Parameters& initial)
        {
            const int combTunings[] = { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 };
            const int allPassTunings[] = { 556, 441, 341, 225 };

            for (int c = 0; c < 2; ++c)
            {
                for (auto tuning : combTunings)
                    combs[c].push_back ({ std::vector<float> ((size_t) lengthAt (rate, tuning + 23 * c), 0.0f) });

                for (auto tuning : allPassTunings)
                    allPasses[c].push_back ({ std::vector<float> ((size_t) lengthAt (rate, tuning + 23 * c), 0.0f) });
            }

            set (initial);

            // set() runs first, so reset() starts each smoother already at its target, and the
            // initial settings apply with no glide. Later set() calls then glide over 10 ms: 480
            // samples at 48 kHz.
            for (auto* value : { &damping, &feedback, &dry, &wet1, &wet2 })
                value->reset (rate, 0.01);
        }

        void set (const Parameters& p)
        {
            // Freeze cuts the input gain to zero, removes damping and sets the loop feedback to
            // exactly 1, so the tank keeps circulating what it holds. The gain itself changes at
            // once, without smoothing.
            const auto frozen = p.freezeMode >= 0.5f;
            gain = frozen ? 0.0f : 0.015f;
            damping.setTargetValue (frozen ? 0.0f : p.damping * 0.4f);
            // Maps room size 0..1 onto feedback 0.7..0.98: for example 0.5 gives 0.84, and 0.95
            // gives 0.966.
            feedback.setTargetValue (frozen ? 1.0f : p.roomSize * 0.28f + 0.7f);
            dry.setTargetValue (p.dryLevel * 2.0f);
            // Width splits the wet level between the direct and the crossed tank outputs. With wet
            // 0.33 and width 1, w1 = 0.99 and w2 = 0; with width 0 the two are equal.
            wet1.setTargetValue (0.5f * p.wetLevel * 3.0f * (1.0f + p.width));
            wet2.setTargetValue (0.5f * p.wetLevel * 3.0f * (1.0f - p.width));
        }

        void processStereo (float& left, float& right)
        {
            // Both tanks are fed the same summed input; the stereo image comes only from their
            // different line lengths and from the cross-mix below.
            const auto input = (left + right) * gain;
            const auto damp = damping.getNextValue(), loop = feedback.getNextValue();
            auto outLeft = tank (0, input, damp, loop), outRight = tank (1, input, damp, loop);
            const auto d = dry.getNextValue(), w1 = wet1.getNextValue(), w2 = wet2.getNextValue();
            left = outLeft * w1 + outRight * w2 + left * d;
            right = outRight * w1 + outLeft * w2 + right * d;
        }

        // Mono uses only the left tank and wet1, and the wet2 smoother is never advanced here.
        void processMono (float& sample)
        {
            const auto damp = damping.getNextValue(), loop = feedback.getNextValue();
            const auto out = tank (0, sample * gain, damp, loop);
            const auto d = dry.getNextValue(), w1 = wet1.getNextValue();
            sample = out * w1 + sample * d;
        }

    private:
        struct Line
        {
            std::vector<float> samples;
            size_t index = 0;
            float damped = 0.0f;

            float& current()    { return samples[index]; }
            void advance()      { index = (index + 1) % samples.size(); }
        };

        std::vector<Line> combs[2], allPasses[2];
        juce::SmoothedValue<float> damping, feedback, dry, wet1, wet2;
        float gain = 0.0f;

        // Scales a tuning given at 44.1 kHz to the rate, truncating: 1116 at 48 kHz gives 53568000
        // / 44100 = 1214.
        static int lengthAt (double rate, int tuning)     { return (int) ((juce::int64) rate * tuning / 44100); }

        float tank (int channel, float input, float damp, float loop)
        {
            float out = 0.0f;

            for (auto& comb : combs[channel])
            {
                // The slot at index holds the oldest sample, so it is read before being
                // overwritten, which gives a delay of exactly the line's length. The damped value
                // is a one-pole low-pass inside the feedback loop.
                const auto delayed = comb.current();
                comb.damped = delayed * (1.0f - damp) + comb.damped * damp;
                comb.current() = input + comb.damped * loop;
                comb.advance();
                out += delayed;
            }

            for (auto& allPass : allPasses[channel])
            {
                const auto buffered = allPass.current();
                // The all-pass coefficient is fixed at 0.5 and does not depend on any setting.
                allPass.current() = out + buffered * 0.5f;
                allPass.advance();
                out = buffered - out;
            }

            return out;
        }
    };

    Parameters makeParameters (float room, float damp, float wet, float dry, float width, float freeze = 0.0f)
    {
        Parameters p;
        p.roomSize = room;
        p.damping = damp;
        p.wetLevel = wet;
        p.dryLevel = dry;
        p.width = width;
        p.freezeMode = freeze;
        return p;
    }

    struct Case
    {
        const char* name;
        double rate;
        int blockSize;
        int channels;
        Parameters first, second;
        // For example, with 37-sample blocks and a change at 5000 the settings switch at 5032,
        // since 37 × 136 = 5032 and the block before it starts at 4995.
        int changeAtSample;     // the second settings arrive at the first block boundary at or after this
    };

    constexpr int length = 48000;
    constexpr int burstLength = 6000;

    // The reverb and the reference network, each on its copy of a noise burst and the silence
    // after it (for the tail, and for a frozen tank to hold).
    void renderBoth (const Case& c, juce::AudioBuffer<float>& actual, juce::AudioBuffer<float>& expected)
    {
        juce::Random random (42);
        actual.setSize (c.channels, length);
        actual.clear();

        for (int channel = 0; channel < c.channels; ++channel)
            for (int i = 0; i < burstLength; ++i)
                actual.setSample (channel, i, random.nextFloat() - 0.5f);

        // Copied before any processing, so both sides start from identical noise: seed 42, values
        // in -0.5..0.5.
        expected = actual;

        engine::RoomReverb reverb;
        reverb.setParameters (c.first);
        // The maximum block size passed to prepare is the case's block size; only the last block
        // can be shorter, for example 2944 samples for 4096-sample blocks.
        reverb.prepare ({ c.rate, (juce::uint32) c.blockSize, (juce::uint32) c.channels });
        ReferenceReverb reference (c.rate, c.first);
        bool changed = false;

        for (int start = 0; start < length; start += c.blockSize)
        {
            const auto n = std::min (c.blockSize, length - start);

            // The change is checked only at a block's start, because RoomReverb receives new
            // settings between blocks. The reference is switched at that same sample, so both
            // glides start together.
            if (! changed && start >= c.changeAtSample)
            {
                reverb.setParameters (c.second);
                reference.set (c.second);
                changed = true;
            }

            // The block is a view into actual at the current offset, so the reverb writes its
            // output in place.
            juce::dsp::AudioBlock<float> block (actual.getArrayOfWritePointers(), (size_t) c.channels, (size_t) start, (size_t) n);
            reverb.process (block);

            for (int i = start; i < start + n; ++i)
            {
                if (c.channels == 2)
                    reference.processStereo (expected.getWritePointer (0)[i], expected.getWritePointer (1)[i]);
                else
                    reference.processMono (expected.getWritePointer (0)[i]);
            }
        }
    }

    // Each case is built to stress a different path. At 48 kHz the longest line is 1785 samples,
    // so 4096-sample blocks span every wrap point. A block size of 1 switches freeze at sample
    // 3000, inside the 6000-sample burst. Mono changes to zero width to show that wet2 plays no
    // part.
    const Case cases[] = {
        { "export blocks, room grows", 48000.0, 512, 2, makeParameters (0.5f, 0.5f, 0.33f, 0.2f, 1.0f),
          makeParameters (0.95f, 0.1f, 0.8f, 0.0f, 0.3f), 3000 },
        { "odd small blocks, glide spans many", 44100.0, 37, 2, makeParameters (0.2f, 0.9f, 0.5f, 0.5f, 0.0f),
          makeParameters (0.7f, 0.3f, 0.2f, 0.4f, 1.0f), 5000 },
        { "blocks longer than every line", 48000.0, 4096, 2, makeParameters (0.8f, 0.2f, 0.6f, 0.1f, 0.7f),
          makeParameters (0.8f, 0.2f, 0.6f, 0.1f, 0.7f, 1.0f), 20000 },
        { "one sample at a time, frozen mid-burst", 96000.0, 1, 2, makeParameters (0.6f, 0.4f, 0.4f, 0.3f, 0.5f),
          makeParameters (0.6f, 0.4f, 0.4f, 0.3f, 0.5f, 1.0f), 3000 },
        { "mono", 48000.0, 300, 1, makeParameters (0.5f, 0.5f, 0.33f, 0.2f, 1.0f),
          makeParameters (0.9f, 0.0f, 0.7f, 0.6f, 0.0f), 7000 },
    };
}

TEST (RoomReverbBlockTest, MatchesTheSampleBySampleNetwork)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        juce::AudioBuffer<float> actual, expected;
        renderBoth (c, actual, expected);

        float peak = 0.0f, worst = 0.0f, tailPeak = 0.0f;

        for (int channel = 0; channel < c.channels; ++channel)
        {
            for (int i = 0; i < length; ++i)
            {
                peak = std::max (peak, std::abs (expected.getSample (channel, i)));
                worst = std::max (worst, std::abs (actual.getSample (channel, i) - expected.getSample (channel, i)));

                if (i >= burstLength)
                    tailPeak = std::max (tailPeak, std::abs (expected.getSample (channel, i)));
            }
        }

        // Without a real tail the comparison would cover little beyond the dry burst, so the case
        // itself is checked first.
        EXPECT_GT (tailPeak, 0.01f) << "the case should leave a tail to compare";
        // The tolerance is relative to the reference's own peak, so louder settings do not loosen
        // it.
        EXPECT_LT (worst, 1.0e-5f * peak) << "largest difference " << worst << " against a peak of " << peak;
    }
}

// The same arithmetic in the same order on every value, however the blocks are worked through:
// not a sample may differ from the plain network's.
TEST (RoomReverbBlockTest, EverySampleIsThePlainNetworksExactly)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        juce::AudioBuffer<float> actual, expected;
        renderBoth (c, actual, expected);
        int mismatches = 0;

        // Exact float inequality is counted, with no tolerance.
        for (int channel = 0; channel < c.channels; ++channel)
            for (int i = 0; i < length; ++i)
                mismatches += actual.getSample (channel, i) != expected.getSample (channel, i) ? 1 : 0;

        EXPECT_EQ (mismatches, 0);
    }
}
