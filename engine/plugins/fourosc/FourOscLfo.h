#pragma once

#include "engine/plugins/fourosc/FourOscParameters.h"

#include <cmath>
#include <cstdint>

namespace engine::fourosc
{

// A small fast random generator for noise and random LFO steps (no locks, no allocation).
struct RandomGenerator
{
    uint32_t state = 0x12345678u;

    void seed (uint32_t s) noexcept         { state = s != 0 ? s : 0x9e3779b9u; }

    // Uniform in -1..1.
    float nextBipolar() noexcept
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (float) (int32_t) state * (1.0f / 2147483648.0f);
    }
};

// A low-frequency oscillator, evaluated once per control block. Free: runs at its rate from
// its last restart. Synced: its phase is the edit's beat position over the cycle length, so
// every voice (and the synth-wide copy) agrees.
class Lfo
{
public:
    void restart (uint32_t randomSeed) noexcept
    {
        phase = 0.0;
        random.seed (randomSeed);
        randomValue = random.nextBipolar();
        lastCycle = -1;
    }

    // The value (-1..1, before depth) at the start of a block, then moves on by the block.
    // `evaluate` false: nothing reads the value (it returns 0), only the LFO moves on.
    float advance (LfoShape shape, bool synced, float rateHz, float beatsPerCycle, double beat,
                   int numSamples, double sampleRate, bool evaluate = true) noexcept
    {
        if (synced)
        {
            const auto cycles = beat / std::fmax (beatsPerCycle, 1.0e-3f);
            const auto cycle = (int64_t) std::floor (cycles);
            phase = cycles - (double) cycle;

            if (cycle != lastCycle)
            {
                randomValue = random.nextBipolar();
                lastCycle = cycle;
            }

            return evaluate ? valueAt (shape, (float) phase) : 0.0f;
        }

        const auto value = evaluate ? valueAt (shape, (float) phase) : 0.0f;
        // A block's step, worked out again only when what it follows moves (it rarely does).
        if (rateHz != stepRateHz || numSamples != stepSamples || sampleRate != stepSampleRate)
        {
            stepRateHz = rateHz;
            stepSamples = numSamples;
            stepSampleRate = sampleRate;
            step = (double) rateHz * numSamples / sampleRate;
        }

        phase += step;

        if (phase >= 1.0)
        {
            phase -= std::floor (phase);
            randomValue = random.nextBipolar();
        }

        return value;
    }

    float valueAt (LfoShape shape, float p) const noexcept
    {
        constexpr auto twoPi = 6.28318530717958647692f;

        switch (shape)
        {
            case LfoShape::triangle:  return p < 0.25f ? 4.0f * p : (p < 0.75f ? 2.0f - 4.0f * p : 4.0f * p - 4.0f);
            case LfoShape::sine:      return std::sin (twoPi * p);
            case LfoShape::sawUp:     return 2.0f * p - 1.0f;
            case LfoShape::sawDown:   return 1.0f - 2.0f * p;
            case LfoShape::square:    return p < 0.5f ? 1.0f : -1.0f;
            case LfoShape::random:    return randomValue;
            case LfoShape::count:     break;
        }

        return 0.0f;
    }

private:
    double phase = 0.0;
    RandomGenerator random;
    float randomValue = 0.0f;
    int64_t lastCycle = -1;
    float stepRateHz = std::nanf ("");       // never equal: the first block works its step out
    int stepSamples = 0;
    double stepSampleRate = 0.0, step = 0.0;
};

} // namespace engine::fourosc
