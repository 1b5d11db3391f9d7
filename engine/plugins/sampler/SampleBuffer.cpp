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

    // Checked before anything is allocated. The rate is one the engine plays at, so this also
    // bounds the frames however the header states its rate.
    if ((double) numFrames / rate > maxLengthSeconds || numFrames > std::numeric_limits<int>::max())
        return { nullptr, "The sample is longer than " + juce::String ((int) (maxLengthSeconds / 60.0))
                              + " minutes: " + path };

    const auto channels = juce::jmin ((int) reader.numChannels, maxChannels);

    try
    {
        juce::AudioBuffer<float> audio (channels, (int) numFrames);
        audio.clear();

        if (! reader.read (&audio, 0, (int) numFrames, startFrame, true, channels > 1))
            return { nullptr, "Unable to read the audio file: " + path };

        return { fromAudio (audio, rate), {} };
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

void SampleBuffer::setFrames (const juce::AudioBuffer<float>& audio, int numFrames)
{
    auto& level = levels[0];
    level.length = numFrames;
    level.stride = (size_t) numFrames + 2 * guardFrames;
    level.frames.assign (level.stride * (size_t) numChannels, 0.0f);

    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto* source = audio.getReadPointer (channel);
        auto* dest = level.frames.data() + level.stride * (size_t) channel + guardFrames;

        // A file may carry NaN or infinity; neither may reach a voice.
        for (int i = 0; i < numFrames; ++i)
            dest[i] = std::isfinite (source[i]) ? source[i] : 0.0f;
    }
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

size_t SampleBuffer::getMemorySize() const noexcept
{
    size_t bytes = 0;

    for (auto& level : levels)
        bytes += level.frames.size() * sizeof (float);

    return bytes;
}

} // namespace engine
