#include "engine/plugins/effects/ParametricBand.h"

#include <cmath>

namespace engine
{

namespace
{
    // A bell of gain G (linear) is the dry signal plus (G - 1) times a band-pass of unity peak,
    // whose width is set by Q * sqrt (G): the boost and the cut of one setting then mirror each
    // other. The filter's band-pass peaks at its "resonance", so it is scaled by its inverse.
    // A shelf mixes the dry signal, band-pass and low-pass so that the low-pass's region gets G
    // (low shelf) or the rest does (high shelf), with its corner moved by sqrt (sqrt (G)) so
    // that it stays where the shelf has half its gain in dB, whatever the gain.
    constexpr float decibelsPerAmplitudeRootStep = 40.0f;   // sqrt (G) = 10 ^ (dB / 40)
}

ParametricBand::ParametricBand (Shape bandShape)
    : shape (bandShape)
{
}

void ParametricBand::prepare (double newSampleRate, const Settings& settings)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;

    gainDb.reset (sampleRate, glideSeconds);
    frequencyHz.reset (sampleRate, glideSeconds);
    q.reset (sampleRate, glideSeconds);
    isPrepared = true;

    setTarget (settings);
    reset();
}

void ParametricBand::reset() noexcept
{
    gainDb.setCurrentAndTargetValue (gainDb.getTargetValue());
    frequencyHz.setCurrentAndTargetValue (frequencyHz.getTargetValue());
    q.setCurrentAndTargetValue (q.getTargetValue());

    if (! isPrepared)
        return;

    applySettings (gainDb.getTargetValue(), frequencyHz.getTargetValue(), q.getTargetValue());
    states.fill ({});
}

void ParametricBand::setTarget (const Settings& settings) noexcept
{
    const auto highestCentre = (float) (sampleRate * highestCentreAsFractionOfRate);

    gainDb.setTargetValue (juce::jlimit (minGainDb, maxGainDb, settings.gainDb));
    frequencyHz.setTargetValue (juce::jlimit (minFrequencyHz, juce::jmin (maxFrequencyHz, highestCentre), settings.frequencyHz));
    q.setTargetValue (juce::jlimit (minQ, maxQ, settings.q));
}

bool ParametricBand::isGliding() const noexcept
{
    return gainDb.isSmoothing() || frequencyHz.isSmoothing() || q.isSmoothing();
}

void ParametricBand::glideOneSample() noexcept
{
    if (isGliding())
        applySettings (gainDb.getNextValue(), frequencyHz.getNextValue(), q.getNextValue());
}

void ParametricBand::applySettings (float newGainDb, float newFrequencyHz, float newQ) noexcept
{
    const auto amplitudeRoot = (double) std::pow (10.0f, newGainDb / decibelsPerAmplitudeRootStep);
    const auto gain = amplitudeRoot * amplitudeRoot;
    const auto prewarped = std::tan (juce::MathConstants<double>::pi * (double) newFrequencyHz / sampleRate);

    // The corner g and damping of the trapezoidal state-variable filter, and the weights of its
    // outputs, for each shape.
    double g = prewarped, damping = 1.0 / (double) newQ;
    double dryWeight = 1.0, bandPassWeight = 0.0, lowPassWeight = 0.0;

    switch (shape)
    {
        case Shape::bell:
            damping /= amplitudeRoot;
            bandPassWeight = damping * (gain - 1.0);
            break;

        case Shape::lowShelf:
            g /= std::sqrt (amplitudeRoot);
            bandPassWeight = damping * (amplitudeRoot - 1.0);
            lowPassWeight = gain - 1.0;
            break;

        case Shape::highShelf:
            g *= std::sqrt (amplitudeRoot);
            dryWeight = gain;
            bandPassWeight = damping * (1.0 - amplitudeRoot) * amplitudeRoot;
            lowPassWeight = 1.0 - gain;
            break;
    }

    const auto a1 = 1.0 / (1.0 + g * (g + damping));

    coefficients.a1 = (float) a1;
    coefficients.a2 = (float) (g * a1);
    coefficients.a3 = (float) (g * g * a1);
    coefficients.dryWeight = (float) dryWeight;
    coefficients.bandPassWeight = (float) bandPassWeight;
    coefficients.lowPassWeight = (float) lowPassWeight;
}

void ParametricBand::process (juce::dsp::AudioBlock<float> block) noexcept
{
    if (! isPrepared)
        return;

    const auto numChannels = juce::jmin ((size_t) maxChannels, block.getNumChannels());
    const auto numSamples = block.getNumSamples();
    size_t i = 0;

    // While gliding the settings move every sample, so the channels go sample by sample together.
    for (; i < numSamples && isGliding(); ++i)
    {
        glideOneSample();

        for (size_t channel = 0; channel < numChannels; ++channel)
        {
            auto& sample = block.getChannelPointer (channel)[i];
            sample = processSample (coefficients, states[channel], sample);
        }
    }

    for (size_t channel = 0; channel < numChannels; ++channel)
    {
        auto* samples = block.getChannelPointer (channel);
        auto state = states[channel];
        const auto c = coefficients;

        for (size_t j = i; j < numSamples; ++j)
            samples[j] = processSample (c, state, samples[j]);

        states[channel] = state;
    }
}

} // namespace engine
