/*
 * Checks the WAV writer and reader together with the analysis helpers. Sine files in several
 * rates, channel counts and bit depths are read back with their format, peak, RMS and pitch
 * intact. A 24-bit file keeps a tone quieter than 16-bit's smallest step. Silence gives -inf
 * levels and no onset or pitch. Time ranges and channel selection narrow onset, level and
 * frequency on a built timeline, and bad files or ranges give empty or -inf results.
 * fundamentalFrequency must find a note's fundamental even when a higher partial is stronger.
 */
#include "tests/support/AudioAnalysis.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestWav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

using namespace orvanth::test;

namespace
{
// Each test gets its own temporary folder for the files it writes.
class WavFixture : public ::testing::Test
{
protected:
    TemporaryFolder folder { "orvanth-wav-test" };
};

struct SineCase
{
    double frequency;
    double levelDb;
    double sampleRate;
    int channels;
    int bitDepth;
};

// Labels each parameter case in test names and failures.
void PrintTo (const SineCase& c, std::ostream* os)
{
    *os << c.frequency << " Hz at " << c.levelDb << " dBFS, " << c.sampleRate << " Hz, " << c.channels << " ch, "
        << c.bitDepth << " bit";
}

class SineRoundTrip : public WavFixture, public ::testing::WithParamInterface<SineCase>
{
};
} // namespace

// Every file the writer makes is read back with its format, its level and its pitch.
TEST_P (SineRoundTrip, KeepsFormatLevelAndPitch)
{
    const auto& c = GetParam();
    const auto file = folder / "sine.wav";
    // The 0.5 s length gives numFrames of sampleRate / 2, for example 24000 at 48 kHz.
    ASSERT_TRUE (writeSineWav (file, c.frequency, c.levelDb, 0.5, c.sampleRate, c.channels, c.bitDepth));

    const auto audio = readWav (file);
    ASSERT_TRUE (audio.has_value());
    EXPECT_EQ (audio->sampleRate, c.sampleRate);
    EXPECT_EQ (audio->numChannels(), c.channels);
    EXPECT_EQ (audio->bitDepth, c.bitDepth);
    EXPECT_EQ (audio->numFrames(), (int) (c.sampleRate / 2));

    // A sine's peak equals its level, and its RMS is peak / √2, which is 20·log10(√2) ≈ 3.0103 dB
    // lower. A -6 dBFS tone is therefore about -9.01 dB RMS.
    EXPECT_NEAR (peakDb (*audio), c.levelDb, 0.05);
    EXPECT_NEAR (rmsDb (*audio), c.levelDb - 3.0103, 0.05);
    for (int channel = 0; channel < c.channels; ++channel)
        EXPECT_NEAR (rmsDb (*audio, {}, channel), c.levelDb - 3.0103, 0.05);

    // The pitch must be within 1 Hz even for 12345.6 Hz at 96 kHz, where the tone does not fall on
    // a whole frequency.
    const auto frequency = dominantFrequency (*audio);
    ASSERT_TRUE (frequency.has_value());
    EXPECT_NEAR (*frequency, c.frequency, 1.0);
}

INSTANTIATE_TEST_SUITE_P (
    Formats, SineRoundTrip,
    ::testing::Values (SineCase { 440.0, -6.0, 48000, 2, 16 },
                       SineCase { 1000.0, 0.0, 48000, 1, 24 },
                       SineCase { 55.0, -12.0, 44100, 2, 24 },
                       SineCase { 3520.5, -3.0, 44100, 1, 16 },
                       SineCase { 12345.6, -20.0, 96000, 2, 16 },
                       SineCase { 261.63, -1.0, 48000, 2, 24 }));

// -110 dBFS is an amplitude of about 3.2e-6. One 16-bit step is 1/32768 ≈ 3.05e-5, about -90.3 dB,
// so the 16-bit peak cannot land near -110. A 24-bit step, about -138 dB, is well below the tone.
TEST_F (WavFixture, TwentyFourBitsKeepAQuietToneThatSixteenBitsLose)
{
    ASSERT_TRUE (writeSineWav (folder / "quiet24.wav", 1000.0, -110.0, 0.5, 48000, 1, 24));
    ASSERT_TRUE (writeSineWav (folder / "quiet16.wav", 1000.0, -110.0, 0.5, 48000, 1, 16));

    const auto deep = readWav (folder / "quiet24.wav");
    const auto shallow = readWav (folder / "quiet16.wav");
    ASSERT_TRUE (deep && shallow);
    EXPECT_NEAR (peakDb (*deep), -110.0, 1.0);
    EXPECT_NEAR (*dominantFrequency (*deep), 1000.0, 1.0);
    EXPECT_GT (std::abs (peakDb (*shallow) + 110.0), 10.0); // below one step of 16 bits: the level is lost
}

TEST_F (WavFixture, SilenceHasNoLevelNoOnsetNoPitch)
{
    ASSERT_TRUE (writeSilenceWav (folder / "silence.wav", 0.25, 44100, 2, 24));
    const auto audio = readWav (folder / "silence.wav");
    ASSERT_TRUE (audio.has_value());
    // 0.25 s × 44100 Hz = 11025 frames.
    EXPECT_EQ (audio->numFrames(), 11025);
    EXPECT_EQ (audio->bitDepth, 24);
    EXPECT_EQ (rmsDb (*audio), -std::numeric_limits<double>::infinity());
    EXPECT_EQ (peakDb (*audio), -std::numeric_limits<double>::infinity());
    // Silence never rises above even a -90 dB threshold, so there is no onset.
    EXPECT_FALSE (onsetSeconds (*audio, -90.0).has_value());
    EXPECT_FALSE (dominantFrequency (*audio).has_value());
}

TEST_F (WavFixture, RangesOnsetAndPitchFollowTheTimeline)
{
    // 0.25 s silence, 0.5 s of 440 Hz, 0.5 s of 880 Hz at -12 dB on the right channel only.
    auto audio = makeSilence (0.25);
    append (audio, makeSine (440.0, -6.0, 0.5));
    auto high = makeSine (880.0, -6.0, 0.5);
    // Channel 1 gets a further -6 dB, so the right channel plays the 880 Hz tone at -12 dBFS while
    // the left stays at -6.
    high.samples.applyGain (1, 0, high.numFrames(), (float) gainFromDb (-6.0));
    append (audio, high);
    ASSERT_TRUE (writeWav (folder / "timeline.wav", audio));

    const auto read = readWav (folder / "timeline.wav");
    ASSERT_TRUE (read.has_value());
    // 0.25 + 0.5 + 0.5 seconds.
    EXPECT_NEAR (read->lengthSeconds(), 1.25, 1.0e-9);

    // The first crossing of -40 dB is where the 440 Hz tone begins, 0.25 s in.
    const auto onset = onsetSeconds (*read, -40.0);
    ASSERT_TRUE (onset.has_value());
    EXPECT_NEAR (*onset, 0.25, 0.001);
    // The last argument starts the search at 0.5 s. The tone is already sounding there, so that
    // first sample counts as the onset.
    const auto secondOnset = onsetSeconds (*read, -40.0, allChannels, 0.5);
    ASSERT_TRUE (secondOnset.has_value());
    EXPECT_NEAR (*secondOnset, 0.5, 0.001); // already sounding: the first sample searched

    EXPECT_LT (rmsDb (*read, { 0.0, 0.25 }), -120.0);
    // The -6 dB sine gives -6 - 3.01 ≈ -9.03 dB RMS. On the right channel at 0.75–1.25 s it is -12
    // - 3.01 = -15.03.
    EXPECT_NEAR (rmsDb (*read, { 0.25, 0.75 }), -9.03, 0.05);
    EXPECT_NEAR (rmsDb (*read, { 0.75, 1.25 }, 0), -9.03, 0.05);
    EXPECT_NEAR (rmsDb (*read, { 0.75, 1.25 }, 1), -15.03, 0.05);
    // The range end of 100 s is clipped to the file's 1.25 s, so the peak is taken over 0.75–1.25
    // s.
    EXPECT_NEAR (peakDb (*read, { 0.75, 100.0 }, 1), -12.0, 0.05); // the end is clipped

    EXPECT_NEAR (*dominantFrequency (*read, { 0.25, 0.75 }), 440.0, 1.0);
    EXPECT_NEAR (*dominantFrequency (*read, { 0.75, 1.25 }, 1), 880.0, 1.0);
}

TEST_F (WavFixture, BadInputsGiveClearResults)
{
    EXPECT_FALSE (readWav (folder / "missing.wav").has_value());
    std::ofstream (folder / "text.wav") << "this is not audio";
    EXPECT_FALSE (readWav (folder / "text.wav").has_value());

    // The path runs through a regular file, so no folder can be created there and the write fails.
    EXPECT_FALSE (writeSineWav (folder / "text.wav" / "x.wav", 440, -6, 0.1)); // a file stands where the folder should
    const auto audio = makeSine (440.0, -6.0, 0.5);
    // A range wholly past the 0.5 s of audio measures like silence.
    EXPECT_EQ (rmsDb (audio, { 0.6, 0.7 }), -std::numeric_limits<double>::infinity()); // past the end
    EXPECT_EQ (rmsDb (audio, {}, 5), -std::numeric_limits<double>::infinity());        // no such channel
    // A range this short holds too little signal for a pitch, so the result is empty.
    EXPECT_FALSE (dominantFrequency (audio, { 0.0, 0.0001 }).has_value());             // too short
}

namespace
{
// A note built from partials: levels in dB relative to the first, a missing partial as -inf.
TestAudio harmonicTone (double fundamentalHz, std::initializer_list<double> partialLevelsDb, double seconds = 1.0)
{
    // A mono silent buffer at 44.1 kHz that each partial is summed into.
    auto audio = makeSilence (seconds, 44100.0, 1);
    int harmonic = 0;
    for (const double levelDb : partialLevelsDb)
    {
        // harmonic counts every entry, including skipped -inf ones. {0, none, 4} therefore puts
        // the 4 dB partial on the third harmonic.
        ++harmonic;
        if (! std::isfinite (levelDb))
            continue;
        // Levels are shifted down by 20 dB, so a partial listed as 8.0 is written as a -12 dBFS
        // sine.
        const auto partial = makeSine (fundamentalHz * harmonic, levelDb - 20.0, seconds, 44100.0, 1);
        // Sums the partial into channel 0 over the whole length of the note.
        audio.samples.addFrom (0, 0, partial.samples, 0, 0, audio.numFrames());
    }
    return audio;
}
} // namespace

// The pitch of an instrument's note is its fundamental even where a higher partial is the
// strongest (a violin's second harmonic, a clarinet-like odd series), and a plain tone is itself.
TEST (FundamentalFrequency, FindsTheSeriesNotTheStrongestPartial)
{
    // Marks a missing partial; harmonicTone skips it while still counting its position.
    constexpr double none = -std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* name;
        double fundamentalHz;
        std::initializer_list<double> partialsDb;
    };

    for (const auto& c : { Case { "plain tone", 440.0, { 0.0 } },
                           Case { "second partial strongest", 261.63, { 0.0, 8.0, 3.0, -2.0, -6.0 } },
                           Case { "weak fundamental, third strongest", 196.0, { -20.0, 2.0, 6.0, 0.0, -3.0, -8.0 } },
                           Case { "odd partials only", 146.83, { 0.0, none, 4.0, none, -2.0, none, -6.0 } },
                           Case { "rich low note", 55.0, { -6.0, 0.0, 3.0, 2.0, 0.0, -2.0, -4.0, -6.0 } } })
    {
        SCOPED_TRACE (c.name);
        const auto audio = harmonicTone (c.fundamentalHz, c.partialsDb);
        // The analysis uses only 0.2–0.8 s of each one-second note.
        const auto pitch = fundamentalFrequency (audio, { 0.2, 0.8 });
        ASSERT_TRUE (pitch.has_value());
        // The error is measured in cents, 1200·log2(found/true). One cent at 261.63 Hz is about
        // 0.15 Hz.
        EXPECT_NEAR (1200.0 * std::log2 (*pitch / c.fundamentalHz), 0.0, 1.0) << *pitch << " Hz";
    }

    // Two unrelated tones a fifth apart are not read as one note an octave below.
    auto fifth = harmonicTone (440.0, { 0.0 });
    // 660 Hz at -23 dBFS is added to the 440 Hz tone at -20 dBFS. Both are multiples of 220 Hz,
    // yet the result must stay at 440.
    const auto upper = makeSine (660.0, -23.0, 1.0, 44100.0, 1);
    fifth.samples.addFrom (0, 0, upper.samples, 0, 0, fifth.numFrames());
    EXPECT_NEAR (*fundamentalFrequency (fifth, { 0.2, 0.8 }), 440.0, 1.0);

    // The empty range {} covers the whole file, and silence has no pitch.
    EXPECT_FALSE (fundamentalFrequency (makeSilence (0.5), {}).has_value());
}
