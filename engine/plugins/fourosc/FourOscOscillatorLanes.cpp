/*
 * Renders table-wave oscillator copies four at a time using GCC/Clang vector extensions.
 * renderOscillatorLanes splits the lane list into groups of four. renderGroup loads each lane's
 * phase, increment and gain ramps into vectors and steps them sample by sample. At each step it
 * reads each lane's table with linear interpolation and adds the result into that lane's own
 * channels, then writes the phases back after the block.
 */
#include "engine/plugins/fourosc/FourOscOscillatorLanes.h"

#include "engine/plugins/fourosc/FourOscWavetables.h"
#include "engine/util/Float4.h"

#include <algorithm>
#include <cstring>

namespace engine::fourosc
{

namespace
{
    using float4::Vector;
    using IntVector = int __attribute__ ((vector_size (16)));
    constexpr int vectorLanes = float4::lanes;
    using Pair = float __attribute__ ((vector_size (8)));

    // memcpy loads two neighbouring floats with no alignment or aliasing demand. Because `wrapped`
    // can be tableSize - 1, this read reaches one value past the last index.
    Pair pairAt (const float* source) noexcept
    {
        Pair pair;
        std::memcpy (&pair, source, sizeof (pair));
        return pair;
    }

    void renderGroup (const OscillatorLane* lanes, int count, int numSamples) noexcept
    {
        // Lanes short of a full vector read the first lane's table at phase 0 and add to nothing.
        float ignoredPhase = 0.0f;
        const float* tables[vectorLanes];
        float* phases[vectorLanes];
        float* lefts[vectorLanes];
        float* rights[vectorLanes];
        Vector phase {}, increment {}, incrementStep {}, sign {}, gainLeft {}, leftStep {}, gainRight {}, rightStep {};

        // Padding lanes copy the last real lane's table and sign, with zero increment and gains
        // and a phase read from ignoredPhase (0). Their reads therefore stay inside a table and
        // contribute nothing. count must be at least 1, which renderOscillatorLanes ensures.
        for (int l = 0; l < vectorLanes; ++l)
        {
            const auto& lane = lanes[std::min (l, count - 1)];
            const auto real = l < count;
            tables[l] = lane.table;
            phases[l] = real ? lane.phase : &ignoredPhase;
            lefts[l] = real ? lane.left : nullptr;
            rights[l] = real ? lane.right : nullptr;
            phase[l] = *phases[l];
            increment[l] = real ? lane.increment : 0.0f;
            incrementStep[l] = real ? lane.incrementStep : 0.0f;
            sign[l] = lane.sign;
            gainLeft[l] = real ? lane.gainLeft : 0.0f;
            leftStep[l] = real ? lane.leftStep : 0.0f;
            gainRight[l] = real ? lane.gainRight : 0.0f;
            rightStep[l] = real ? lane.rightStep : 0.0f;
        }

        for (int s = 0; s < numSamples; ++s)
        {
            // Wavetables::read() in every lane.
            const auto position = phase * (float) Wavetables::tableSize;
            // The conversion truncates toward zero, which is the floor because phase is never
            // negative. For example, a position of 10.75 gives index 10 and fraction 0.75.
            const auto index = __builtin_convertvector (position, IntVector);
            const auto fraction = position - __builtin_convertvector (index, Vector);
            // The mask wraps the index into the table only when tableSize is a power of two.
            const auto wrapped = index & (Wavetables::tableSize - 1);
            // Each lane's two neighbouring values in one load, then sorted into the two vectors.
            const auto ab01 = __builtin_shufflevector (pairAt (tables[0] + wrapped[0]), pairAt (tables[1] + wrapped[1]), 0, 2, 1, 3);
            const auto ab23 = __builtin_shufflevector (pairAt (tables[2] + wrapped[2]), pairAt (tables[3] + wrapped[3]), 0, 2, 1, 3);
            const Vector a = __builtin_shufflevector (ab01, ab23, 0, 1, 4, 5);
            const Vector b = __builtin_shufflevector (ab01, ab23, 2, 3, 6, 7);
            const auto x = (a + fraction * (b - a)) * sign;

            phase += increment;
            // A single subtraction keeps the phase below 1 only while the increment per sample is
            // itself below 1.
            phase = phase >= 1.0f ? phase - 1.0f : phase;
            // Each ramp steps after its value is used, so the first sample uses the block's
            // starting values.
            increment += incrementStep;

            const auto toLeft = x * gainLeft;
            gainLeft += leftStep;
            const auto toRight = x * gainRight;
            gainRight += rightStep;

            // Only real lanes write, in list order, so a voice sums its copies in the order it
            // gave them. A null right channel (a mono voice) skips the right add.
            for (int l = 0; l < count; ++l)
            {
                lefts[l][s] += toLeft[l];

                if (rights[l] != nullptr)
                    rights[l][s] += toRight[l];
            }
        }

        // Padding lanes' phases go back nowhere; ignoredPhase is simply dropped.
        for (int l = 0; l < count; ++l)
            *phases[l] = phase[l];
    }
}

void renderOscillatorLanes (const OscillatorLane* lanes, int numLanes, int numSamples) noexcept
{
    // For example, 10 lanes run as groups of 4, 4 and 2.
    for (int first = 0; first < numLanes; first += vectorLanes)
        renderGroup (lanes + first, std::min (vectorLanes, numLanes - first), numSamples);
}

} // namespace engine::fourosc
