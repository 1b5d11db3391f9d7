#pragma once

namespace engine::fourosc
{

// One unison copy of a table wave (sine, triangle, saw) to be rendered for a control block and
// added to its voice's channels: its phase, and its increment and gain ramps as the values
// before the block's first sample and the step each sample adds.
struct OscillatorLane
{
    const float* table = nullptr;
    float sign = 1.0f;                  // -1: the saw running down
    float* phase = nullptr;             // the copy's phase, read before and written after the block
    float increment = 0.0f, incrementStep = 0.0f;
    float gainLeft = 0.0f, leftStep = 0.0f;
    float gainRight = 0.0f, rightStep = 0.0f;
    float* left = nullptr;              // the voice's channels the copy adds to
    float* right = nullptr;             // null while the voice is mono
};

// Renders numSamples of every lane and adds each to its channels. Four lanes run side by side
// in vectors (alone, each copy's phase is a chain from one sample to the next that the others
// cannot overlap), and each sample is added lane by lane in the lanes' order, so a voice sums
// its copies in the order it listed them. Per lane the arithmetic, in its order, is that of a
// copy rendered sample by sample.
void renderOscillatorLanes (const OscillatorLane* lanes, int numLanes, int numSamples) noexcept;

} // namespace engine::fourosc
