#pragma once

#include "engine/plugins/fourosc/FourOscFilter.h"

namespace engine::fourosc
{

// One channel of one voice, to be filtered for a control block: its samples, its stages, and
// its cutoff (g) and damping (k) ramps, as the values before the block's first sample and the
// step each sample adds.
struct FilterLane
{
    float* samples = nullptr;
    SvfStage* stages = nullptr;         // two; the second only for the 24 dB slope
    float g = 0.0f, gStep = 0.0f;
    float k1 = 0.0f, k1Step = 0.0f;
    float k2 = 0.0f, k2Step = 0.0f;
};

// Filters numSamples of every lane in place, all with one response and slope. A lane is a chain
// from each sample to the next; running several lanes side by side in one loop lets their chains
// overlap (and share vector registers). Per lane the arithmetic, in its order, is that of
// SvfStage::process sample by sample.
void filterLanes (const FilterLane* lanes, int numLanes, int numSamples, FilterType, bool twoStages) noexcept;

} // namespace engine::fourosc
