#include "engine/plugins/effects/RoomReverb.h"

namespace engine
{

namespace
{
    // Line lengths in samples at 44.1 kHz (scaled to the rate), and the right channel's extra.
    constexpr std::array<int, 8> combTunings { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 };
    constexpr std::array<int, 4> allPassTunings { 556, 441, 341, 225 };
    constexpr int stereoSpread = 23;
    constexpr double tuningRate = 44100.0;

    // How the 0..1 settings map onto the tanks.
    constexpr float wetScale = 3.0f, dryScale = 2.0f;
    constexpr float roomScale = 0.28f, roomOffset = 0.7f, dampScale = 0.4f;
    constexpr float fixedInputGain = 0.015f;
    constexpr float freezeThreshold = 0.5f;

    // Level changes glide over this time, so no setting ever clicks.
    constexpr double smoothingSeconds = 0.01;

    int scaledLength (int tuning, double sampleRate)
    {
        return juce::jmax (1, (int) ((juce::int64) sampleRate * tuning / (juce::int64) tuningRate));
    }
}

void RoomReverb::Line::setLength (int length)
{
    samples.assign ((size_t) juce::jmax (1, length), 0.0f);
    index = 0;
}

void RoomReverb::Line::clear() noexcept
{
    std::fill (samples.begin(), samples.end(), 0.0f);
    index = 0;
}

void RoomReverb::setParameters (const Parameters& newParameters) noexcept
{
    parameters = newParameters;
    applyParameters();
}

void RoomReverb::applyParameters() noexcept
{
    const auto wet = parameters.wetLevel * wetScale;
    dryGain.setTargetValue (parameters.dryLevel * dryScale);
    wetGain1.setTargetValue (0.5f * wet * (1.0f + parameters.width));
    wetGain2.setTargetValue (0.5f * wet * (1.0f - parameters.width));

    // Frozen: nothing new comes in and the tanks neither lose nor damp what they hold.
    const auto frozen = parameters.freezeMode >= freezeThreshold;
    inputGain = frozen ? 0.0f : fixedInputGain;
    damping.setTargetValue (frozen ? 0.0f : parameters.damping * dampScale);
    feedback.setTargetValue (frozen ? 1.0f : parameters.roomSize * roomScale + roomOffset);
}

void RoomReverb::prepare (const juce::dsp::ProcessSpec& processSpec)
{
    const auto sampleRate = processSpec.sampleRate > 0.0 ? processSpec.sampleRate : tuningRate;

    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto spread = channel == 0 ? 0 : stereoSpread;

        for (size_t i = 0; i < combTunings.size(); ++i)
            combs[(size_t) channel][i].line.setLength (scaledLength (combTunings[i] + spread, sampleRate));

        for (size_t i = 0; i < allPassTunings.size(); ++i)
            allPasses[(size_t) channel][i].line.setLength (scaledLength (allPassTunings[i] + spread, sampleRate));
    }

    for (auto* smoothed : { &damping, &feedback, &dryGain, &wetGain1, &wetGain2 })
        smoothed->reset (sampleRate, smoothingSeconds);     // also jumps each to its target

    reset();
}

void RoomReverb::reset() noexcept
{
    for (auto& channel : combs)
    {
        for (auto& comb : channel)
        {
            comb.line.clear();
            comb.damped = 0.0f;
        }
    }

    for (auto& channel : allPasses)
        for (auto& allPass : channel)
            allPass.line.clear();
}

void RoomReverb::process (juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto numSamples = (int) block.getNumSamples();

    if (block.getNumChannels() >= 2)
        processStereo (block.getChannelPointer (0), block.getChannelPointer (1), numSamples);
    else if (block.getNumChannels() == 1)
        processMono (block.getChannelPointer (0), numSamples);
}

void RoomReverb::processStereo (float* left, float* right, int numSamples) noexcept
{
    auto& leftCombs = combs[0];
    auto& rightCombs = combs[1];
    auto& leftAllPasses = allPasses[0];
    auto& rightAllPasses = allPasses[1];

    for (int i = 0; i < numSamples; ++i)
    {
        const auto input = (left[i] + right[i]) * inputGain;
        const auto damp = damping.getNextValue();
        const auto loop = feedback.getNextValue();
        float outLeft = 0.0f, outRight = 0.0f;

        for (int j = 0; j < numCombs; ++j)
        {
            outLeft += leftCombs[(size_t) j].process (input, damp, loop);
            outRight += rightCombs[(size_t) j].process (input, damp, loop);
        }

        for (int j = 0; j < numAllPasses; ++j)
        {
            outLeft = leftAllPasses[(size_t) j].process (outLeft);
            outRight = rightAllPasses[(size_t) j].process (outRight);
        }

        const auto dry = dryGain.getNextValue();
        const auto wet1 = wetGain1.getNextValue();
        const auto wet2 = wetGain2.getNextValue();

        left[i] = outLeft * wet1 + outRight * wet2 + left[i] * dry;
        right[i] = outRight * wet1 + outLeft * wet2 + right[i] * dry;
    }
}

void RoomReverb::processMono (float* samples, int numSamples) noexcept
{
    auto& monoCombs = combs[0];
    auto& monoAllPasses = allPasses[0];

    for (int i = 0; i < numSamples; ++i)
    {
        const auto input = samples[i] * inputGain;
        const auto damp = damping.getNextValue();
        const auto loop = feedback.getNextValue();
        float output = 0.0f;

        for (auto& comb : monoCombs)
            output += comb.process (input, damp, loop);

        for (auto& allPass : monoAllPasses)
            output = allPass.process (output);

        const auto dry = dryGain.getNextValue();
        const auto wet1 = wetGain1.getNextValue();
        samples[i] = output * wet1 + samples[i] * dry;
    }
}

} // namespace engine
