#include "engine/plugins/effects/StereoChorus.h"

#include <cmath>

namespace engine
{

namespace
{
    constexpr double millisecondsPerSecond = 1000.0;
    // Headroom of the delay line beyond the longest delay the LFO reaches (the interpolator
    // reads a few samples around the delay).
    constexpr int interpolationMarginSamples = 4;
}

void StereoChorus::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    numPreparedChannels = juce::jlimit (1, maxChannels, numChannels);

    const auto longestDelay = (centreDelayMs + maxDepthMs) * sampleRate / millisecondsPerSecond;
    delayLine.setMaximumDelayInSamples ((int) std::ceil (longestDelay) + interpolationMarginSamples);
    delayLine.prepare ({ sampleRate, 1, (juce::uint32) numPreparedChannels });

    depthMs.reset (sampleRate, delayGlideSeconds);
    mix.reset (sampleRate, mixGlideSeconds);
    width.reset (sampleRate, delayGlideSeconds);
    reset();
}

void StereoChorus::reset() noexcept
{
    delayLine.reset();
    lfoPhase = 0.0;
    depthMs.setCurrentAndTargetValue (depthMs.getTargetValue());
    mix.setCurrentAndTargetValue (mix.getTargetValue());
    width.setCurrentAndTargetValue (width.getTargetValue());
}

void StereoChorus::setParameters (const Parameters& p) noexcept
{
    const auto rate = juce::jlimit (minRateHz, maxRateHz, p.rateHz);
    lfoPhaseIncrement = juce::MathConstants<double>::twoPi * rate / sampleRate;

    depthMs.setTargetValue (juce::jlimit (0.0f, maxDepthMs, p.depthMs));
    mix.setTargetValue (juce::jlimit (0.0f, 1.0f, p.mix));
    width.setTargetValue (juce::jlimit (0.0f, 1.0f, p.width));
}

void StereoChorus::process (juce::dsp::AudioBlock<float> block) noexcept
{
    const auto numChannels = juce::jmin ((int) block.getNumChannels(), numPreparedChannels);
    const auto numSamples = block.getNumSamples();
    const auto samplesPerMs = (float) (sampleRate / millisecondsPerSecond);

    for (size_t i = 0; i < numSamples; ++i)
    {
        const auto depth = depthMs.getNextValue();
        const auto wet = mix.getNextValue();
        const auto spread = width.getNextValue() * juce::MathConstants<double>::pi;

        for (int channel = 0; channel < numChannels; ++channel)
        {
            const auto lfo = (float) std::sin (lfoPhase + (channel == 0 ? 0.0 : spread));
            const auto delaySamples = (centreDelayMs + depth * lfo) * samplesPerMs;

            auto* samples = block.getChannelPointer ((size_t) channel);
            const auto dry = samples[i];
            delayLine.pushSample (channel, dry);
            const auto delayed = delayLine.popSample (channel, delaySamples);

            // At a mix of 0 this is the dry sample exactly.
            samples[i] = dry * (1.0f - wet) + delayed * wet;
        }

        lfoPhase += lfoPhaseIncrement;

        if (lfoPhase >= juce::MathConstants<double>::twoPi)
            lfoPhase -= juce::MathConstants<double>::twoPi;
    }
}

} // namespace engine
