/*
 * Mixes one wave clip into channels 0 and 1 of a buffer. addTo finds the block's samples that lie
 * inside the clip and cuts them into segments that end at each loop wrap. It maps each segment's
 * first edit time to a file position through fileTimeAt and hands it to addSegment. addSegment
 * reads file frames into the scratch buffer, then either copies them straight or resamples them
 * with Catmull-Rom interpolation. hintNextRead tells the source where the next block will read,
 * and gives the loop's frame range when the clip loops.
 */
#include "engine/playback/WaveClipPlayer.h"

#include <cmath>

namespace engine
{

namespace
{
    // Sample positions computed from seconds land a hair off whole numbers; this much is treated as
    // "on" the sample so that a clip placed on a sample starts exactly there.
    constexpr double samplePositionTolerance = 1.0e-6;

    // Block index of the first sample at or after samplePosition, allowing the tolerance. For
    // example, position 100.0000003 with blockStart 96 gives ceil(3.9999993) = 4. The result is
    // clamped to ±1e9 so that the int cast stays in range.
    int firstIndexAtOrAfter (double samplePosition, juce::int64 blockStart) noexcept
    {
        return (int) juce::jlimit<double> (-1.0e9, 1.0e9,
                                           std::ceil (samplePosition - (double) blockStart - samplePositionTolerance));
    }

    // A frame index from a position in frames, kept well inside 64 bits: converting a double
    // beyond that range is undefined.
    juce::int64 frameAt (double position) noexcept
    {
        constexpr double limit = 4.0e18;
        return (juce::int64) juce::jlimit (-limit, limit, std::floor (position));
    }

    // Interpolates between y1 and y2: t = 0 gives y1, and t = 1 works out to y2.
    float catmullRom (float y0, float y1, float y2, float y3, float t) noexcept
    {
        const auto a = -0.5f * y0 + 1.5f * y1 - 1.5f * y2 + 0.5f * y3;
        const auto b = y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3;
        const auto c = -0.5f * y0 + 0.5f * y2;
        return ((a * t + b) * t + c) * t + y1;
    }
}

WaveClipPlayer::WaveClipPlayer (std::shared_ptr<AudioFileSource> s, WaveClipPlacement p)
    : source (std::move (s)), placement (p)
{
}

double WaveClipPlayer::fileTimeAt (double editTime) const noexcept
{
    auto local = editTime - placement.start;

    // Wraps local into [0, loopLength), also for times before the start. With loopLength 2, local
    // 5.5 becomes 1.5 and -0.5 becomes 1.5.
    if (placement.loopLength > 0.0)
        local -= std::floor (local / placement.loopLength) * placement.loopLength;

    return placement.offset + local;
}

bool WaveClipPlayer::addTo (juce::AudioBuffer<float>& dest, int destStart, juce::int64 blockStart, int numSamples,
                            double outputRate, juce::AudioBuffer<float>& scratch) const noexcept
{
    // Clip start and end as block indices, clamped to the block; an empty range adds nothing and
    // counts as complete.
    const auto begin = juce::jmax (0, firstIndexAtOrAfter (placement.start * outputRate, blockStart));
    const auto end = juce::jmin (numSamples, firstIndexAtOrAfter (placement.end * outputRate, blockStart));

    if (begin >= end)
        return true;

    const auto fileRate = source->getSampleRate();
    const auto step = fileRate / outputRate;
    bool allThere = true;

    for (int i = begin; i < end;)
    {
        const auto editTime = (double) (blockStart + i) / outputRate;
        auto segmentEnd = end;

        if (placement.loopLength > 0.0)
        {
            // Ends the segment at the next loop wrap, and at least one sample on so the loop
            // always advances. With start 0, loopLength 1, rate 48000 and blockStart 47900, the
            // wrap falls at index 100, so the next segment starts again from the loop's offset.
            const auto loopsDone = std::floor ((editTime - placement.start) / placement.loopLength);
            const auto nextWrap = placement.start + (loopsDone + 1.0) * placement.loopLength;
            segmentEnd = juce::jlimit (i + 1, end, firstIndexAtOrAfter (nextWrap * outputRate, blockStart));
        }

        // addSegment comes first in the && so that it still runs after an earlier segment came up
        // short.
        allThere = addSegment (dest, destStart + i, segmentEnd - i, fileTimeAt (editTime) * fileRate, step, scratch)
                     && allThere;
        i = segmentEnd;
    }

    return allThere;
}

bool WaveClipPlayer::addSegment (juce::AudioBuffer<float>& dest, int destStart, int numSamples,
                                 double firstFilePosition, double step, juce::AudioBuffer<float>& scratch) const noexcept
{
    jassert (scratch.getNumChannels() >= 2 && scratch.getNumSamples() >= scratchFrames);

    float* const scratchChannels[] = { scratch.getWritePointer (0), scratch.getWritePointer (1) };
    const auto rounded = std::round (firstFilePosition);
    bool allThere = true;

    // A straight copy is used only at equal rates when the position is within tolerance of a whole
    // frame.
    if (step == 1.0 && std::abs (firstFilePosition - rounded) < samplePositionTolerance)
    {
        // Same rate, on the sample: a straight copy.
        for (int done = 0; done < numSamples;)
        {
            const auto count = juce::jmin (numSamples - done, scratchFrames);
            allThere = source->read (scratchChannels, 2, frameAt (rounded) + done, count) && allThere;

            for (int channel = 0; channel < 2; ++channel)
                dest.addFrom (channel, destStart + done, scratchChannels[channel], count);

            done += count;
        }

        return allThere;
    }

    // The outputs per chunk are limited so that the frames they span (plus one before and two
    // after for the interpolation) fit in the scratch buffer.
    const auto maxOutputsPerChunk = juce::jmax (1, (int) ((scratchFrames - 4) / step));

    for (int done = 0; done < numSamples;)
    {
        const auto count = juce::jmin (numSamples - done, maxOutputsPerChunk);
        const auto chunkStart = firstFilePosition + done * step;
        // Reads one frame before the chunk's first position and two after its last, capped at
        // scratchFrames.
        const auto firstFrame = frameAt (chunkStart) - 1;
        const auto lastFrame = frameAt (chunkStart + (count - 1) * step) + 2;
        const auto framesNeeded = (int) juce::jmin<juce::int64> (scratchFrames, lastFrame - firstFrame + 1);

        allThere = source->read (scratchChannels, 2, firstFrame, framesNeeded) && allThere;

        for (int channel = 0; channel < 2; ++channel)
        {
            const auto* in = scratchChannels[channel];
            auto* out = dest.getWritePointer (channel, destStart + done);

            for (int j = 0; j < count; ++j)
            {
                const auto position = chunkStart + j * step - (double) firstFrame;
                // Keeps index - 1 through index + 2 inside the frames read; the fraction is then
                // measured from the clamped index.
                const auto index = juce::jlimit (1, framesNeeded - 3, (int) position);
                const auto fraction = (float) (position - index);
                out[j] += catmullRom (in[index - 1], in[index], in[index + 1], in[index + 2], fraction);
            }
        }

        done += count;
    }

    return allThere;
}

void WaveClipPlayer::hintNextRead (juce::int64 nextEditSample, double outputRate) const noexcept
{
    const auto fileRate = source->getSampleRate();
    // Before the clip starts, the hint points at the clip's first frame.
    const auto editTime = juce::jmax (placement.start, (double) nextEditSample / outputRate);
    const auto nextFrame = frameAt (fileTimeAt (editTime) * fileRate);

    if (placement.loopLength > 0.0)
    {
        const auto loopStart = frameAt (placement.offset * fileRate);
        const auto loopEnd = frameAt (std::ceil ((placement.offset + placement.loopLength) * fileRate)) + 3;
        source->setReadHint (nextFrame, loopStart, loopEnd);
    }
    else
    {
        // Zero bounds give the source no loop range for a clip that does not loop.
        source->setReadHint (nextFrame, 0, 0);
    }
}

} // namespace engine
