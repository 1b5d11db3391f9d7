/*
 * Checks renderOscillatorLanes, which renders many wavetable oscillator copies in one call and
 * adds each copy into its voice's left and optional right buffer. Random copies per voice run both
 * through the lanes and through a plain per-copy loop over the same tables. Sums and phases must
 * match exactly over five blocks, with pitch and gains gliding to new random targets each block.
 */
#include "engine/plugins/fourosc/FourOscOscillatorLanes.h"
#include "engine/plugins/fourosc/FourOscWavetables.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <vector>

// The synth renders the oscillator copies of many voices side by side; each voice's channels
// must come out bit for bit as if it had rendered its copies itself, one after the other, sample
// by sample, with their own gliding pitch and gains.
namespace
{
    using engine::fourosc::OscillatorLane;
    using engine::fourosc::Wavetables;

    // voice picks the buffers a copy adds into. phase is in cycles from 0 to 1, increment is in
    // cycles per sample, and each gain has a start and an end for the block.
    struct Copy
    {
        int voice;
        int shape;              // 0 sine, 1 triangle, 2 saw up, 3 saw down
        float phase, increment, incrementEnd, gainLeft, gainLeftEnd, gainRight, gainRightEnd;
    };

    // Sine has a single table. Triangle and both saws take a table picked by increment, and saw
    // down reuses the saw table.
    const float* tableOf (int shape, float increment)
    {
        const auto& tables = Wavetables::get();
        return shape == 0 ? tables.getSine()
                          : tables.getTable (shape == 1 ? Wavetables::Shape::triangle : Wavetables::Shape::saw, increment);
    }
}

TEST (FourOscOscillatorLanes, EachVoiceSumsItsCopiesExactlyAsRenderedOneByOne)
{
    struct Case { const char* name; int numVoices; int copiesPerVoice; bool stereo; int numSamples; };
    const Case cases[] = {
        { "eight mono voices of one copy", 8, 1, false, 32 },
        { "one voice", 1, 1, true, 32 },
        { "three voices of three copies, stereo", 3, 3, true, 32 },
        { "five voices of two copies, a short block", 5, 2, false, 7 },
        { "two voices of eight copies, stereo", 2, 8, true, 29 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::Random random (5);
        std::vector<Copy> copies;

        for (int v = 0; v < c.numVoices; ++v)
            for (int k = 0; k < c.copiesPerVoice; ++k)
                copies.push_back ({ v, random.nextInt (4), random.nextFloat(), 0.0001f + 0.05f * random.nextFloat(), 0.0001f + 0.05f * random.nextFloat(),
                                    random.nextFloat(), random.nextFloat(), random.nextFloat(), random.nextFloat() });

        constexpr int blocks = 5;       // the phases carry from each block to the next
        int mismatches = 0;
        std::vector<float> phases, expectedPhases;

        for (auto& copy : copies)
        {
            phases.push_back (copy.phase);
            expectedPhases.push_back (copy.phase);
        }

        for (int block = 0; block < blocks; ++block)
        {
            std::vector<std::vector<float>> left ((size_t) c.numVoices, std::vector<float> ((size_t) c.numSamples, 0.0f)), right = left;
            auto expectedLeft = left, expectedRight = left;
            std::vector<OscillatorLane> lanes;
            const auto inverseN = 1.0f / (float) c.numSamples;

            for (size_t i = 0; i < copies.size(); ++i)
            {
                auto& copy = copies[i];
                const auto voice = (size_t) copy.voice;
                // The table is picked from the larger of the start and end increments and is
                // shared by lane and reference, so both read the same data.
                const auto* table = tableOf (copy.shape, std::fmax (copy.increment, copy.incrementEnd));
                const auto sign = copy.shape == 3 ? -1.0f : 1.0f;
                // Steps are (end − start) / n. A mono case passes no right buffer, so right and
                // expectedRight both stay zero.
                lanes.push_back ({ table, sign, &phases[i], copy.increment, (copy.incrementEnd - copy.increment) * inverseN,
                                   copy.gainLeft, (copy.gainLeftEnd - copy.gainLeft) * inverseN,
                                   copy.gainRight, (copy.gainRightEnd - copy.gainRight) * inverseN,
                                   left[voice].data(), c.stereo ? right[voice].data() : nullptr });

                // The copy on its own, as a voice renders it.
                auto phase = expectedPhases[i];
                auto increment = copy.increment, gainLeft = copy.gainLeft, gainRight = copy.gainRight;

                // Each sample reads at the current phase, advances and wraps once, then steps the
                // increment; gains are used before they step. One subtraction suffices because
                // increments stay below 0.051: 0.98 + 0.03 wraps to 0.01.
                for (int s = 0; s < c.numSamples; ++s)
                {
                    auto x = Wavetables::read (table, phase);
                    x = copy.shape == 3 ? -x : x;
                    phase += increment;
                    phase = phase >= 1.0f ? phase - 1.0f : phase;
                    increment += lanes.back().incrementStep;
                    expectedLeft[voice][(size_t) s] += x * gainLeft;
                    gainLeft += lanes.back().leftStep;

                    if (c.stereo)
                    {
                        expectedRight[voice][(size_t) s] += x * gainRight;
                        gainRight += lanes.back().rightStep;
                    }
                }

                expectedPhases[i] = phase;
            }

            engine::fourosc::renderOscillatorLanes (lanes.data(), (int) lanes.size(), c.numSamples);

            for (int v = 0; v < c.numVoices; ++v)
                for (int s = 0; s < c.numSamples; ++s)
                    mismatches += (left[(size_t) v][(size_t) s] != expectedLeft[(size_t) v][(size_t) s] ? 1 : 0)
                                + (right[(size_t) v][(size_t) s] != expectedRight[(size_t) v][(size_t) s] ? 1 : 0);

            for (size_t i = 0; i < copies.size(); ++i)
            {
                // The lanes write each final phase back through the phase pointer, and it must
                // match the reference bit for bit.
                mismatches += phases[i] != expectedPhases[i] ? 1 : 0;
                // End values become next block's starts, so pitch and gains glide on without
                // jumps.
                copies[i].increment = copies[i].incrementEnd;
                copies[i].incrementEnd = 0.0001f + 0.05f * random.nextFloat();
                copies[i].gainLeft = copies[i].gainLeftEnd;
                copies[i].gainLeftEnd = random.nextFloat();
                copies[i].gainRight = copies[i].gainRightEnd;
                copies[i].gainRightEnd = random.nextFloat();
            }
        }

        EXPECT_EQ (mismatches, 0);
    }
}
