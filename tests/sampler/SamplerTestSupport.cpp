/*
 * Measurements on rendered test audio: pitch from rising zero crossings, and the level of the
 * strongest spectral component inside a frequency band. Both turn a time range in seconds into
 * frame indices at the audio's sample rate and read a single channel, leaving the audio untouched.
 */
#include "tests/sampler/SamplerTestSupport.h"

#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace orvanth::test
{
std::optional<double> zeroCrossingFrequency (const TestAudio& audio, TimeRange range, int channel)
{
    const auto rate = audio.sampleRate;
    // Starts at frame 1 at the earliest so data[i - 1] exists, and ends at the last frame or the
    // range's end, whichever comes first.
    const auto first = juce::jmax (1, (int) std::ceil (range.start * rate));
    const auto last = juce::jmin (audio.numFrames() - 1, (int) std::floor (juce::jmin (range.end, audio.lengthSeconds()) * rate));
    const auto* data = audio.samples.getReadPointer (channel);

    std::optional<double> firstCrossing, lastCrossing;
    int crossings = 0;

    for (int i = first; i <= last; ++i)
    {
        if (data[i - 1] < 0.0f && data[i] >= 0.0f)
        {
            // Interpolates linearly between the two samples: -0.2 then 0.6 place the crossing a
            // quarter of the way, at (i - 1) + 0.25.
            const auto t = (i - 1) + (double) -data[i - 1] / ((double) data[i] - data[i - 1]);

            // The first crossing only starts the count. Each later crossing closes one whole
            // cycle, so `crossings` counts cycles, not crossings.
            if (! firstCrossing)
                firstCrossing = t;
            else
                ++crossings;

            lastCrossing = t;
        }
    }

    if (crossings < 1)
        return std::nullopt;

    // Cycles times rate over the span they cover: for example, 10 cycles over 1090.9 frames at 48
    // kHz gives 440 Hz.
    return crossings * rate / (*lastCrossing - *firstCrossing);
}

double strongestComponentDb (const TestAudio& audio, TimeRange range, double lowHz, double highHz, int channel)
{
    constexpr int order = 14;
    constexpr int size = 1 << order;
    const auto rate = audio.sampleRate;
    const auto first = (int) std::ceil (range.start * rate);
    // Reads up to 2^14 frames from the range's start; the range's end is not used. A start at or
    // past the last frame yields minus infinity.
    const auto available = juce::jmin (size, audio.numFrames() - first);

    if (available <= 0)
        return -std::numeric_limits<double>::infinity();

    // Twice the FFT size, because JUCE's frequency-only transform works in place on 2·size floats;
    // frames past `available` stay zero.
    std::vector<float> data ((size_t) size * 2, 0.0f);
    double windowSum = 0.0;

    for (int i = 0; i < available; ++i)
    {
        // Blackman-Harris: side lobes 92 dB down, so a strong tone cannot hide a weak one.
        const auto x = 2.0 * juce::MathConstants<double>::pi * i / (available - 1);
        const auto w = 0.35875 - 0.48829 * std::cos (x) + 0.14128 * std::cos (2 * x) - 0.01168 * std::cos (3 * x);
        data[(size_t) i] = (float) (w * audio.samples.getSample (channel, first + i));
        windowSum += w;
    }

    juce::dsp::FFT fft (order);
    fft.performFrequencyOnlyForwardTransform (data.data());

    double strongest = 0.0;

    // At 48 kHz each bin spans 48000 / 16384 ≈ 2.93 Hz. Only bins whose centre frequency falls in
    // [lowHz, highHz] are compared.
    for (int bin = 0; bin <= size / 2; ++bin)
    {
        const auto hz = bin * rate / size;

        if (hz >= lowHz && hz <= highHz)
            strongest = juce::jmax (strongest, (double) data[(size_t) bin]);
    }

    // A full-scale sine gives a peak of windowSum / 2.
    return juce::Decibels::gainToDecibels (strongest / (windowSum / 2.0), -300.0);
}
} // namespace orvanth::test
