/*
 * Turns rendered test audio into numbers for assertions. slice copies a time span of channel 0
 * into a vector, and spectrum, zeroCrossingFrequency, frequencyTrack and largestStep read that
 * vector; envelope reads the TestAudio directly. Spectrum and Envelope keep their axis beside the
 * values, so their queries answer in hertz and seconds.
 */
#include "tests/fourosc/SignalMeasures.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace orvanth::test::signal
{

std::vector<float> slice (const TestAudio& audio, double startSeconds, double endSeconds)
{
    // Both ends round to the nearest frame and are clamped, with the end never before the start,
    // so a span past the audio or a reversed span gives an empty vector.
    const auto first = juce::jlimit (0, audio.numFrames(), (int) std::llround (startSeconds * audio.sampleRate));
    const auto last = juce::jlimit (first, audio.numFrames(), (int) std::llround (endSeconds * audio.sampleRate));
    const auto* samples = audio.samples.getReadPointer (0);
    return std::vector<float> (samples + first, samples + last);
}

Spectrum spectrum (const std::vector<float>& samples, double sampleRate)
{
    int order = 1;

    // Smallest power of two at or above the sample count, at least 2: 1000 samples give 1024.
    while ((1 << order) < (int) samples.size())
        ++order;

    const auto size = 1 << order;
    // JUCE's frequency-only transform needs twice the FFT size; the tail past the samples stays
    // zero.
    std::vector<float> data ((size_t) size * 2, 0.0f);
    const auto n = (double) samples.size();

    for (size_t i = 0; i < samples.size(); ++i)
    {
        // 4-term Blackman-Harris.
        const auto x = juce::MathConstants<double>::twoPi * (double) i / (n - 1.0);
        const auto window = 0.35875 - 0.48829 * std::cos (x) + 0.14128 * std::cos (2.0 * x) - 0.01168 * std::cos (3.0 * x);
        data[i] = (float) (samples[i] * window);
    }

    juce::dsp::FFT fft (order);
    fft.performFrequencyOnlyForwardTransform (data.data());

    Spectrum result;
    // At 48 kHz over 1024 points each bin is 46.875 Hz wide.
    result.binHz = sampleRate / size;
    result.db.resize ((size_t) size / 2);

    // Magnitudes are unscaled; the 1e-12 floor makes an empty bin -240 dB rather than minus
    // infinity.
    for (size_t i = 0; i < result.db.size(); ++i)
        result.db[i] = 20.0 * std::log10 (std::max (1.0e-12, (double) data[i]));

    return result;
}

double Spectrum::peakDbNear (double hz, double toleranceHz) const
{
    // Scans the whole bins covering hz ± tolerance, clamped to the spectrum: 440 ± 50 Hz over
    // 46.875 Hz bins reads bins 8 to 11.
    const auto first = (size_t) std::max (0.0, std::floor ((hz - toleranceHz) / binHz));
    const auto last = std::min (db.size() - 1, (size_t) std::ceil ((hz + toleranceHz) / binHz));
    auto peak = -1000.0;

    for (auto i = first; i <= last; ++i)
        peak = std::max (peak, db[i]);

    return peak;
}

namespace
{
    std::vector<double> risingCrossings (const std::vector<float>& samples)
    {
        std::vector<double> crossings;

        // A rising crossing goes from negative to non-negative and is placed by straight-line
        // interpolation: -0.2 then 0.6 puts it a quarter past sample i - 1.
        for (size_t i = 1; i < samples.size(); ++i)
            if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
                crossings.push_back ((double) (i - 1) + samples[i - 1] / (double) (samples[i - 1] - samples[i]));

        return crossings;
    }
}

std::optional<double> zeroCrossingFrequency (const std::vector<float>& samples, double sampleRate)
{
    const auto crossings = risingCrossings (samples);

    if (crossings.size() < 3)
        return std::nullopt;

    // Counts cycles over the span from the first to the last crossing, needing at least two: three
    // crossings 109.09 samples apart at 48 kHz give 440 Hz.
    return (double) (crossings.size() - 1) * sampleRate / (crossings.back() - crossings.front());
}

FrequencyTrack frequencyTrack (const std::vector<float>& samples, double sampleRate)
{
    const auto crossings = risingCrossings (samples);
    FrequencyTrack track;

    // Each neighbouring pair of crossings is one period, placed at its midpoint in seconds.
    for (size_t i = 1; i < crossings.size(); ++i)
    {
        track.times.push_back ((crossings[i] + crossings[i - 1]) * 0.5 / sampleRate);
        track.hz.push_back (sampleRate / (crossings[i] - crossings[i - 1]));
    }

    return track;
}

Envelope envelope (const TestAudio& audio, double windowSeconds)
{
    Envelope result;
    // Only whole windows count: 480-frame windows over 1000 frames give points at 0.005 and 0.015
    // s, and the trailing 40 frames are dropped.
    const auto window = std::max (1, (int) std::llround (windowSeconds * audio.sampleRate));
    const auto* samples = audio.samples.getReadPointer (0);

    for (int start = 0; start + window <= audio.numFrames(); start += window)
    {
        float peak = 0.0f;

        for (int i = start; i < start + window; ++i)
            peak = std::max (peak, std::abs (samples[i]));

        result.times.push_back ((start + window * 0.5) / audio.sampleRate);
        result.level.push_back (peak);
    }

    return result;
}

std::optional<double> Envelope::firstRise (double threshold, double from) const
{
    // Interpolates between the two window centres: levels 0.2 at 0.005 s and 0.6 at 0.015 s with
    // threshold 0.4 give 0.010 s.
    for (size_t i = 1; i < level.size(); ++i)
        if (times[i] >= from && level[i - 1] < threshold && level[i] >= threshold)
            return times[i - 1] + (times[i] - times[i - 1]) * (threshold - level[i - 1]) / (level[i] - level[i - 1]);

    return std::nullopt;
}

std::optional<double> Envelope::firstFall (double threshold, double from) const
{
    for (size_t i = 1; i < level.size(); ++i)
        if (times[i] >= from && level[i - 1] > threshold && level[i] <= threshold)
            return times[i - 1] + (times[i] - times[i - 1]) * (level[i - 1] - threshold) / (level[i - 1] - level[i]);

    return std::nullopt;
}

double largestStep (const TestAudio& audio, double startSeconds, double endSeconds)
{
    const auto samples = slice (audio, startSeconds, endSeconds);
    double largest = 0.0;

    for (size_t i = 1; i < samples.size(); ++i)
        largest = std::max (largest, (double) std::abs (samples[i] - samples[i - 1]));

    return largest;
}

} // namespace orvanth::test::signal
