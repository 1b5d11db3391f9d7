#include "engine/plugins/effects/ParametricBand.h"

#include <cmath>

namespace engine
{

namespace
{
    // A bell of gain G (linear) is the dry signal plus (G - 1) times a band-pass of unity peak,
    // whose width is set by Q * sqrt (G): the boost and the cut of one setting then mirror each
    // other. The filter's band-pass peaks at its "resonance", so it is scaled by its inverse.
    constexpr float decibelsPerAmplitudeRootStep = 40.0f;   // sqrt (G) = 10 ^ (dB / 40)
}

void ParametricBand::prepare (double newSampleRate, const Settings& settings)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;

    gainDb.reset (sampleRate, glideSeconds);
    frequencyHz.reset (sampleRate, glideSeconds);
    q.reset (sampleRate, glideSeconds);

    bandPass.setType (juce::dsp::StateVariableTPTFilterType::bandpass);
    bandPass.prepare ({ sampleRate, 1, (juce::uint32) maxChannels });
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
    bandPass.reset();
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

void ParametricBand::applySettings (float newGainDb, float newFrequencyHz, float newQ) noexcept
{
    const auto amplitudeRoot = std::pow (10.0f, newGainDb / decibelsPerAmplitudeRootStep);
    const auto resonance = newQ * amplitudeRoot;

    bandPass.setCutoffFrequency (newFrequencyHz);
    bandPass.setResonance (resonance);
    bandPassWeight = (amplitudeRoot * amplitudeRoot - 1.0f) / resonance;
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
        applySettings (gainDb.getNextValue(), frequencyHz.getNextValue(), q.getNextValue());

        for (size_t channel = 0; channel < numChannels; ++channel)
        {
            auto& sample = block.getChannelPointer (channel)[i];
            sample += bandPassWeight * bandPass.processSample ((int) channel, sample);
        }
    }

    for (size_t channel = 0; channel < numChannels; ++channel)
    {
        auto* samples = block.getChannelPointer (channel);

        for (size_t j = i; j < numSamples; ++j)
            samples[j] += bandPassWeight * bandPass.processSample ((int) channel, samples[j]);
    }
}

} // namespace engine
