/*
 * Filters many independent lanes of samples in place, each through one or two state-variable
 * stages of the same response type, with the lanes packed into vectors so that several lanes are
 * filtered at once. filterLanes picks the response. filterAll splits the lanes into groups of two
 * vectors. filterGroup loads each lane's coefficients, per-sample coefficient steps and stage
 * state into vector elements. It then runs the samples in chunks through an interleaved buffer,
 * turning the lanes into per-sample vectors and back, and stores the stage state back into the
 * lanes at the end. Only that state is written back; the stepped coefficients are not.
 */
#include "engine/plugins/fourosc/FourOscFilterLanes.h"
#include "engine/util/Float4.h"

#include <algorithm>
#include <cstring>

namespace engine::fourosc
{

namespace
{
    using float4::Vector;
    using float4::load;
    using float4::store;
    using float4::transpose;
    constexpr int vectorLanes = float4::lanes;

    // Lanes per loop: enough chains to hide a sample's latency, few enough to stay in registers.
    constexpr int vectorsPerGroup = 2;
    constexpr int groupSize = vectorsPerGroup * vectorLanes;
    // Samples per pass through the group's interleaved buffer.
    constexpr int chunkSize = 32;

    // Copies n samples of the lanes into the interleaved buffer (out = false) or back (out = true):
    // four lanes by four samples at a time where both are whole, one value at a time elsewhere.
    template <bool out>
    void interleave (const FilterLane* lanes, int count, int start, int n, Vector (*x)[vectorsPerGroup]) noexcept
    {
        // Example: count 6 and n 30 give one whole vector (lanes 0..3) and 28 whole samples; those
        // lanes' samples 28 and 29, and every sample of lanes 4 and 5, go through the
        // one-value-at-a-time loop below.
        const auto wholeVectors = count / vectorLanes;
        const auto wholeSamples = n - n % vectorLanes;

        for (int v = 0; v < wholeVectors; ++v)
        {
            float* rows[vectorLanes];

            for (int r = 0; r < vectorLanes; ++r)
                rows[r] = lanes[v * vectorLanes + r].samples + start;

            for (int s = 0; s < wholeSamples; s += vectorLanes)
            {
                if constexpr (out)
                {
                    // x[s][v] holds sample s of lanes v*4 .. v*4+3, one per element; transposing a
                    // 4x4 tile turns four per-sample vectors into four per-lane rows, and the same
                    // transpose turns them back on the way in.
                    Vector a = x[s][v], b = x[s + 1][v], c = x[s + 2][v], d = x[s + 3][v];
                    transpose (a, b, c, d);
                    store (rows[0] + s, a);
                    store (rows[1] + s, b);
                    store (rows[2] + s, c);
                    store (rows[3] + s, d);
                }
                else
                {
                    Vector a = load (rows[0] + s), b = load (rows[1] + s), c = load (rows[2] + s), d = load (rows[3] + s);
                    transpose (a, b, c, d);
                    x[s][v] = a;
                    x[s + 1][v] = b;
                    x[s + 2][v] = c;
                    x[s + 3][v] = d;
                }
            }
        }

        for (int l = 0; l < count; ++l)
        {
            const auto whole = l < wholeVectors * vectorLanes;

            for (int s = whole ? wholeSamples : 0; s < n; ++s)
            {
                if constexpr (out)
                    lanes[l].samples[start + s] = x[s][l / vectorLanes][l % vectorLanes];
                else
                    x[s][l / vectorLanes][l % vectorLanes] = lanes[l].samples[start + s];
            }
        }
    }

    template <FilterType type, bool twoStages>
    void filterGroup (const FilterLane* lanes, int count, int numSamples) noexcept
    {
        // Lanes short of a full group run on silence, with no effect on the others.
        Vector g[vectorsPerGroup] {}, gStep[vectorsPerGroup] {}, k1[vectorsPerGroup] {}, k1Step[vectorsPerGroup] {},
               k2[vectorsPerGroup] {}, k2Step[vectorsPerGroup] {};
        // Both stages' state is loaded even when only the first runs; the store at the end writes
        // back only the stages that ran.
        Vector ic1[2][vectorsPerGroup] {}, ic2[2][vectorsPerGroup] {};
        Vector x[chunkSize][vectorsPerGroup];

        for (int l = 0; l < count; ++l)
        {
            const auto& lane = lanes[l];
            const auto v = l / vectorLanes, e = l % vectorLanes;
            g[v][e] = lane.g;
            gStep[v][e] = lane.gStep;
            k1[v][e] = lane.k1;
            k1Step[v][e] = lane.k1Step;
            k2[v][e] = lane.k2;
            k2Step[v][e] = lane.k2Step;

            for (int stage = 0; stage < 2; ++stage)
            {
                ic1[stage][v][e] = lane.stages[stage].ic1;
                ic2[stage][v][e] = lane.stages[stage].ic2;
            }
        }

        // A held note at a steady cutoff: every sample's coefficients are the first one's (a step
        // of zero leaves them as they are), so their gains are worked out once, not every sample.
        bool steady = true;

        // The group counts as steady only if every lane in it has zero steps; a single moving lane
        // sends the whole group down the per-sample path.
        for (int l = 0; l < count; ++l)
            steady = steady && lanes[l].gStep == 0.0f && lanes[l].k1Step == 0.0f && (! twoStages || lanes[l].k2Step == 0.0f);

        SvfStage::Gains<Vector> gains1[vectorsPerGroup] {}, gains2[vectorsPerGroup] {};

        if (steady)
        {
            for (int v = 0; v < vectorsPerGroup; ++v)
            {
                // The steps are zero here, so adding them changes nothing; it keeps this path in
                // line with the other one, which steps the coefficients before each sample is
                // filtered.
                g[v] += gStep[v];
                k1[v] += k1Step[v];
                k2[v] += k2Step[v];
                gains1[v] = SvfStage::gainsOf (g[v], k1[v]);
                gains2[v] = SvfStage::gainsOf (g[v], k2[v]);
            }
        }

        // Spare elements are zeroed once, before the chunks. interleave never writes them, and a
        // zero input through zero state with g and k of zero gives zero output and zero state, so
        // they stay silent in every chunk.
        if (count < groupSize)
            for (auto& frame : x)
                for (auto& vector : frame)
                    vector = Vector {};

        for (int start = 0; start < numSamples; start += chunkSize)
        {
            // The last chunk may be short: 70 samples run as 32, 32 and 6.
            const auto n = std::min (chunkSize, numSamples - start);

            interleave<false> (lanes, count, start, n, x);

            if (steady)
            {
                for (int s = 0; s < n; ++s)
                {
                    for (int v = 0; v < vectorsPerGroup; ++v)
                    {
                        auto y = SvfStage::step<type> (x[s][v], k1[v], gains1[v], ic1[0][v], ic2[0][v]);

                        if constexpr (twoStages)
                            y = SvfStage::step<type> (y, k2[v], gains2[v], ic1[1][v], ic2[1][v]);

                        x[s][v] = y;
                    }
                }
            }
            else
            {
                for (int s = 0; s < n; ++s)
                {
                    for (int v = 0; v < vectorsPerGroup; ++v)
                    {
                        // Example: g of 0.1 with gStep 0.001 filters sample 0 at 0.101 and sample
                        // 31 at 0.132. g lives outside the chunk loop, so the sum carries on into
                        // the next chunk.
                        g[v] += gStep[v];
                        k1[v] += k1Step[v];
                        auto y = SvfStage::step<type> (x[s][v], g[v], k1[v], ic1[0][v], ic2[0][v]);

                        if constexpr (twoStages)
                        {
                            k2[v] += k2Step[v];
                            // The second stage shares the first stage's cutoff g but has its own
                            // damping k2.
                            y = SvfStage::step<type> (y, g[v], k2[v], ic1[1][v], ic2[1][v]);
                        }

                        x[s][v] = y;
                    }
                }
            }

            // The filtered chunk goes back over the same lane samples it was read from, so the
            // filtering is in place.
            interleave<true> (lanes, count, start, n, x);
        }

        for (int l = 0; l < count; ++l)
        {
            for (int stage = 0; stage < (twoStages ? 2 : 1); ++stage)
            {
                lanes[l].stages[stage].ic1 = ic1[stage][l / vectorLanes][l % vectorLanes];
                lanes[l].stages[stage].ic2 = ic2[stage][l / vectorLanes][l % vectorLanes];
            }
        }
    }

    template <FilterType type, bool twoStages>
    void filterAll (const FilterLane* lanes, int numLanes, int numSamples) noexcept
    {
        // The last group takes whatever lanes are left: with a group size of 8, 11 lanes run as 8
        // and then 3.
        for (int first = 0; first < numLanes; first += groupSize)
            filterGroup<type, twoStages> (lanes + first, std::min (groupSize, numLanes - first), numSamples);
    }

    template <FilterType type>
    void filterAll (const FilterLane* lanes, int numLanes, int numSamples, bool twoStages) noexcept
    {
        if (twoStages)
            filterAll<type, true> (lanes, numLanes, numSamples);
        else
            filterAll<type, false> (lanes, numLanes, numSamples);
    }
}

void filterLanes (const FilterLane* lanes, int numLanes, int numSamples, FilterType type, bool twoStages) noexcept
{
    switch (type)
    {
        case FilterType::lowpass:   filterAll<FilterType::lowpass> (lanes, numLanes, numSamples, twoStages); break;
        case FilterType::highpass:  filterAll<FilterType::highpass> (lanes, numLanes, numSamples, twoStages); break;
        case FilterType::bandpass:  filterAll<FilterType::bandpass> (lanes, numLanes, numSamples, twoStages); break;
        case FilterType::notch:     filterAll<FilterType::notch> (lanes, numLanes, numSamples, twoStages); break;
        // Off leaves the samples and the stage state untouched.
        case FilterType::off:
        case FilterType::count:     break;
    }
}

} // namespace engine::fourosc
