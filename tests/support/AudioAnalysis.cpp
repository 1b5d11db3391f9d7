#include "tests/support/AudioAnalysis.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace orvanth::test
{
namespace
{
constexpr double minusInfinity = -std::numeric_limits<double>::infinity();
constexpr int minimumFramesForFrequency = 64;
constexpr int maximumFftOrder = 20;  // about 22 s at 48 kHz before zero padding
constexpr int zeroPaddingOrders = 2; // four times the length: finer bins before interpolation

struct FrameSpan
{
    int first = 0;
    int end = 0; // one past the last
    int size() const { return std::max (0, end - first); }
};

FrameSpan framesOf (const TestAudio& audio, TimeRange range)
{
    const auto toFrame = [&] (double seconds)
    {
        if (! std::isfinite (seconds))
            return seconds > 0 ? audio.numFrames() : 0;
        return (int) std::clamp (std::llround (seconds * audio.sampleRate), 0LL, (long long) audio.numFrames());
    };
    return { toFrame (range.start), toFrame (range.end) };
}

std::pair<int, int> channelsOf (const TestAudio& audio, int channel)
{
    if (channel == allChannels)
        return { 0, audio.numChannels() };
    if (channel < 0 || channel >= audio.numChannels())
        return { 0, 0 };
    return { channel, channel + 1 };
}

double toDb (double linear)
{
    return linear > 0.0 ? 20.0 * std::log10 (linear) : minusInfinity;
}
} // namespace

double rmsDb (const TestAudio& audio, TimeRange range, int channel)
{
    const auto frames = framesOf (audio, range);
    const auto [firstChannel, endChannel] = channelsOf (audio, channel);
    double sum = 0.0;
    long long count = 0;
    for (int c = firstChannel; c < endChannel; ++c)
    {
        const float* data = audio.samples.getReadPointer (c);
        for (int i = frames.first; i < frames.end; ++i)
            sum += (double) data[i] * data[i];
        count += frames.size();
    }
    return count > 0 ? toDb (std::sqrt (sum / (double) count)) : minusInfinity;
}

double peakDb (const TestAudio& audio, TimeRange range, int channel)
{
    const auto frames = framesOf (audio, range);
    const auto [firstChannel, endChannel] = channelsOf (audio, channel);
    double peak = 0.0;
    for (int c = firstChannel; c < endChannel; ++c)
    {
        const float* data = audio.samples.getReadPointer (c);
        for (int i = frames.first; i < frames.end; ++i)
            peak = std::max (peak, (double) std::abs (data[i]));
    }
    return toDb (peak);
}

std::optional<double> onsetSeconds (const TestAudio& audio, double thresholdDb, int channel, double fromSeconds)
{
    const auto frames = framesOf (audio, { fromSeconds, std::numeric_limits<double>::infinity() });
    const auto [firstChannel, endChannel] = channelsOf (audio, channel);
    const double threshold = gainFromDb (thresholdDb);
    for (int i = frames.first; i < frames.end; ++i)
        for (int c = firstChannel; c < endChannel; ++c)
            if (std::abs ((double) audio.samples.getSample (c, i)) >= threshold)
                return i / audio.sampleRate;
    return std::nullopt;
}

std::optional<double> dominantFrequency (const TestAudio& audio, TimeRange range, int channel)
{
    auto frames = framesOf (audio, range);
    const auto [firstChannel, endChannel] = channelsOf (audio, channel);
    if (frames.size() < minimumFramesForFrequency || endChannel <= firstChannel)
        return std::nullopt;

    int order = 0;
    while ((1 << order) < frames.size() && order < maximumFftOrder)
        ++order;
    frames.end = std::min (frames.end, frames.first + (1 << order));
    order += zeroPaddingOrders;
    const int fftSize = 1 << order;

    // Hann-windowed mix of the chosen channels; the rest stays zero.
    std::vector<float> data ((size_t) fftSize * 2, 0.0f);
    const int n = frames.size();
    for (int i = 0; i < n; ++i)
    {
        double sum = 0.0;
        for (int c = firstChannel; c < endChannel; ++c)
            sum += audio.samples.getSample (c, frames.first + i);
        const double window = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (n - 1));
        data[(size_t) i] = (float) (window * sum / (endChannel - firstChannel));
    }

    juce::dsp::FFT fft (order);
    fft.performFrequencyOnlyForwardTransform (data.data(), true);

    const int half = fftSize / 2;
    int best = 1;
    for (int bin = 2; bin < half - 1; ++bin)
        if (data[(size_t) bin] > data[(size_t) best])
            best = bin;
    if (data[(size_t) best] <= 0.0f)
        return std::nullopt;

    // Parabola through the log magnitudes of the peak and its neighbours (exact for a Gaussian,
    // very close for a Hann window).
    const auto logMagnitude = [&] (int bin) { return std::log (std::max (1.0e-30, (double) data[(size_t) bin])); };
    const double left = logMagnitude (best - 1), centre = logMagnitude (best), right = logMagnitude (best + 1);
    const double denominator = left - 2.0 * centre + right;
    const double offset = denominator != 0.0 ? 0.5 * (left - right) / denominator : 0.0;

    return (best + std::clamp (offset, -0.5, 0.5)) * audio.sampleRate / fftSize;
}

double toneLevelDb (const TestAudio& audio, double frequencyHz, TimeRange range, int channel)
{
    const auto frames = framesOf (audio, range);
    const auto [firstChannel, endChannel] = channelsOf (audio, channel);
    const int n = frames.size();

    if (n < 2 || endChannel <= firstChannel)
        return minusInfinity;

    const double phaseStep = 2.0 * juce::MathConstants<double>::pi * frequencyHz / audio.sampleRate;
    double inPhase = 0.0, quadrature = 0.0, windowSum = 0.0;

    for (int i = 0; i < n; ++i)
    {
        double sum = 0.0;
        for (int c = firstChannel; c < endChannel; ++c)
            sum += audio.samples.getSample (c, frames.first + i);
        const double sample = sum / (endChannel - firstChannel);
        const double window = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (n - 1));
        const double phase = phaseStep * (frames.first + i);
        inPhase += window * sample * std::cos (phase);
        quadrature += window * sample * std::sin (phase);
        windowSum += window;
    }

    return toDb (2.0 * std::sqrt (inPhase * inPhase + quadrature * quadrature) / windowSum);
}
} // namespace orvanth::test
