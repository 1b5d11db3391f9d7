#include "engine/plugins/effects/StereoChorus.h"

#include <algorithm>
#include <cmath>

namespace engine
{

namespace
{
    constexpr double millisecondsPerSecond = 1000.0;
    // Headroom of the delay line beyond the longest delay the LFO reaches (the interpolator
    // reads a few samples around the delay).
    constexpr int interpolationMarginSamples = 4;
    // The interpolator reads from one sample before the delay on: it needs at least that much.
    constexpr float shortestReadableDelaySamples = 1.0f;
}

void StereoChorus::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    numPreparedChannels = juce::jlimit (1, maxChannels, numChannels);

    // A whole control interval is written before it is read, so the ring holds that much more.
    const auto longestDelay = (centreDelayMs + maxDepthMs) * sampleRate / millisecondsPerSecond;
    const auto size = juce::nextPowerOfTwo ((int) std::ceil (longestDelay) + interpolationMarginSamples + controlInterval);
    delayLineMask = size - 1;

    for (auto& line : delayLines)
        line.assign ((size_t) size, 0.0f);

    depthMs.reset (sampleRate, delayGlideSeconds);
    mix.reset (sampleRate, mixGlideSeconds);
    width.reset (sampleRate, delayGlideSeconds);
    appliedRateHz = -1.0f;
    reset();
}

void StereoChorus::reset() noexcept
{
    for (auto& line : delayLines)
        std::fill (line.begin(), line.end(), 0.0f);

    writeIndex = 0;
    lfoPhase = 0.0;
    depthMs.setCurrentAndTargetValue (depthMs.getTargetValue());
    mix.setCurrentAndTargetValue (mix.getTargetValue());
    width.setCurrentAndTargetValue (width.getTargetValue());
}

void StereoChorus::setParameters (const Parameters& p) noexcept
{
    const auto rate = juce::jlimit (minRateHz, maxRateHz, p.rateHz);

    if (rate != appliedRateHz)
    {
        appliedRateHz = rate;
        lfoPhaseIncrement = juce::MathConstants<double>::twoPi * rate / sampleRate;
        lfoRotationCos = (float) std::cos (lfoPhaseIncrement);
        lfoRotationSin = (float) std::sin (lfoPhaseIncrement);
    }

    depthMs.setTargetValue (juce::jlimit (0.0f, maxDepthMs, p.depthMs));
    mix.setTargetValue (juce::jlimit (0.0f, 1.0f, p.mix));
    width.setTargetValue (juce::jlimit (0.0f, 1.0f, p.width));
}

void StereoChorus::process (juce::dsp::AudioBlock<float> block) noexcept
{
    if (delayLines[0].empty())
        return;

    const auto numChannels = juce::jmin ((int) block.getNumChannels(), numPreparedChannels);
    const auto numSamples = (int) block.getNumSamples();
    IntervalRamps ramps;

    for (int start = 0; start < numSamples; start += controlInterval)
    {
        const auto count = juce::jmin (controlInterval, numSamples - start);
        computeRamps (ramps, count, numChannels);

        for (int channel = 0; channel < numChannels; ++channel)
            processChannel (block.getChannelPointer ((size_t) channel) + start, count, channel, ramps);

        writeIndex = (writeIndex + count) & delayLineMask;
    }
}

void StereoChorus::computeRamps (IntervalRamps& ramps, int numSamples, int numChannels) noexcept
{
    const auto samplesPerMs = (float) (sampleRate / millisecondsPerSecond);
    const auto steps = (float) numSamples;

    // Each sample takes the glides' values one step on, as a per-sample glide would.
    const auto depthStart = depthMs.getCurrentValue();
    const auto depthStep = (depthMs.skip (numSamples) - depthStart) / steps;
    const auto wetStart = mix.getCurrentValue();
    const auto wetStep = (mix.skip (numSamples) - wetStart) / steps;

    // The right channel's LFO is the left one's turned by the spread: sin (a + b) from the
    // rotation's sin a and cos a, and cos b, sin b glided between the interval's ends.
    const auto [spreadCosStart, spreadSinStart] = spreadTurnFor (width.getCurrentValue());
    const auto [spreadCosEnd, spreadSinEnd] = spreadTurnFor (width.skip (numSamples));
    const auto spreadCosStep = (spreadCosEnd - spreadCosStart) / steps;
    const auto spreadSinStep = (spreadSinEnd - spreadSinStart) / steps;

    auto lfoSin = (float) std::sin (lfoPhase), lfoCos = (float) std::cos (lfoPhase);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto step = (float) (i + 1);
        const auto depth = depthStart + depthStep * step;
        ramps.wet[(size_t) i] = wetStart + wetStep * step;

        const auto left = lfoSin;
        const auto right = lfoSin * (spreadCosStart + spreadCosStep * step) + lfoCos * (spreadSinStart + spreadSinStep * step);
        const std::array<float, maxChannels> lfo { left, right };

        for (int channel = 0; channel < numChannels; ++channel)
            ramps.delaySamples[(size_t) channel][(size_t) i]
                = juce::jmax (shortestReadableDelaySamples, (centreDelayMs + depth * lfo[(size_t) channel]) * samplesPerMs);

        const auto nextSin = lfoSin * lfoRotationCos + lfoCos * lfoRotationSin;
        lfoCos = lfoCos * lfoRotationCos - lfoSin * lfoRotationSin;
        lfoSin = nextSin;
    }

    lfoPhase += lfoPhaseIncrement * numSamples;

    while (lfoPhase >= juce::MathConstants<double>::twoPi)
        lfoPhase -= juce::MathConstants<double>::twoPi;
}

std::pair<float, float> StereoChorus::spreadTurnFor (float newWidth) noexcept
{
    if (newWidth != lastSpreadTurn.width)
    {
        const auto spread = (double) newWidth * juce::MathConstants<double>::pi;
        lastSpreadTurn = { newWidth, (float) std::cos (spread), (float) std::sin (spread) };
    }

    return { lastSpreadTurn.cos, lastSpreadTurn.sin };
}

void StereoChorus::processChannel (float* samples, int numSamples, int channel, const IntervalRamps& ramps) noexcept
{
    auto* line = delayLines[(size_t) channel].data();
    const auto mask = delayLineMask;
    const auto& delays = ramps.delaySamples[(size_t) channel];

    // The shortest delay is longer than the interval: the whole of it can go in first.
    for (int i = 0; i < numSamples; ++i)
        line[(writeIndex + i) & mask] = samples[i];

    for (int i = 0; i < numSamples; ++i)
    {
        // Third-order Lagrange through the four samples from one before the delay on, the
        // fraction kept in [1, 2) so the curve is read between its middle two points.
        const auto delay = delays[(size_t) i];
        const auto first = (int) delay - 1;
        const auto fraction = delay - (float) first;
        const auto newest = writeIndex + i - first;

        const auto v1 = line[newest & mask];
        const auto v2 = line[(newest - 1) & mask];
        const auto v3 = line[(newest - 2) & mask];
        const auto v4 = line[(newest - 3) & mask];

        const auto d1 = fraction - 1.0f, d2 = fraction - 2.0f, d3 = fraction - 3.0f;
        const auto c1 = -d1 * d2 * d3 / 6.0f;
        const auto c2 = d2 * d3 * 0.5f;
        const auto c3 = -d1 * d3 * 0.5f;
        const auto c4 = d1 * d2 / 6.0f;
        const auto delayed = v1 * c1 + fraction * (v2 * c2 + v3 * c3 + v4 * c4);

        // At a mix of 0 this is the dry sample exactly.
        const auto wet = ramps.wet[(size_t) i];
        samples[i] = samples[i] * (1.0f - wet) + delayed * wet;
    }
}

} // namespace engine
