#pragma once

#include "tests/support/AudioAnalysis.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

// How a steady tone's loudness moves after a modulation effect: its RMS envelope and the period
// at which that envelope repeats.
namespace modulation
{
struct Envelope
{
    std::vector<double> rms;        // one value per window
    double windowSeconds = 0.0;
};

inline Envelope rmsEnvelope (const orvanth::test::TestAudio& audio, int channel, double windowSeconds,
                             orvanth::test::TimeRange range)
{
    Envelope envelope { {}, windowSeconds };
    const auto windowFrames = (int) std::lround (windowSeconds * audio.sampleRate);
    const auto first = (int) std::lround (range.start * audio.sampleRate);
    const auto end = std::min (audio.numFrames(), (int) std::lround (std::min (range.end, audio.lengthSeconds()) * audio.sampleRate));
    const auto* samples = audio.samples.getReadPointer (channel);

    for (int start = first; start + windowFrames <= end; start += windowFrames)
    {
        double sum = 0.0;

        for (int i = start; i < start + windowFrames; ++i)
            sum += (double) samples[i] * samples[i];

        envelope.rms.push_back (std::sqrt (sum / windowFrames));
    }

    return envelope;
}

// (largest - smallest) / largest: 0 for a steady level, 1 when it dips to silence.
inline double depth (const Envelope& envelope)
{
    if (envelope.rms.empty())
        return 0.0;

    const auto [low, high] = std::minmax_element (envelope.rms.begin(), envelope.rms.end());
    return *high > 0.0 ? (*high - *low) / *high : 0.0;
}

// Correlation (-1 .. 1) of one envelope with another that is `lag` windows later.
inline double correlationAtLag (const Envelope& first, const Envelope& second, int lag)
{
    const auto n = (int) std::min (first.rms.size(), second.rms.size()) - lag;

    if (lag < 0 || n < 2)
        return 0.0;

    const auto meanOf = [] (const std::vector<double>& values)
    {
        return std::accumulate (values.begin(), values.end(), 0.0) / (double) values.size();
    };

    const auto meanA = meanOf (first.rms), meanB = meanOf (second.rms);
    double product = 0.0, energyA = 0.0, energyB = 0.0;

    for (int i = 0; i < n; ++i)
    {
        const auto a = first.rms[(size_t) i] - meanA, b = second.rms[(size_t) (i + lag)] - meanB;
        product += a * b;
        energyA += a * a;
        energyB += b * b;
    }

    return energyA > 0.0 && energyB > 0.0 ? product / std::sqrt (energyA * energyB) : 0.0;
}

inline double correlationAtLag (const Envelope& envelope, int lag)
{
    return correlationAtLag (envelope, envelope, lag);
}

inline int windowsIn (const Envelope& envelope, double seconds)
{
    return (int) std::lround (seconds / envelope.windowSeconds);
}

struct Period
{
    double seconds = 0.0;
    double correlation = 0.0;
};

// The lag between the two bounds at which the envelope best matches itself.
inline Period strongestPeriod (const Envelope& envelope, double shortestSeconds, double longestSeconds)
{
    Period best;
    const auto firstLag = std::max (1, (int) std::floor (shortestSeconds / envelope.windowSeconds));
    const auto lastLag = (int) std::ceil (longestSeconds / envelope.windowSeconds);

    for (int lag = firstLag; lag <= lastLag; ++lag)
    {
        const auto correlation = correlationAtLag (envelope, lag);

        if (correlation > best.correlation)
            best = { lag * envelope.windowSeconds, correlation };
    }

    return best;
}
} // namespace modulation
