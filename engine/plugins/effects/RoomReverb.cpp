#include "engine/plugins/effects/RoomReverb.h"
#include "engine/util/Float4.h"

#include <cstring>
#include <type_traits>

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

    settings.steady = ! damping.isSmoothing() && ! feedback.isSmoothing();
    fill (damping, settings.damp);
    fill (feedback, settings.loop);
    fill (dryGain, settings.dry);
    fill (wetGain1, settings.wet1);

    if (stereo)
        fill (wetGain2, settings.wet2);     // mono has no cross-feed, and leaves it where it is
}

namespace
{
    using float4::Vector;
    using float4::load;
    using float4::store;
    using float4::transpose;
    constexpr int vectorLanes = float4::lanes;
}

template <int numBanks>
void RoomReverb::processCombs (std::array<Comb, numCombs>* const* banks, const float* input,
                               const ChunkSettings& settings, float* const* outputs, int numSamples) noexcept
{
    // Each comb's loop is a chain from one sample to the next: the combs of every channel run side
    // by side, four to a vector, so their chains overlap. A run ends where any line wraps, so within
    // it each line is read and written as one contiguous stretch, four samples at a time: those are
    // turned into one vector per sample (a comb a lane), and back for writing. A comb's line is
    // longer than any run, so every sample read in a run was written before it.
    constexpr int vectorsPerBank = numCombs / vectorLanes;
    constexpr int numLines = numBanks * numCombs;
    std::array<float*, (size_t) numLines> lines {};
    const auto steadyDamp = settings.damp[0], steadyDamp1 = 1.0f - settings.damp[0], steadyLoop = settings.loop[0];
    Vector damped[numBanks * vectorsPerBank] {};

    for (int j = 0; j < numLines; ++j)
        damped[j / vectorLanes][j % vectorLanes] = (*banks[j / numCombs])[(size_t) (j % numCombs)].damped;

    for (int start = 0; start < numSamples;)
    {
        auto run = numSamples - start;

        for (int j = 0; j < numLines; ++j)
        {
            auto& comb = (*banks[j / numCombs])[(size_t) (j % numCombs)];
            run = juce::jmin (run, comb.line.samplesBeforeWrap());
            lines[(size_t) j] = comb.line.current();
        }

        int i = 0;

        // Settings that do not glide in this chunk are one value, not one a sample.
        auto vectorRuns = [&] (auto steady)
        {
            for (; i + vectorLanes <= run; i += vectorLanes)
            {
                const auto s = start + i;
                const auto in = load (input + s);
                Vector damp {}, loop {};

                if constexpr (! decltype (steady)::value)
                {
                    damp = load (settings.damp + s);
                    loop = load (settings.loop + s);
                }

                for (int bank = 0; bank < numBanks; ++bank)
                {
                    auto* bankLines = lines.data() + bank * numCombs;
                    auto* bankDamped = damped + bank * vectorsPerBank;
                    Vector rows[vectorsPerBank][vectorLanes];

                    // Each sample's sum over the combs in their order, as the one-sample form adds them.
                    auto sum = Vector {};

                    for (int v = 0; v < vectorsPerBank; ++v)
                    {
                        for (int r = 0; r < vectorLanes; ++r)
                        {
                            rows[v][r] = load (bankLines[v * vectorLanes + r] + i);
                            sum += rows[v][r];
                        }

                        transpose (rows[v][0], rows[v][1], rows[v][2], rows[v][3]);
                    }

                    store (outputs[bank] + s, sum);

                    for (int t = 0; t < vectorLanes; ++t)
                    {
                        const auto dampT = decltype (steady)::value ? steadyDamp : damp[t];
                        const auto damp1 = decltype (steady)::value ? steadyDamp1 : 1.0f - damp[t];
                        const auto loopT = decltype (steady)::value ? steadyLoop : loop[t];

                        for (int v = 0; v < vectorsPerBank; ++v)
                        {
                            bankDamped[v] = rows[v][t] * damp1 + bankDamped[v] * dampT;
                            rows[v][t] = in[t] + bankDamped[v] * loopT;     // now what is written back
                        }
                    }

                    for (int v = 0; v < vectorsPerBank; ++v)
                    {
                        transpose (rows[v][0], rows[v][1], rows[v][2], rows[v][3]);

                        for (int r = 0; r < vectorLanes; ++r)
                            store (bankLines[v * vectorLanes + r] + i, rows[v][r]);
                    }
                }
            }
        };

        if (settings.steady)
            vectorRuns (std::true_type());
        else
            vectorRuns (std::false_type());

        for (; i < run; ++i)
        {
            const auto s = start + i;
            const auto in = input[s], damp = settings.damp[s], loop = settings.loop[s];

            for (int bank = 0; bank < numBanks; ++bank)
            {
                auto sum = 0.0f;

                for (int j = bank * numCombs; j < (bank + 1) * numCombs; ++j)
                {
                    auto& d = damped[j / vectorLanes][j % vectorLanes];
                    const auto delayed = lines[(size_t) j][i];
                    d = delayed * (1.0f - damp) + d * damp;
                    lines[(size_t) j][i] = in + d * loop;
                    sum += delayed;
                }

                outputs[bank][s] = sum;
            }
        }

        for (int j = 0; j < numLines; ++j)
            (*banks[j / numCombs])[(size_t) (j % numCombs)].line.advance (run);

        start += run;
    }

    for (int j = 0; j < numLines; ++j)
        (*banks[j / numCombs])[(size_t) (j % numCombs)].damped = damped[j / vectorLanes][j % vectorLanes];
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

        std::array<Comb, numCombs>* banks[] = { &combs[0], &combs[1] };
        float* outputs[] = { outLeft, outRight };
        processCombs<2> (banks, input, settings, outputs, n);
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

        std::array<Comb, numCombs>* banks[] = { &combs[0] };
        float* outputs[] = { output };
        processCombs<1> (banks, input, settings, outputs, n);
        processAllPasses (allPasses[0], output, n);

        for (int i = 0; i < n; ++i)
            io[i] = output[i] * settings.wet1[i] + io[i] * settings.dry[i];
    }
}

} // namespace engine
