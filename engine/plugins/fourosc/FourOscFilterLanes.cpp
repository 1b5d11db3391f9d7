#include "engine/plugins/fourosc/FourOscFilterLanes.h"

#include <algorithm>

namespace engine::fourosc
{

namespace
{
    // Lanes per loop: enough chains to hide a sample's latency, few enough to stay in registers.
    constexpr int groupSize = 8;
    // Samples per pass through the group's interleaved buffer.
    constexpr int chunkSize = 32;

    template <FilterType type, bool twoStages>
    void filterGroup (const FilterLane* lanes, int count, int numSamples) noexcept
    {
        // Lanes short of a full group run on silence, with no effect on the others.
        float g[groupSize] {}, gStep[groupSize] {}, k1[groupSize] {}, k1Step[groupSize] {}, k2[groupSize] {}, k2Step[groupSize] {};
        float ic1[2][groupSize] {}, ic2[2][groupSize] {};
        float x[chunkSize][groupSize];

        if (count < groupSize)
            for (auto& frame : x)
                std::fill (frame + count, frame + groupSize, 0.0f);

        for (int l = 0; l < count; ++l)
        {
            const auto& lane = lanes[l];
            g[l] = lane.g;
            gStep[l] = lane.gStep;
            k1[l] = lane.k1;
            k1Step[l] = lane.k1Step;
            k2[l] = lane.k2;
            k2Step[l] = lane.k2Step;

            for (int stage = 0; stage < 2; ++stage)
            {
                ic1[stage][l] = lane.stages[stage].ic1;
                ic2[stage][l] = lane.stages[stage].ic2;
            }
        }

        for (int start = 0; start < numSamples; start += chunkSize)
        {
            const auto n = std::min (chunkSize, numSamples - start);

            for (int l = 0; l < count; ++l)
                for (int s = 0; s < n; ++s)
                    x[s][l] = lanes[l].samples[start + s];

            for (int s = 0; s < n; ++s)
            {
                for (int l = 0; l < groupSize; ++l)
                {
                    g[l] += gStep[l];
                    k1[l] += k1Step[l];
                    auto y = SvfStage::step<type> (x[s][l], g[l], k1[l], ic1[0][l], ic2[0][l]);

                    if constexpr (twoStages)
                    {
                        k2[l] += k2Step[l];
                        y = SvfStage::step<type> (y, g[l], k2[l], ic1[1][l], ic2[1][l]);
                    }

                    x[s][l] = y;
                }
            }

            for (int l = 0; l < count; ++l)
                for (int s = 0; s < n; ++s)
                    lanes[l].samples[start + s] = x[s][l];
        }

        for (int l = 0; l < count; ++l)
        {
            for (int stage = 0; stage < (twoStages ? 2 : 1); ++stage)
            {
                lanes[l].stages[stage].ic1 = ic1[stage][l];
                lanes[l].stages[stage].ic2 = ic2[stage][l];
            }
        }
    }

    template <FilterType type, bool twoStages>
    void filterAll (const FilterLane* lanes, int numLanes, int numSamples) noexcept
    {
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
        case FilterType::off:
        case FilterType::count:     break;
    }
}

} // namespace engine::fourosc
