#include "engine/plugins/sampler/SampleBuffer.h"

#include <cmath>
#include <limits>
#include <new>

namespace engine
{

namespace
{
    // The filter that makes each level from the one above: a Kaiser-windowed sinc, linear phase,
    // passing up to 0.2 and stopping from 0.25 of the upper level's rate (about 100 dB down), so
    // nothing folds back into the new level's band when every other frame is dropped.
    constexpr int decimationHalfLength = 63;
    constexpr int decimationTaps = 2 * decimationHalfLength + 1;
    constexpr double decimationCutoff = 0.225;    // cycles per frame of the upper level
    constexpr double decimationKaiserBeta = 10.0;

    double besselI0 (double x)
    {
        // Power series; converges quickly for the arguments a Kaiser window uses.
        double sum = 1.0, term = 1.0;

        for (int k = 1; k < 64; ++k)
        {
            term *= (x / (2.0 * k)) * (x / (2.0 * k));
            sum += term;

            if (term < sum * 1.0e-12)
                break;
        }

        return sum;
    }

    const std::array<float, decimationTaps>& getDecimationFilter()
    {
        static const auto filter = []
        {
            std::array<float, decimationTaps> taps {};
            double sum = 0.0;
            std::array<double, decimationTaps> exact {};

            for (int i = 0; i < decimationTaps; ++i)
            {
                const double n = i - decimationHalfLength;
                const double x = 2.0 * decimationCutoff * n;
                const double sinc = n == 0 ? 1.0 : std::sin (juce::MathConstants<double>::pi * x) / (juce::MathConstants<double>::pi * x);
                const double ratio = n / decimationHalfLength;
                const double window = besselI0 (decimationKaiserBeta * std::sqrt (juce::jmax (0.0, 1.0 - ratio * ratio)))
                                    / besselI0 (decimationKaiserBeta);
                exact[(size_t) i] = sinc * window;
                sum += exact[(size_t) i];
            }

            // Unity gain at DC.
            for (int i = 0; i < decimationTaps; ++i)
                taps[(size_t) i] = (float) (exact[(size_t) i] / sum);

            return taps;
        }();

        return filter;
    }

    // Frames asked of a reader at a time; a decoder that reaches the end of its file is noticed
    // after at most this many frames of silence. Chunks hold a whole number of reads.
    constexpr int framesPerRead = 4096;
    constexpr int framesPerChunk = 16 * framesPerRead;

    std::function<void (juce::int64)>& getDecodeObserver()
    {
        static std::function<void (juce::int64)> observer;
        return observer;
    }

    // A file may carry NaN or infinity; neither may reach a voice.
    void copyFinite (const float* source, float* dest, int numFrames) noexcept
    {
        for (int i = 0; i < numFrames; ++i)
            dest[i] = std::isfinite (source[i]) ? source[i] : 0.0f;
    }

    // Every other frame of the low-passed input: out[k] = sum h[j] * in[2k + j - M].
    void decimate (const float* input, int inputLength, float* output, int outputLength)
    {
        const auto& h = getDecimationFilter();

        if (inputLength <= 0)
            return;

        // Zeros on both sides so the filter never reads past the ends.
        const auto inputSize = (size_t) inputLength;
        std::vector<float> padded (inputSize + 2 * decimationHalfLength + 2, 0.0f);

        for (size_t i = 0; i < inputSize; ++i)
            padded[i + decimationHalfLength] = input[i];

        for (int k = 0; k < outputLength; ++k)
        {
            const float* x = padded.data() + 2 * k;   // padded[2k] is in[2k - M]
            float sum = 0.0f;

            for (int j = 0; j < decimationTaps; ++j)
                sum += h[(size_t) j] * x[j];

            output[k] = sum;
        }
    }
}

//==============================================================================
SampleBuffer::LoadResult SampleBuffer::load (juce::AudioFormatManager& formats, const juce::File& file,
                                             double startSeconds, double lengthSeconds)
{
    auto opened = AudioFileFormatManager::openAudioFile (formats, file);

    if (opened.reader == nullptr)
        return { nullptr, opened.error, opened.notAudio };

    return load (opened, startSeconds, lengthSeconds);
}

SampleBuffer::LoadResult SampleBuffer::load (OpenedAudioFile& opened, double startSeconds, double lengthSeconds)
{
    const auto path = opened.file.getFile().getFullPathName();

    if (opened.reader == nullptr)
        return { nullptr, opened.error, opened.notAudio };

    auto& reader = *opened.reader;
    const auto rate = reader.sampleRate;
    const auto framesInFile = opened.numFrames;

    if (! std::isfinite (startSeconds) || startSeconds < 0.0)
        startSeconds = 0.0;

    // Worked out in doubles first: a start or length from a project may be any number, and only
    // one that lies inside the file becomes a frame count.
    const auto startPosition = std::floor (startSeconds * rate);

    if (! (startPosition < (double) framesInFile))
        return { nullptr, "The start lies beyond the end of the file: " + path };

    const auto startFrame = (juce::int64) startPosition;
    auto numFrames = framesInFile - startFrame;

    if (std::isfinite (lengthSeconds) && lengthSeconds > 0.0)
    {
        const auto lengthInFrames = std::round (lengthSeconds * rate);

        if (lengthInFrames < (double) numFrames)
            numFrames = juce::jmax<juce::int64> (1, (juce::int64) lengthInFrames);
    }

    const auto channels = juce::jmin ((int) reader.numChannels, maxChannels);
    const auto isTooLong = [rate] (juce::int64 frames) { return (double) frames / rate > maxLengthSeconds; };
    const auto isTooLarge = [channels] (juce::int64 frames) { return getMemorySizeFor (frames, channels) > maxDecodedBytes; };
    const LoadResult tooLong { nullptr, "The sample is longer than " + juce::String ((int) (maxLengthSeconds / 60.0)) + " minutes: " + path };
    const LoadResult tooLarge { nullptr, "The sample is larger than " + juce::String ((int) (maxDecodedBytes >> 30)) + " GiB once decoded: " + path };

    // Refused before anything is read: a length claimed past the limit (the rate is one the
    // engine plays at, so this bounds the frames however the header states its rate), and raw
    // frames, all there as counted, past the size limit. A compressed file's count is only its
    // header's claim (bounded by its size): memory grows with the frames really decoded, and
    // the size limit is checked as they come.
    if (isTooLong (numFrames))
        return tooLong;

    if (opened.framesAreExact && isTooLarge (numFrames))
        return tooLarge;

    auto* source = opened.source;

    try
    {
        // A reader seeks to the start with its first read; whatever that seek read of the file
        // is not decoding reaching its end.
        if (startFrame > 0)
        {
            juce::AudioBuffer<float> first (channels, 1);
            juce::ignoreUnused (reader.read (&first, 0, 1, startFrame, true, channels > 1));

            if (source != nullptr)
                source->clearEndReached();
        }

        // Decoded into chunks that are added as frames come: memory follows what the file holds.
        std::vector<juce::AudioBuffer<float>> chunks;
        juce::int64 decoded = 0;

        while (decoded < numFrames)
        {
            const auto count = (int) juce::jmin<juce::int64> (framesPerRead, numFrames - decoded);

            if (isTooLarge (decoded + count))
                return tooLarge;

            const auto offsetInChunk = (int) (decoded % framesPerChunk);

            if (offsetInChunk == 0)
                chunks.emplace_back (channels, framesPerChunk);

            const auto read = reader.read (&chunks.back(), offsetInChunk, count, startFrame + decoded, true, channels > 1);

            if (! read && decoded == 0)
                return { nullptr, "Unable to read the audio file: " + path };

            decoded += count;

            if (const auto& observer = getDecodeObserver())
                observer (decoded);

            // A decoder that found no more bytes, or says it has no more frames, decodes nothing
            // further that the file holds, whatever its header promised.
            if (! read || (source != nullptr && source->hasEndBeenReached()))
                break;
        }

        // Checked after the last read: a file cut, grown or rewritten while it was decoded gives
        // frames of no one file.
        if (! opened.file.isUnchangedSinceOpened())
            return { nullptr, "The file changed while it was read: " + path };

        std::shared_ptr<SampleBuffer> buffer (new SampleBuffer());
        buffer->sampleRate = rate;
        buffer->numChannels = channels;
        buffer->setFrames (chunks, (int) decoded);
        buffer->buildLevels();
        return { buffer, {} };
    }
    catch (const std::bad_alloc&)
    {
        return { nullptr, "Not enough memory for the sample: " + path };
    }
}

std::shared_ptr<const SampleBuffer> SampleBuffer::fromAudio (const juce::AudioBuffer<float>& audio, double rate)
{
    if (audio.getNumChannels() <= 0 || audio.getNumSamples() <= 0 || ! (rate > 0.0))
        return {};

    std::shared_ptr<SampleBuffer> buffer (new SampleBuffer());
    buffer->sampleRate = rate;
    buffer->numChannels = juce::jmin (audio.getNumChannels(), maxChannels);
    buffer->setFrames (audio, audio.getNumSamples());
    buffer->buildLevels();
    return buffer;
}

void SampleBuffer::allocateLevelZero (int numFrames)
{
    auto& level = levels[0];
    level.length = numFrames;
    level.stride = (size_t) numFrames + 2 * guardFrames;
    level.frames.assign (level.stride * (size_t) numChannels, 0.0f);
}

void SampleBuffer::setFrames (const juce::AudioBuffer<float>& audio, int numFrames)
{
    allocateLevelZero (numFrames);
    auto& level = levels[0];

    for (int channel = 0; channel < numChannels; ++channel)
        copyFinite (audio.getReadPointer (channel), level.frames.data() + level.stride * (size_t) channel + guardFrames, numFrames);
}

void SampleBuffer::setFrames (std::vector<juce::AudioBuffer<float>>& chunks, int numFrames)
{
    allocateLevelZero (numFrames);
    auto& level = levels[0];
    int done = 0;

    // Each chunk goes once copied, so the frames are held twice only one chunk at a time.
    for (auto& chunk : chunks)
    {
        const auto count = juce::jmin (chunk.getNumSamples(), numFrames - done);

        for (int channel = 0; channel < numChannels; ++channel)
            copyFinite (chunk.getReadPointer (channel), level.frames.data() + level.stride * (size_t) channel + guardFrames + done, count);

        done += count;
        chunk.setSize (0, 0);
    }

    chunks.clear();
}

void SampleBuffer::buildLevels()
{
    for (size_t l = 1; l < levels.size(); ++l)
    {
        const auto& upper = levels[l - 1];
        auto& level = levels[l];
        level.length = juce::jmax (1, (upper.length + 1) / 2);
        level.stride = (size_t) level.length + 2 * guardFrames;
        level.frames.assign (level.stride * (size_t) numChannels, 0.0f);

        for (int channel = 0; channel < numChannels; ++channel)
            decimate (upper.frames.data() + upper.stride * (size_t) channel + guardFrames, upper.length,
                      level.frames.data() + level.stride * (size_t) channel + guardFrames, level.length);
    }
}

size_t SampleBuffer::getMemorySizeFor (juce::int64 numFrames, int numChannels) noexcept
{
    size_t bytes = 0;
    auto length = juce::jmax<juce::int64> (0, numFrames);

    for (int level = 0; level < numLevels; ++level)
    {
        bytes += (size_t) (length + 2 * guardFrames) * (size_t) juce::jmax (1, numChannels) * sizeof (float);
        length = juce::jmax<juce::int64> (1, (length + 1) / 2);
    }

    return bytes;
}

void SampleBuffer::setDecodeObserver (std::function<void (juce::int64)> observer)
{
    getDecodeObserver() = std::move (observer);
}

size_t SampleBuffer::getMemorySize() const noexcept
{
    size_t bytes = 0;

    for (auto& level : levels)
        bytes += level.frames.size() * sizeof (float);

    return bytes;
}

} // namespace engine
