#pragma once

#include "tests/support/TestWav.h"

#include <optional>
#include <vector>

namespace orvanth::test::signal
{
// Channel 0 (or the mid of both) between two times, as plain samples.
std::vector<float> slice (const TestAudio&, double startSeconds, double endSeconds);

// Magnitude spectrum (dB, 4-term Blackman-Harris window, so leakage stays below -90 dB), one
// value per bin of width rate / size, size the next power of two at or above the samples.
struct Spectrum
{
    std::vector<double> db;
    double binHz = 0.0;

    double peakDbNear (double hz, double toleranceHz) const;
    double frequencyOfBin (size_t bin) const      { return (double) bin * binHz; }
};

Spectrum spectrum (const std::vector<float>& samples, double sampleRate);

// Frequency from the rising zero crossings, interpolated between samples: exact to a small
// fraction of a cent for a steady tone.
std::optional<double> zeroCrossingFrequency (const std::vector<float>& samples, double sampleRate);

// Instantaneous frequency, one value per cycle (at the cycle's middle), for modulated tones.
struct FrequencyTrack
{
    std::vector<double> times, hz;
};
FrequencyTrack frequencyTrack (const std::vector<float>& samples, double sampleRate);

// Amplitude envelope: the peak magnitude in consecutive windows; time of each window's middle.
struct Envelope
{
    std::vector<double> times, level;
    // First time at or after `from` where the level crosses `threshold` going up (or down).
    std::optional<double> firstRise (double threshold, double from = 0.0) const;
    std::optional<double> firstFall (double threshold, double from = 0.0) const;
};
Envelope envelope (const TestAudio&, double windowSeconds);

// Largest step between neighbouring samples of channel 0 in a span (clicks show as big steps).
double largestStep (const TestAudio&, double startSeconds, double endSeconds);
} // namespace orvanth::test::signal
