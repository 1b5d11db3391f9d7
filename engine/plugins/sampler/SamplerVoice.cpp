/*
 * Plays one sampler note: start() counts the voice into its SamplerSoundSet and works out the
 * pitch ratio and balance gains, and render() mixes the sound into the output. render() reads the
 * sound's SampleBuffer at a coarser level when the ratio is high, interpolating with a kernel
 * stretched to the step. It applies the ADSR and any short fade, then calls stop() once the
 * sample, the envelope or the fade is over. stop() uncounts the voice so the set can be freed.
 * prepare() sets the output rate that the envelope and the ratio depend on.
 */
#include "engine/plugins/sampler/SamplerVoice.h"

#include <cmath>

namespace engine
{

namespace
{
    // Pitch ratios past these are clamped: below, the sample would crawl for hours; above, every
    // level of it is filtered away anyway.
    constexpr double minPitchRatio = 1.0 / 1024.0;
    constexpr double maxPitchRatio = (double) (1 << SampleBuffer::numLevels);

    constexpr int semitonesPerOctave = 12;

    // Reads the sample at `position` (frames of one level) with the kernel stretched by
    // `stretch`, for each output frame, stepping `step`; returns the position after the last
    // frame. Stops early (returning a position at or past `end`) when the sample runs out.
    template <bool stereo>
    double readFrames (const float* sourceLeft, const float* sourceRight, double position, double step, double end,
                       float stretch, juce::ADSR& envelope, int& fadeLeft, int fadeTotal,
                       float leftGain, float rightGain, float* left, float* right, int numSamples,
                       int& framesDone, float& lastEnvelope, bool& fadeFinished) noexcept
    {
        // Each source frame further from the position moves the table index by resolution /
        // stretch, so a larger stretch spreads the kernel over more frames.
        const auto& kernel = InterpolationKernel::get();
        const auto reach = InterpolationKernel::reachFor (stretch);
        const auto tableStep = (float) InterpolationKernel::resolution / stretch;

        int i = 0;

        for (; i < numSamples && position < end; ++i)
        {
            auto level = envelope.getNextSample();

            // The fade scales the envelope by fadeLeft / fadeTotal: with a total of 132, the
            // frames run from 132/132 down to 1/132. The frame that would reach 0 is not written
            // and ends the voice.
            if (fadeLeft >= 0)
            {
                level *= (float) fadeLeft / (float) fadeTotal;

                if (--fadeLeft < 0)
                {
                    lastEnvelope = 0.0f;
                    fadeFinished = true;
                    break;
                }
            }

            lastEnvelope = level;

            const auto centre = (int) position;
            const auto frac = (float) (position - centre);
            float weights = 0.0f, sumLeft = 0.0f, sumRight = 0.0f;

            // Frames at and before the position...
            auto t = frac * tableStep;

            // Table positions start at the distance frac and then grow by one frame's step.
            for (int k = 0; k < reach; ++k, t += tableStep)
            {
                const auto w = kernel.at (t);
                weights += w;
                sumLeft += w * sourceLeft[centre - k];

                if constexpr (stereo)
                    sumRight += w * sourceRight[centre - k];
            }

            // ...and after it.
            t = (1.0f - frac) * tableStep;

            for (int k = 0; k < reach; ++k, t += tableStep)
            {
                const auto w = kernel.at (t);
                weights += w;
                sumLeft += w * sourceLeft[centre + 1 + k];

                if constexpr (stereo)
                    sumRight += w * sourceRight[centre + 1 + k];
            }

            // Dividing by the weights' sum keeps the gain exact whatever the stretch and phase.
            const auto scale = level / weights;

            if constexpr (stereo)
            {
                left[i] += sumLeft * scale * leftGain;
                right[i] += sumRight * scale * rightGain;
            }
            else
            {
                left[i] += sumLeft * scale * leftGain;
                // A mono sound feeds its one channel to both sides.
                right[i] += sumLeft * scale * rightGain;
            }

            position += step;
        }

        framesDone = i;
        return position;
    }
}

void SamplerVoice::prepare (double outputSampleRate) noexcept
{
    stop();
    // A rate of zero or below would break the ratio and the envelope, so 44100 stands in.
    outputRate = outputSampleRate > 0.0 ? outputSampleRate : 44100.0;
    adsr.setSampleRate (outputRate);
}

void SamplerVoice::start (const SamplerSoundSet& soundSet, const SamplerSound& soundToPlay, int channel, int note,
                          int velocity, const juce::ADSR::Parameters& envelope, juce::uint64 order) noexcept
{
    // A reused voice first uncounts the set it held before counting into the new one.
    stop();

    set = &soundSet;
    sound = &soundToPlay;
    set->voicesUsing.fetch_add (1);

    midiChannel = channel;
    midiNote = note;
    startOrder = order;
    released = false;
    fadeSamplesLeft = -1;
    position = 0.0;

    const auto semitones = (double) (note - soundToPlay.rootNote);
    // The sound's buffer must not be null. Note 72 on root 60 gives 2^(12/12) = 2; with a 48000 Hz
    // sample at 44100 Hz out, the ratio is about 2.177 source frames per output frame.
    baseRatio = std::pow (2.0, semitones / semitonesPerOctave) * soundToPlay.buffer->getSampleRate() / outputRate;

    // Balance: centre leaves both sides as they are; turning towards one side lowers the other.
    const auto velocityGain = (float) juce::jlimit (0, 127, velocity) / 127.0f;
    const auto pan = juce::jlimit (-1.0f, 1.0f, soundToPlay.pan);
    // A pan of 0.5 leaves right at full gain and halves left.
    leftGain = velocityGain * soundToPlay.gain * (pan > 0.0f ? 1.0f - pan : 1.0f);
    rightGain = velocityGain * soundToPlay.gain * (pan < 0.0f ? 1.0f + pan : 1.0f);

    adsr.setParameters (envelope);
    adsr.reset();
    adsr.noteOn();
}

void SamplerVoice::release() noexcept
{
    // A repeated note-off does not restart the release.
    if (isActive() && ! released)
    {
        released = true;
        adsr.noteOff();
    }
}

void SamplerVoice::fadeOut() noexcept
{
    // A second call leaves a running fade alone. Setting released keeps render()'s silent-sustain
    // test from ending the note early.
    if (isActive() && fadeSamplesLeft < 0)
    {
        released = true;
        // 0.003 s at 44100 Hz gives 132 samples; the minimum of 1 keeps the fade's divisor
        // nonzero.
        fadeSamplesTotal = juce::jmax (1, (int) std::lround (fadeOutSeconds * outputRate));
        fadeSamplesLeft = fadeSamplesTotal;
    }
}

void SamplerVoice::stop() noexcept
{
    if (set != nullptr)
        set->voicesUsing.fetch_sub (1);

    set = nullptr;
    sound = nullptr;
    midiNote = -1;
    fadeSamplesLeft = -1;
    adsr.reset();
}

void SamplerVoice::setEnvelope (const juce::ADSR::Parameters& envelope) noexcept
{
    adsr.setParameters (envelope);
}

void SamplerVoice::render (float* left, float* right, int numSamples, double pitchFactor) noexcept
{
    if (! isActive() || numSamples <= 0)
        return;

    const auto& buffer = *sound->buffer;
    auto ratio = baseRatio * pitchFactor;
    // A non-finite ratio plays at 1.0 rather than reaching the clamp.
    ratio = std::isfinite (ratio) ? juce::jlimit (minPitchRatio, maxPitchRatio, ratio) : 1.0;

    // The coarsest level needed to keep the kernel's stretch within bounds.
    int level = 0;
    double levelScale = 1.0;

    // Each level halves the frames, so the step halves per level. A ratio of 5 against a
    // maxStretch of 2 ends at level 2, scale 4, step 1.25.
    while (level < SampleBuffer::numLevels - 1 && ratio / levelScale > InterpolationKernel::maxStretch)
    {
        ++level;
        levelScale *= 2.0;
    }

    const auto step = ratio / levelScale;
    // Below a step of 1 the kernel keeps its unstretched width.
    const auto stretch = (float) juce::jlimit (1.0, (double) InterpolationKernel::maxStretch, step);
    const auto end = (double) buffer.getLevelLength (level);
    const auto* sourceLeft = buffer.getLevelChannel (level, 0);
    const auto* sourceRight = buffer.getLevelChannel (level, 1);

    int framesDone = 0;
    float lastEnvelope = 1.0f;
    bool fadeFinished = false;
    // position is kept in level-0 frames, so the place survives a change of level between blocks.
    double levelPosition = position / levelScale;

    if (buffer.getNumChannels() > 1)
        levelPosition = readFrames<true> (sourceLeft, sourceRight, levelPosition, step, end, stretch, adsr,
                                          fadeSamplesLeft, fadeSamplesTotal, leftGain, rightGain,
                                          left, right, numSamples, framesDone, lastEnvelope, fadeFinished);
    else
        levelPosition = readFrames<false> (sourceLeft, sourceLeft, levelPosition, step, end, stretch, adsr,
                                           fadeSamplesLeft, fadeSamplesTotal, leftGain, rightGain,
                                           left, right, numSamples, framesDone, lastEnvelope, fadeFinished);

    position = levelPosition * levelScale;

    const bool sampleOver = levelPosition >= end;
    const bool envelopeOver = ! adsr.isActive();

    // A sustain of zero holds silence for ever: the note is over once the decay reached it.
    const bool silentSustain = ! released && adsr.getParameters().sustain <= 0.0f && lastEnvelope <= 0.0f;

    if (sampleOver || fadeFinished || envelopeOver || silentSustain)
        stop();
}

} // namespace engine
