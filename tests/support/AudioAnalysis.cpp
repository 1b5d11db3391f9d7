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

namespace
{
// The magnitude spectrum of a Hann-windowed, zero-padded stretch of audio (all channels mixed
// unless one is named). Empty for fewer than 64 samples.
struct Spectrum
{
    std::vector<float> magnitudes; // bins 0 .. fftSize / 2 - 1
    double binHz = 0.0;

    int numBins() const { return (int) magnitudes.size(); }
    double at (int bin) const { return magnitudes[(size_t) bin]; }

    // Parabola through the log magnitudes of a peak and its neighbours (exact for a Gaussian,
    // very close for a Hann window).
    double interpolatedHz (int bin) const
    {
        if (bin < 1 || bin >= numBins() - 1)
            return bin * binHz;
        const auto logMagnitude = [&] (int b) { return std::log (std::max (1.0e-30, at (b))); };
        const double left = logMagnitude (bin - 1), centre = logMagnitude (bin), right = logMagnitude (bin + 1);
        const double denominator = left - 2.0 * centre + right;
        const double offset = denominator != 0.0 ? 0.5 * (left - right) / denominator : 0.0;
        return (bin + std::clamp (offset, -0.5, 0.5)) * binHz;
    }

    // The strongest bin in [firstBin, endBin); -1 when the span is empty.
    int strongestIn (int firstBin, int endBin) const
    {
        firstBin = std::max (firstBin, 1);
        endBin = std::min (endBin, numBins() - 1);
        int best = -1;
        for (int bin = firstBin; bin < endBin; ++bin)
            if (best < 0 || at (bin) > at (best))
                best = bin;
        return best;
    }
};

Spectrum spectrumOf (const TestAudio& audio, TimeRange range, int channel)
{
    auto frames = framesOf (audio, range);
    const auto [firstChannel, endChannel] = channelsOf (audio, channel);
    if (frames.size() < minimumFramesForFrequency || endChannel <= firstChannel)
        return {};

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
    data.resize ((size_t) fftSize / 2);
    return { std::move (data), audio.sampleRate / fftSize };
}

// A partial is looked for this close to where a harmonic series puts it (a violin's vibrato
// and a real string's slight inharmonicity move partials a little).
constexpr double partialToleranceRatio = 0.03;
constexpr int partialToleranceBins = 2;
// The strongest partial is taken for at most this harmonic of the note.
constexpr int highestHarmonicTried = 8;
// A fundamental this far below the strongest partial still counts; a gap in the spectrum where a
// harmonic series would put its fundamental is far deeper than that.
constexpr double fundamentalFloorDb = 30.0;
// The partials between the fundamental and the strongest one count as present above this level.
constexpr double harmonicFloorDb = 45.0;

// The strongest bin near `hz` if it is a true peak (higher than the bins around it), else -1.
int partialNear (const Spectrum& spectrum, double hz)
{
    const double tolerance = std::max (hz * partialToleranceRatio, partialToleranceBins * spectrum.binHz);
    const int first = (int) std::floor ((hz - tolerance) / spectrum.binHz);
    const int end = (int) std::ceil ((hz + tolerance) / spectrum.binHz) + 1;
    const int bin = spectrum.strongestIn (first, end);
    if (bin < 1 || bin >= spectrum.numBins() - 1)
        return -1;
    return spectrum.at (bin) > spectrum.at (bin - 1) && spectrum.at (bin) >= spectrum.at (bin + 1) ? bin : -1;
}
} // namespace

std::optional<double> dominantFrequency (const TestAudio& audio, TimeRange range, int channel)
{
    const auto spectrum = spectrumOf (audio, range, channel);
    const int best = spectrum.strongestIn (1, spectrum.numBins() - 1);
    if (best < 0 || spectrum.at (best) <= 0.0)
        return std::nullopt;
    return spectrum.interpolatedHz (best);
}

std::optional<double> fundamentalFrequency (const TestAudio& audio, TimeRange range, int channel, double lowestHz)
{
    const auto spectrum = spectrumOf (audio, range, channel);
    const int strongest = spectrum.strongestIn (1, spectrum.numBins() - 1);
    if (strongest < 0 || spectrum.at (strongest) <= 0.0)
        return std::nullopt;

    const double strongestHz = spectrum.interpolatedHz (strongest);
    const double fundamentalFloor = spectrum.at (strongest) * gainFromDb (-fundamentalFloorDb);
    const double harmonicFloor = spectrum.at (strongest) * gainFromDb (-harmonicFloorDb);

    // The lowest series that explains the strongest partial as its k-th harmonic: its own
    // fundamental stands out and most harmonics up to the k-th sound too.
    for (int harmonic = highestHarmonicTried; harmonic >= 1; --harmonic)
    {
        const double candidateHz = strongestHz / harmonic;
        if (candidateHz < lowestHz)
            continue;

        const int fundamental = harmonic == 1 ? strongest : partialNear (spectrum, candidateHz);
        if (fundamental < 0 || spectrum.at (fundamental) < fundamentalFloor)
            continue;

        int present = 0;
        for (int k = 1; k <= harmonic; ++k)
        {
            const int partial = partialNear (spectrum, candidateHz * k);
            if (partial >= 0 && spectrum.at (partial) >= harmonicFloor)
                ++present;
        }
        if (2 * present <= harmonic)
            continue;

        // The fundamental's own partial gives the pitch: higher partials of real strings are
        // slightly sharp of whole multiples.
        return spectrum.interpolatedHz (fundamental);
    }

    return strongestHz;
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
