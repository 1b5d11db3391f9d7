#include "engine/plugins/effects/StereoPhaser.h"

#include <cmath>

namespace engine
{

namespace
{
    // The LFO swings this part of the log scale either side of the centre at a depth of 1.
    constexpr float swingPerDepth = 0.5f;
}

void StereoPhaser::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    logScaleTop = (float) juce::jmin ((double) highestCornerHz, highestCornerAsFractionOfRate * sampleRate);

    setRate (rateHz);
    setSweep (centreHz, sweepDepth);
    feedback.reset (sampleRate, glideSeconds);
    wet.reset (sampleRate, glideSeconds);
    reset();
}

void StereoPhaser::reset() noexcept
{
    for (auto& channel : stageState)
        channel.fill (0.0f);

    fedBack.fill (0.0f);
    lfoPhase = 0.0;
    coefficientAtIntervalStart = coefficientAt (lfoPhase);
    feedback.setCurrentAndTargetValue (feedback.getTargetValue());
    wet.setCurrentAndTargetValue (wet.getTargetValue());
}

void StereoPhaser::setRate (float hz) noexcept
{
    rateHz = hz;
    lfoPhaseIncrement = juce::MathConstants<double>::twoPi * (double) hz / sampleRate;
}

void StereoPhaser::setSweep (float newCentreHz, float depth) noexcept
{
    centreHz = newCentreHz;
    sweepDepth = juce::jlimit (0.0f, 1.0f, depth);

    const auto centre = juce::jlimit (lowestCornerHz, logScaleTop, centreHz);
    centreOnLogScale = std::log (centre / lowestCornerHz) / std::log (logScaleTop / lowestCornerHz);
    lfoSwing = sweepDepth * swingPerDepth;
}

void StereoPhaser::setFeedback (float newFeedback) noexcept
{
    feedback.setTargetValue (newFeedback);
}

void StereoPhaser::setMix (float newMix) noexcept
{
    wet.setTargetValue (juce::jlimit (0.0f, 1.0f, newMix));
}

float StereoPhaser::coefficientAt (double phase) const noexcept
{
    // The LFO starts at the centre and falls first, as the sine of (phase - pi) does.
    const auto lfo = -std::sin (phase);
    const auto onLogScale = juce::jlimit (0.0, 1.0, (double) centreOnLogScale + (double) lfoSwing * lfo);
    const auto cornerHz = lowestCornerHz * std::pow ((double) logScaleTop / lowestCornerHz, onLogScale);

    // A trapezoidal first-order all-pass of prewarped corner g: y = a x + (1 - a) s,
    // s' = x + a (x - s), with a = (g - 1) / (g + 1).
    const auto g = std::tan (juce::MathConstants<double>::pi * cornerHz / sampleRate);
    return (float) ((g - 1.0) / (g + 1.0));
}

void StereoPhaser::process (juce::dsp::AudioBlock<float> block) noexcept
{
    const auto numChannels = juce::jmin ((int) block.getNumChannels(), maxChannels);
    const auto numSamples = (int) block.getNumSamples();

    if (numChannels <= 0)
        return;

    for (int start = 0; start < numSamples; start += controlInterval)
    {
        const auto count = juce::jmin (controlInterval, numSamples - start);

        auto nextPhase = lfoPhase + lfoPhaseIncrement * count;

        while (nextPhase >= juce::MathConstants<double>::twoPi)
            nextPhase -= juce::MathConstants<double>::twoPi;

        const auto coefficientEnd = coefficientAt (nextPhase);
        const auto coefficientStep = (coefficientEnd - coefficientAtIntervalStart) / (float) count;

        std::array<float*, maxChannels> channels {};

        for (int channel = 0; channel < numChannels; ++channel)
            channels[(size_t) channel] = block.getChannelPointer ((size_t) channel) + start;

        if (numChannels == 2)
            processInterval<2> (channels.data(), count, coefficientAtIntervalStart, coefficientStep);
        else
            processInterval<1> (channels.data(), count, coefficientAtIntervalStart, coefficientStep);

        coefficientAtIntervalStart = coefficientEnd;
        lfoPhase = nextPhase;
    }
}

template <int numChannels>
void StereoPhaser::processInterval (float* const* channels, int numSamples, float coefficientStart, float coefficientStep) noexcept
{
    // Both channels side by side in one vector (the other lanes idle), so that every operation
    // serves the two at once; the stages' memory then fits in registers.
    using ChannelPair = float __attribute__ ((vector_size (4 * sizeof (float))));

    // Each sample takes the glides' values one step on, as a per-sample glide would.
    const auto steps = (float) numSamples;
    const auto feedbackStart = feedback.getCurrentValue();
    const auto feedbackStep = (feedback.skip (numSamples) - feedbackStart) / steps;
    const auto wetStart = wet.getCurrentValue();
    const auto wetStep = (wet.skip (numSamples) - wetStart) / steps;

    const auto laneOf = [] (const auto& perChannel, size_t index)
    {
        return ChannelPair { perChannel[0][index], perChannel[1][index], 0.0f, 0.0f };
    };

    std::array<ChannelPair, numStages> state;

    for (size_t stage = 0; stage < (size_t) numStages; ++stage)
        state[stage] = laneOf (stageState, stage);

    auto back = ChannelPair { fedBack[0], fedBack[1], 0.0f, 0.0f };
    auto* left = channels[0];
    auto* right = channels[numChannels - 1];

    for (int i = 0; i < numSamples; ++i)
    {
        const auto a = coefficientStart + coefficientStep * (float) i;
        const auto b = 1.0f - a;
        const auto aa = a * a, ab = a * b;
        const auto feedbackGain = feedbackStart + feedbackStep * (float) (i + 1);
        const auto wetGain = wetStart + wetStep * (float) (i + 1);

        const auto dry = ChannelPair { left[i], numChannels > 1 ? right[i] : 0.0f, 0.0f, 0.0f };
        auto x = dry - back;

        // Two stages at a time: the second's output straight from the pair's input,
        // a (a x + b s1) + b s2, so the signal's path through the chain (which the feedback
        // makes the next sample wait for) is half as long. The first's output is needed only
        // for the second's memory.
        for (size_t stage = 0; stage < (size_t) numStages; stage += 2)
        {
            auto& s1 = state[stage];
            auto& s2 = state[stage + 1];
            const auto first = a * x + b * s1;
            const auto second = aa * x + (ab * s1 + b * s2);
            s1 = x + a * (x - s1);
            s2 = first + a * (first - s2);
            x = second;
        }

        back = x * feedbackGain;

        // At a mix of 0 this is the dry sample exactly.
        const auto out = dry * (1.0f - wetGain) + x * wetGain;
        left[i] = out[0];

        if constexpr (numChannels > 1)
            right[i] = out[1];
    }

    for (size_t stage = 0; stage < (size_t) numStages; ++stage)
        for (size_t channel = 0; channel < (size_t) maxChannels; ++channel)
            stageState[channel][stage] = state[stage][channel];

    fedBack = { back[0], back[1] };
}

} // namespace engine
