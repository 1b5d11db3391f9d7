/*
 * Checks that filterLanes, which filters many buffers in place in one call, treats each buffer as
 * its own state-variable filter. The first test glides each lane's coefficients to new random
 * targets every block and compares against a double-precision reference within a small relative
 * error. The second compares against the float SvfStage run on separate state and demands bit
 * equality. Coefficients and filter state carry across several blocks in both tests.
 */
#include "engine/plugins/fourosc/FourOscFilterLanes.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

// The synth filters the channels of all its voices side by side; each channel must come out as
// if it had been filtered alone, one sample at a time, with its own gliding coefficients.
namespace
{
    using engine::fourosc::FilterLane;
    using engine::fourosc::FilterType;

    // The state-variable filter in topology-preserving form, written out plainly.
    struct ReferenceStage
    {
        // Trapezoidal integrator states, kept in double so the reference's own rounding stays far
        // below the error the first test allows.
        double ic1 = 0.0, ic2 = 0.0;

        double process (double x, double g, double k, FilterType type)
        {
            // The gains of one step for prewarped gain g and damping k (one over Q). They are
            // recomputed every sample because g and k may change every sample.
            const auto a1 = 1.0 / (1.0 + g * (g + k)), a2 = g * a1, a3 = g * a2;
            const auto v3 = x - ic2;
            const auto v1 = a1 * ic1 + a2 * v3;
            const auto v2 = ic2 + a2 * ic1 + a3 * v3;
            // v1 and v2 were computed from the old states, so updating the states here does not
            // alter this sample's output.
            ic1 = 2.0 * v1 - ic1;
            ic2 = 2.0 * v2 - ic2;

            // v2 is the lowpass node and k·v1 the bandpass; highpass and notch subtract these from
            // the input. Off and count pass the input through.
            switch (type)
            {
                case FilterType::lowpass:   return v2;
                case FilterType::highpass:  return x - k * v1 - v2;
                case FilterType::bandpass:  return k * v1;
                case FilterType::notch:     return x - k * v1;
                case FilterType::off:
                case FilterType::count:     break;
            }

            return x;
        }
    };

    // samples is filtered in place by filterLanes, and stages is the float state it carries.
    // reference is the double reference's state, and the floats are each coefficient's value at
    // block start and end.
    struct Channel
    {
        std::vector<float> samples;
        std::array<engine::fourosc::SvfStage, 2> stages;
        std::array<ReferenceStage, 2> reference;
        std::vector<double> expected;
        float g, gEnd, k1, k1End, k2, k2End;
    };
}

TEST (FourOscFilterLanes, EachLaneMatchesItsOwnFilterSampleBySample)
{
    struct Case { FilterType type; bool twoStages; int numLanes; int numSamples; };
    const Case cases[] = {
        { FilterType::lowpass, false, 8, 32 },  { FilterType::lowpass, true, 11, 32 },
        { FilterType::highpass, false, 3, 45 }, { FilterType::highpass, true, 17, 7 },
        { FilterType::bandpass, false, 9, 32 }, { FilterType::bandpass, true, 1, 70 },
        { FilterType::notch, false, 16, 31 },   { FilterType::notch, true, 5, 32 },
    };
    constexpr int blocks = 6;       // the state carries from each block to the next

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "type " << (int) c.type << (c.twoStages ? ", 24 dB" : ", 12 dB")
                                         << ", " << c.numLanes << " lanes of " << c.numSamples);
        juce::Random random (7);
        std::vector<Channel> channels ((size_t) c.numLanes);

        // Each lane its own cutoff (20 Hz to 0.45 of the rate) and Q (0.3 to 8), gliding apart.
        auto randomG = [&] { return (float) std::tan (juce::MathConstants<double>::pi * (0.0005 + 0.45 * std::pow (random.nextDouble(), 2.0))); };
        // One over a Q between 0.3 and 8, so k lies between 0.125 and about 3.3.
        auto randomK = [&] { return 1.0f / (0.3f + 7.7f * random.nextFloat()); };

        for (auto& channel : channels)
        {
            channel.gEnd = randomG();
            channel.k1End = randomK();
            channel.k2End = randomK();
        }

        double peak = 0.0, worst = 0.0;

        for (int block = 0; block < blocks; ++block)
        {
            std::vector<FilterLane> lanes;

            for (auto& channel : channels)
            {
                // Last block's end values start this block, so coefficients glide without jumps
                // across blocks.
                channel.g = channel.gEnd;
                channel.k1 = channel.k1End;
                channel.k2 = channel.k2End;
                channel.gEnd = randomG();
                channel.k1End = randomK();
                channel.k2End = randomK();
                channel.samples.resize ((size_t) c.numSamples);
                channel.expected.resize ((size_t) c.numSamples);

                for (auto& sample : channel.samples)
                    sample = random.nextFloat() * 2.0f - 1.0f;

                const auto n = (float) c.numSamples;
                // A lane holds start values and per-sample steps of (end − start) / n. With 32
                // samples, g going from 0.1 to 0.2 steps by 0.003125.
                lanes.push_back ({ channel.samples.data(), channel.stages.data(),
                                   channel.g, (channel.gEnd - channel.g) / n, channel.k1, (channel.k1End - channel.k1) / n,
                                   channel.k2, (channel.k2End - channel.k2) / n });

                for (int s = 0; s < c.numSamples; ++s)
                {
                    // t runs from 1/n to 1, so even the first sample uses an already stepped
                    // coefficient, and s = 31 of 32 gives exactly the end value.
                    const auto t = (s + 1.0) / c.numSamples;
                    const auto g = channel.g + t * (channel.gEnd - channel.g);
                    auto y = channel.reference[0].process (channel.samples[(size_t) s], g, channel.k1 + t * (channel.k1End - channel.k1), c.type);

                    // For 24 dB, the second stage filters the first stage's output with the same g
                    // but its own damping k2.
                    if (c.twoStages)
                        y = channel.reference[1].process (y, g, channel.k2 + t * (channel.k2End - channel.k2), c.type);

                    channel.expected[(size_t) s] = y;
                }
            }

            // Overwrites every lane's samples, which is why expected was computed from them
            // beforehand.
            engine::fourosc::filterLanes (lanes.data(), (int) lanes.size(), c.numSamples, c.type, c.twoStages);

            for (auto& channel : channels)
            {
                for (int s = 0; s < c.numSamples; ++s)
                {
                    peak = std::max (peak, std::abs (channel.expected[(size_t) s]));
                    worst = std::max (worst, std::abs (channel.samples[(size_t) s] - channel.expected[(size_t) s]));
                }
            }
        }

        // Keeps the relative bound below from passing on near-silent output.
        EXPECT_GT (peak, 0.1);
        // The bound scales with the peak because float lanes can match the double reference only
        // to a rounding error relative to signal size.
        EXPECT_LT (worst, 1.0e-4 * peak) << "largest difference " << worst << " against a peak of " << peak;
    }
}

// A lane is the float filter stage run on it alone, bit for bit: lanes that hold their
// coefficients still (whose gains may be worked out once) and lanes that glide, alone and mixed
// in one group.
TEST (FourOscFilterLanes, EachLaneIsExactlyTheStageRunOnItAlone)
{
    // glidingLane is the one lane whose coefficients step each sample; -1 keeps every lane
    // constant.
    struct Case { FilterType type; bool twoStages; int numLanes; int numSamples; int glidingLane; };
    const Case cases[] = {
        { FilterType::lowpass, false, 8, 32, -1 },  { FilterType::lowpass, true, 11, 32, -1 },
        { FilterType::lowpass, false, 8, 32, 5 },   { FilterType::highpass, true, 3, 45, -1 },
        { FilterType::bandpass, false, 9, 17, 8 },  { FilterType::notch, true, 16, 32, 0 },
    };
    constexpr int blocks = 4;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "type " << (int) c.type << (c.twoStages ? ", 24 dB" : ", 12 dB") << ", "
                                         << c.numLanes << " lanes of " << c.numSamples << ", gliding lane " << c.glidingLane);
        juce::Random random (11);
        std::vector<Channel> channels ((size_t) c.numLanes);
        // Separate float state per lane, so the expected run never shares state with the lanes
        // under test.
        std::vector<std::array<engine::fourosc::SvfStage, 2>> alone ((size_t) c.numLanes);

        for (auto& channel : channels)
        {
            channel.g = (float) std::tan (juce::MathConstants<double>::pi * (0.0005 + 0.45 * random.nextDouble()));
            channel.k1 = 1.0f / (0.3f + 7.7f * random.nextFloat());
            channel.k2 = 1.0f / (0.3f + 7.7f * random.nextFloat());
        }

        int mismatches = 0;

        for (int block = 0; block < blocks; ++block)
        {
            std::vector<FilterLane> lanes;
            std::vector<std::vector<float>> expected;

            for (int l = 0; l < c.numLanes; ++l)
            {
                auto& channel = channels[(size_t) l];
                channel.samples.resize ((size_t) c.numSamples);

                for (auto& sample : channel.samples)
                    sample = random.nextFloat() * 2.0f - 1.0f;

                const auto glides = l == c.glidingLane;
                // The gliding lane's g grows by 1% of its block start each sample: 0.2 reaches
                // 0.264 after 32 samples.
                const auto gStep = glides ? 0.01f * channel.g : 0.0f, k1Step = glides ? 0.003f : 0.0f, k2Step = glides ? -0.002f : 0.0f;
                lanes.push_back ({ channel.samples.data(), channel.stages.data(), channel.g, gStep, channel.k1, k1Step, channel.k2, k2Step });

                // Each coefficient steps before the sample is filtered, the same order the first
                // test's t = (s + 1) / n assumes.
                auto g = channel.g, k1 = channel.k1, k2 = channel.k2;
                auto& out = expected.emplace_back();

                for (auto x : channel.samples)
                {
                    g += gStep;
                    k1 += k1Step;
                    k2 += k2Step;
                    auto y = alone[(size_t) l][0].process (x, g, k1, c.type);

                    if (c.twoStages)
                        y = alone[(size_t) l][1].process (y, g, k2, c.type);

                    out.push_back (y);
                }

                // Stored so the next block starts where this one ended.
                channel.g = g;
                channel.k1 = k1;
                channel.k2 = k2;
            }

            engine::fourosc::filterLanes (lanes.data(), (int) lanes.size(), c.numSamples, c.type, c.twoStages);

            for (int l = 0; l < c.numLanes; ++l)
                for (int s = 0; s < c.numSamples; ++s)
                    mismatches += channels[(size_t) l].samples[(size_t) s] != expected[(size_t) l][(size_t) s] ? 1 : 0;
        }

        // Exact equality: constant and stepped lanes must round exactly as SvfStage::process does.
        EXPECT_EQ (mismatches, 0);
    }
}
