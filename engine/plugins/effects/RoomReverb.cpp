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

    if (combs[0][0].line.samples.empty())
        return;     // not prepared: no lines to run through

    if (block.getNumChannels() >= 2)
        processStereo (block.getChannelPointer (0), block.getChannelPointer (1), numSamples);
    else if (block.getNumChannels() == 1)
        processMono (block.getChannelPointer (0), numSamples);
}

void RoomReverb::fillSettings (ChunkSettings& settings, int numSamples, bool stereo) noexcept
{
    auto fill = [numSamples] (juce::SmoothedValue<float>& value, float* destination)
    {
        if (! value.isSmoothing())
            std::fill (destination, destination + numSamples, value.getTargetValue());
        else
            for (int i = 0; i < numSamples; ++i)
                destination[i] = value.getNextValue();
    };

    fill (damping, settings.damp);
    fill (feedback, settings.loop);
    fill (dryGain, settings.dry);
    fill (wetGain1, settings.wet1);

    if (stereo)
        fill (wetGain2, settings.wet2);     // mono has no cross-feed, and leaves it where it is
}

void RoomReverb::processCombs (std::array<Comb, numCombs>& channelCombs, const float* input, const ChunkSettings& settings,
                               float* output, int numSamples) noexcept
{
    // Each comb's loop is a chain from one sample to the next: running the eight side by side
    // lets their chains overlap. A run ends where any line wraps, so within it each line is
    // read and written as one contiguous stretch.
    std::array<float, numCombs> damped;

    for (size_t j = 0; j < numCombs; ++j)
        damped[j] = channelCombs[j].damped;

    for (int start = 0; start < numSamples;)
    {
        auto run = numSamples - start;
        std::array<float*, numCombs> lines;

        for (size_t j = 0; j < numCombs; ++j)
        {
            run = juce::jmin (run, channelCombs[j].line.samplesBeforeWrap());
            lines[j] = channelCombs[j].line.current();
        }

        for (int i = 0; i < run; ++i)
        {
            const auto s = start + i;
            const auto in = input[s], damp = settings.damp[s], loop = settings.loop[s];
            auto sum = 0.0f;

            for (size_t j = 0; j < numCombs; ++j)
            {
                const auto delayed = lines[j][i];
                damped[j] = delayed * (1.0f - damp) + damped[j] * damp;
                lines[j][i] = in + damped[j] * loop;
                sum += delayed;
            }

            output[s] = sum;
        }

        for (auto& comb : channelCombs)
            comb.line.advance (run);

        start += run;
    }

    for (size_t j = 0; j < numCombs; ++j)
        channelCombs[j].damped = damped[j];
}

void RoomReverb::processAllPasses (std::array<AllPass, numAllPasses>& channelAllPasses, float* samples, int numSamples) noexcept
{
    // An all-pass has no loop shorter than its line: over a run that does not wrap, every read
    // is of a sample written before the run, so one all-pass at a time takes a whole run.
    for (auto& allPass : channelAllPasses)
    {
        for (int start = 0; start < numSamples;)
        {
            const auto run = juce::jmin (numSamples - start, allPass.line.samplesBeforeWrap());
            auto* line = allPass.line.current();
            auto* io = samples + start;

            for (int i = 0; i < run; ++i)
            {
                const auto buffered = line[i];
                const auto in = io[i];
                line[i] = in + buffered * allPassFeedback;
                io[i] = buffered - in;
            }

            allPass.line.advance (run);
            start += run;
        }
    }
}

void RoomReverb::processStereo (float* left, float* right, int numSamples) noexcept
{
    ChunkSettings settings;
    float input[maxChunk], outLeft[maxChunk], outRight[maxChunk];

    for (int done = 0; done < numSamples; done += maxChunk)
    {
        const auto n = juce::jmin (maxChunk, numSamples - done);
        auto* l = left + done;
        auto* r = right + done;
        fillSettings (settings, n, true);

        for (int i = 0; i < n; ++i)
            input[i] = (l[i] + r[i]) * inputGain;

        processCombs (combs[0], input, settings, outLeft, n);
        processCombs (combs[1], input, settings, outRight, n);
        processAllPasses (allPasses[0], outLeft, n);
        processAllPasses (allPasses[1], outRight, n);

        for (int i = 0; i < n; ++i)
        {
            const auto dryLeft = l[i], dryRight = r[i];
            l[i] = outLeft[i] * settings.wet1[i] + outRight[i] * settings.wet2[i] + dryLeft * settings.dry[i];
            r[i] = outRight[i] * settings.wet1[i] + outLeft[i] * settings.wet2[i] + dryRight * settings.dry[i];
        }
    }
}

void RoomReverb::processMono (float* samples, int numSamples) noexcept
{
    ChunkSettings settings;
    float input[maxChunk], output[maxChunk];

    for (int done = 0; done < numSamples; done += maxChunk)
    {
        const auto n = juce::jmin (maxChunk, numSamples - done);
        auto* io = samples + done;
        fillSettings (settings, n, false);

        for (int i = 0; i < n; ++i)
            input[i] = io[i] * inputGain;

        processCombs (combs[0], input, settings, output, n);
        processAllPasses (allPasses[0], output, n);

        for (int i = 0; i < n; ++i)
            io[i] = output[i] * settings.wet1[i] + io[i] * settings.dry[i];
    }
}

} // namespace engine
