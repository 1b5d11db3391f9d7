#pragma once

#include "tests/support/TestWav.h"

#include <limits>
#include <optional>

namespace orvanth::test
{
// A span of time in seconds; clipped to the audio it is applied to.
struct TimeRange
{
    double start = 0.0;
    double end = std::numeric_limits<double>::infinity();
};

// Channel selector for the analysis functions.
constexpr int allChannels = -1;

// Levels in dBFS (a full-scale sine peaks at 0 dB and has an RMS of -3.01 dB); silence and
// empty ranges give minus infinity.
double rmsDb (const TestAudio& audio, TimeRange range = {}, int channel = allChannels);
double peakDb (const TestAudio& audio, TimeRange range = {}, int channel = allChannels);

// Time of the first sample at or after `fromSeconds` whose magnitude reaches `thresholdDb`.
std::optional<double> onsetSeconds (const TestAudio& audio, double thresholdDb, int channel = allChannels,
                                    double fromSeconds = 0.0);

// The strongest frequency in the range (all channels mixed unless one is named), found with a
// windowed, zero-padded FFT and interpolated between bins: well within 1 Hz for half a second of
// a steady tone. Nullopt for silence or fewer than 64 samples.
std::optional<double> dominantFrequency (const TestAudio& audio, TimeRange range = {}, int channel = allChannels);

// The pitch of a harmonic sound (an instrument's note, whose second or third partial is often
// stronger than its first): the lowest fundamental, not under `lowestHz`, of which the strongest
// partial is a harmonic (up to the eighth), whose own partial stands out within 30 dB of the
// strongest and whose harmonics up to the strongest mostly sound. It is read at the fundamental's
// partial, as precisely as dominantFrequency. The strongest frequency when no series fits;
// nullopt for silence or fewer than 64 samples.
std::optional<double> fundamentalFrequency (const TestAudio& audio, TimeRange range = {}, int channel = allChannels,
                                            double lowestHz = 27.5);

// The peak level in dBFS of the sinusoid at `frequencyHz` in the range (all channels mixed unless
// one is named): the signal correlated with a Hann-windowed sine and cosine of that frequency,
// so other tones and noise hardly count. Accurate to well within 0.05 dB for a steady tone over
// a few dozen of its periods. Minus infinity when the range is empty.
double toneLevelDb (const TestAudio& audio, double frequencyHz, TimeRange range = {}, int channel = allChannels);
} // namespace orvanth::test
