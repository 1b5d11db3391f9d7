#include "engine/plugins/effects/DelayPlugin.h"

#include <cmath>

namespace engine
{

namespace
{
    const juce::Identifier lengthId ("length"), feedbackId ("feedback"), mixId ("mix");

    constexpr int defaultLengthMs = 150;
    constexpr float defaultFeedbackDb = -6.0f, defaultMix = 0.3f;

    // Long enough to hide a jump, short enough to follow a knob.
    constexpr double delayGlideSeconds = 0.05, gainGlideSeconds = 0.02;

    // Low enough that a held loop keeps its bass (at 40 Hz a repeat loses 0.01 dB), high enough
    // that an offset drains within a fraction of a second.
    constexpr double dcBlockerHz = 2.0;

    // The saturation: exact up to the knee (-6 dBFS), above it a tanh curve that leaves the knee
    // with slope 1 and approaches full scale.
    constexpr float saturationKnee = 0.5f, saturationCeiling = 1.0f;
    constexpr float saturationRoom = saturationCeiling - saturationKnee;

    float finiteOr (const juce::var& value, float fallback)
    {
        const auto number = static_cast<float> (static_cast<double> (value));
        return std::isfinite (number) ? number : fallback;
    }
}

DelayPlugin::DelayPlugin (PluginCreationInfo info)
    : EffectPlugin (info)
{
    lengthMs.referTo (state, lengthId, nullptr, defaultLengthMs);
    feedbackDb.referTo (state, feedbackId, nullptr, defaultFeedbackDb);
    mix.referTo (state, mixId, nullptr, defaultMix);
    updateAtomics();
}

DelayPlugin::~DelayPlugin() = default;

void DelayPlugin::effectPropertyChanged (const juce::Identifier& property)
{
    if (property == lengthId || property == feedbackId || property == mixId)
        updateAtomics();
}

void DelayPlugin::updateAtomics()
{
    // The tree may hold anything a file brought: keep the audio within the delay's limits.
    const auto length = finiteOr (state.getProperty (lengthId, defaultLengthMs), (float) defaultLengthMs);
    const auto feedback = finiteOr (state.getProperty (feedbackId, defaultFeedbackDb), defaultFeedbackDb);
    const auto mixValue = finiteOr (state.getProperty (mixId, defaultMix), defaultMix);

    lengthMsForAudio = juce::jlimit ((float) minLengthMs, (float) maxLengthMs, length);
    feedbackGainForAudio = juce::Decibels::decibelsToGain (juce::jlimit (minFeedbackDb, maxFeedbackDb, feedback), minFeedbackDb);
    mixForAudio = juce::jlimit (0.0f, 1.0f, mixValue);
}

float DelayPlugin::saturate (float sample) noexcept
{
    const auto magnitude = std::abs (sample);

    if (magnitude <= saturationKnee)
        return sample;

    const auto bent = saturationKnee + saturationRoom * std::tanh ((magnitude - saturationKnee) / saturationRoom);
    return std::copysign (bent, sample);
}

float DelayPlugin::targetDelaySamples() const noexcept
{
    // A whole number of samples: a steady echo is then an exact copy. A fractional time would
    // pass through the interpolation, which dulls each repeat a little more than the last.
    return (float) std::round (lengthMsForAudio.load() * 0.001 * getPreparedSampleRate());
}

void DelayPlugin::prepareEffect (const juce::dsp::ProcessSpec& processSpec)
{
    // The longest time plus room for the linear interpolation's second sample.
    const auto capacity = (int) std::ceil (maxLengthMs * 0.001 * processSpec.sampleRate) + 2;
    delayLine.setMaximumDelayInSamples (capacity);
    delayLine.prepare (processSpec);

    dcBlockerPole = (float) std::exp (-juce::MathConstants<double>::twoPi * dcBlockerHz / processSpec.sampleRate);
    dcBlockerGain = 0.5f * (1.0f + dcBlockerPole);

    delaySamples.reset (processSpec.sampleRate, delayGlideSeconds);
    feedbackGain.reset (processSpec.sampleRate, gainGlideSeconds);
    wetGain.reset (processSpec.sampleRate, gainGlideSeconds);
}

void DelayPlugin::resetEffect() noexcept
{
    delayLine.reset();
    dcBlockers.fill ({});
    delaySamples.setCurrentAndTargetValue (targetDelaySamples());
    feedbackGain.setCurrentAndTargetValue (feedbackGainForAudio.load());
    wetGain.setCurrentAndTargetValue (mixForAudio.load());
}

void DelayPlugin::processEffect (juce::dsp::AudioBlock<float>& block) noexcept
{
    delaySamples.setTargetValue (targetDelaySamples());
    feedbackGain.setTargetValue (feedbackGainForAudio.load());
    wetGain.setTargetValue (mixForAudio.load());

    const auto numChannels = (int) block.getNumChannels();
    const auto numSamples = block.getNumSamples();

    // A steady time is set once for the block (a negative time tells popSample to keep it).
    constexpr float keepDelay = -1.0f;
    const bool steadyTime = ! delaySamples.isSmoothing();

    if (steadyTime)
        delayLine.setDelay (delaySamples.getTargetValue());

    for (size_t i = 0; i < numSamples; ++i)
    {
        const auto delay = steadyTime ? keepDelay : delaySamples.getNextValue();
        const auto feedback = feedbackGain.getNextValue();
        const auto wet = wetGain.getNextValue();

        for (int channel = 0; channel < numChannels; ++channel)
        {
            auto* samples = block.getChannelPointer ((size_t) channel);
            const auto input = samples[i];
            const auto echo = delayLine.popSample (channel, delay);
            const auto fedBack = dcBlockers[(size_t) channel].process (input + echo * feedback, dcBlockerPole, dcBlockerGain);
            delayLine.pushSample (channel, saturate (fedBack));
            samples[i] = input * (1.0f - wet) + echo * wet;
        }
    }
}

} // namespace engine
