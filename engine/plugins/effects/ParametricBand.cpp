#include "engine/plugins/effects/ParametricBand.h"

namespace engine
{

void ParametricBand::prepare (double newSampleRate, const Settings& settings)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;

    gainDb.reset (sampleRate, smoothingSeconds);
    frequencyHz.reset (sampleRate, smoothingSeconds);
    q.reset (sampleRate, smoothingSeconds);

    // Allocated here, once, as a second-order set: from now on the coefficients are only
    // rewritten in place, which the filters read without any allocation of their own.
    coefficients = new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);

    for (auto& channelFilter : filters)
    {
        channelFilter.coefficients = coefficients;
        channelFilter.reset();
    }

    setTarget (settings);
    reset();
}

void ParametricBand::reset() noexcept
{
    gainDb.setCurrentAndTargetValue (gainDb.getTargetValue());
    frequencyHz.setCurrentAndTargetValue (frequencyHz.getTargetValue());
    q.setCurrentAndTargetValue (q.getTargetValue());

    if (coefficients == nullptr)
        return;

    updateCoefficients (gainDb.getTargetValue(), frequencyHz.getTargetValue(), q.getTargetValue());

    for (auto& channelFilter : filters)
        channelFilter.reset();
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

void ParametricBand::updateCoefficients (float newGainDb, float newFrequencyHz, float newQ) noexcept
{
    *coefficients = juce::dsp::IIR::ArrayCoefficients<float>::makePeakFilter (sampleRate, newFrequencyHz, newQ,
                                                                             juce::Decibels::decibelsToGain (newGainDb));
}

void ParametricBand::filter (juce::dsp::AudioBlock<float> block) noexcept
{
    const auto numChannels = juce::jmin ((size_t) maxChannels, block.getNumChannels());

    for (size_t channel = 0; channel < numChannels; ++channel)
    {
        auto channelBlock = block.getSingleChannelBlock (channel);
        filters[channel].process (juce::dsp::ProcessContextReplacing<float> (channelBlock));
    }
}

void ParametricBand::process (juce::dsp::AudioBlock<float> block) noexcept
{
    if (coefficients == nullptr)
        return;

    const auto numSamples = block.getNumSamples();
    size_t done = 0;

    while (done < numSamples && isGliding())
    {
        const auto count = juce::jmin ((size_t) samplesPerCoefficientUpdate, numSamples - done);
        updateCoefficients (gainDb.skip ((int) count), frequencyHz.skip ((int) count), q.skip ((int) count));
        filter (block.getSubBlock (done, count));
        done += count;
    }

    if (done < numSamples)
        filter (block.getSubBlock (done));
}

} // namespace engine
