#pragma once

#include "tests/support/AudioAnalysis.h"

#include <gtest/gtest.h>

namespace orvanth::test
{
constexpr double silenceDb = -90.0;
constexpr double onsetThresholdDb = -40.0;

// A steady tone from start to end on the channel: its onset within 1 ms, its peak and RMS level
// within 0.1 dB, its pitch, and silence right after its end.
inline void expectTone (const TestAudio& audio, double start, double end, double frequency, double peakLevelDb, int channel)
{
    SCOPED_TRACE (testing::Message() << "tone at " << start << " s, channel " << channel);

    const auto onset = onsetSeconds (audio, onsetThresholdDb, channel, start - 0.2);
    ASSERT_TRUE (onset.has_value());
    EXPECT_NEAR (*onset, start, 0.001);

    // The steady part, away from the edges.
    const TimeRange steady { start + 0.05, end - 0.05 };
    EXPECT_NEAR (peakDb (audio, steady, channel), peakLevelDb, 0.1);
    EXPECT_NEAR (rmsDb (audio, steady, channel), peakLevelDb - 3.01, 0.1);

    const auto pitch = dominantFrequency (audio, steady, channel);
    ASSERT_TRUE (pitch.has_value());
    EXPECT_NEAR (*pitch, frequency, 2.0);

    EXPECT_LT (peakDb (audio, { end + 0.001, end + 0.1 }, channel), silenceDb) << "the tone goes on past its end";
}

inline void expectSilence (const TestAudio& audio, double start, double end, int channel = allChannels)
{
    EXPECT_LT (peakDb (audio, { start, end }, channel), silenceDb) << "sound between " << start << " and " << end << " s";
}
} // namespace orvanth::test
