#pragma once

#include "engine/plugins/fourosc/FourOscParameters.h"

#include <cmath>

namespace engine::fourosc
{

// One state-variable filter stage in topology-preserving form: stable for any cutoff and Q, and
// well behaved while both move (the coefficients may change every sample).
struct SvfStage
{
    float ic1 = 0.0f, ic2 = 0.0f;

    void reset() noexcept       { ic1 = ic2 = 0.0f; }

    // g = tan(pi fc / fs), k = 1 / Q; returns the chosen response.
    float process (float input, float g, float k, FilterType type) noexcept
    {
        switch (type)
        {
            case FilterType::lowpass:   return step<FilterType::lowpass> (input, g, k, ic1, ic2);
            case FilterType::highpass:  return step<FilterType::highpass> (input, g, k, ic1, ic2);
            case FilterType::bandpass:  return step<FilterType::bandpass> (input, g, k, ic1, ic2);
            case FilterType::notch:     return step<FilterType::notch> (input, g, k, ic1, ic2);
            case FilterType::off:
            case FilterType::count:     break;
        }

        return step<FilterType::off> (input, g, k, ic1, ic2);
    }

    // One sample of a stage whose state is held elsewhere: T is a float, or a vector of floats
    // for filters that run many at once, lane by lane.
    template <FilterType type, typename T>
    static T step (T input, T g, T k, T& ic1, T& ic2) noexcept
    {
        const auto gains = gainsOf (g, k);
        return step<type> (input, k, gains, ic1, ic2);
    }

    // The gains a cutoff and damping make; while those stay put, so do these, and the steps
    // below can take them worked out once.
    template <typename T>
    struct Gains
    {
        T a1, a2, a3;
    };

    template <typename T>
    static Gains<T> gainsOf (T g, T k) noexcept
    {
        const T a1 = 1.0f / (1.0f + g * (g + k));
        const T a2 = g * a1;
        const T a3 = g * a2;
        return { a1, a2, a3 };
    }

    template <FilterType type, typename T>
    static T step (T input, T k, const Gains<T>& gains, T& ic1, T& ic2) noexcept
    {
        const auto a1 = gains.a1, a2 = gains.a2, a3 = gains.a3;
        const auto v3 = input - ic2;
        const auto v1 = a1 * ic1 + a2 * v3;
        const auto v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2.0f * v1 - ic1;
        ic2 = 2.0f * v2 - ic2;

        if constexpr (type == FilterType::lowpass)
            return v2;
        else if constexpr (type == FilterType::highpass)
            return input - k * v1 - v2;
        else if constexpr (type == FilterType::bandpass)
            return k * v1;            // unity gain at the centre
        else if constexpr (type == FilterType::notch)
            return input - k * v1;
        else
            return input;
    }

    bool isFinite() const noexcept  { return std::isfinite (ic1) && std::isfinite (ic2); }
};

// Cutoff limits and the Q of the stages of the 24 dB slope.
struct FilterConstants
{
    static constexpr float minimumCutoffHz = 20.0f;
    static constexpr float maximumCutoffFraction = 0.45f;       // of the sample rate
    static constexpr float firstStageQ24 = 0.5412f;             // the two stages of a 4-pole Butterworth
    static constexpr float secondStageQOffset24 = 1.3066f - 0.7071f;
};

} // namespace engine::fourosc
