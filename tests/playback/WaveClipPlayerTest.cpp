/*
 * Tests a clip player that adds a stretch of an audio file into an edit's output, from a file
 * source opened straight from disk. Each clip gets four times, which the tests use as its edit
 * start, edit end, offset into the file and loop length (0 for none). A shared helper renders the
 * clip block by block into a cleared stereo buffer. The tests check start and offset, end,
 * looping, sample-rate conversion and independence from block size.
 */
#include <gtest/gtest.h>

#include "engine/playback/AudioFileSource.h"
#include "engine/playback/WaveClipPlayer.h"
#include "tests/support/AudioAnalysis.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestWav.h"

#include <cmath>

using namespace orvanth::test;

namespace
{
    struct WaveClipPlayerTest : public ::testing::Test
    {
        TemporaryFolder folder;
        juce::AudioFormatManager formats;

        WaveClipPlayerTest() { formats.registerBasicFormats(); }

        std::shared_ptr<engine::AudioFileSource> openFile (const std::filesystem::path& path)
        {
            return engine::createDirectAudioFileSource (formats, juce::File (path.string()));
        }

        // Renders [0, seconds) of the edit with the clip, in blocks of blockSize.
        static TestAudio render (const engine::WaveClipPlayer& player, double outputRate, double seconds, int blockSize)
        {
            TestAudio out;
            out.sampleRate = outputRate;
            const auto total = (int) std::llround (seconds * outputRate);
            out.samples.setSize (2, total);
            out.samples.clear();

            juce::AudioBuffer<float> scratch (2, engine::WaveClipPlayer::scratchFrames);

            // The destination offset and the edit position are both start, because the buffer
            // covers the edit from 0. The last block is cut short: 88200 frames in blocks of 64
            // end with a block of 8.
            for (int start = 0; start < total; start += blockSize)
                player.addTo (out.samples, start, start, juce::jmin (blockSize, total - start), outputRate, scratch);

            return out;
        }
    };
}

TEST_F (WaveClipPlayerTest, ClipStartsOnItsSampleAndPlaysFromItsOffset)
{
    // A click at 0.25 s into the file; the clip starts at 1 s with an offset of 0.2 s, so the
    // click sounds at 1.05 s in the edit.
    TestAudio file = makeSilence (1.0, 44100.0, 2);
    // Frame 11025 is 0.25 s at 44100 Hz. The clip maps it to 1.0 + (0.25 - 0.2) = 1.05 s, which is
    // frame 46305 of the edit.
    file.samples.setSample (0, 11025, 0.5f);
    file.samples.setSample (1, 11025, 0.5f);
    ASSERT_TRUE (writeWav (folder / "click.wav", file));

    engine::WaveClipPlayer player (openFile (folder / "click.wav"), { 1.0, 1.5, 0.2, 0.0 });
    const auto out = render (player, 44100.0, 2.0, 300);

    // The 0.5 click is about -6 dB, above the -12 dB threshold, and everything else is silent.
    const auto onset = onsetSeconds (out, -12.0);
    ASSERT_TRUE (onset.has_value());
    EXPECT_EQ (std::llround (*onset * 44100.0), std::llround (1.05 * 44100.0));
    EXPECT_NEAR (out.samples.getSample (0, (int) std::llround (1.05 * 44100.0)), 0.5f, 1.0e-4);
}

TEST_F (WaveClipPlayerTest, ClipEndsWhereItsLengthEnds)
{
    ASSERT_TRUE (writeSineWav (folder / "tone.wav", 440.0, -6.0, 3.0, 44100.0));
    engine::WaveClipPlayer player (openFile (folder / "tone.wav"), { 0.5, 1.25, 0.0, 0.0 });
    const auto out = render (player, 44100.0, 2.0, 512);

    // Minus infinity means nothing was added to the cleared buffer; the bounds at 0.499 and 1.2501
    // stay clear of the frames at the clip's edges.
    EXPECT_EQ (peakDb (out, { 0.0, 0.499 }), -std::numeric_limits<double>::infinity());
    EXPECT_NEAR (peakDb (out, { 0.6, 1.2 }), -6.0, 0.1);
    EXPECT_EQ (peakDb (out, { 1.2501, 2.0 }), -std::numeric_limits<double>::infinity());
}

TEST_F (WaveClipPlayerTest, LoopingClipRepeatsItsSourceStretch)
{
    // 0.3 s of a ramp from offset 0.1 s, looping over 2 s.
    TestAudio file = makeSilence (1.0, 44100.0, 1);

    for (int i = 0; i < file.numFrames(); ++i)
        file.samples.setSample (0, i, (float) (i % 4410) / 8820.0f);

    ASSERT_TRUE (writeWav (folder / "ramp.wav", file));
    engine::WaveClipPlayer player (openFile (folder / "ramp.wav"), { 0.0, 2.0, 0.1, 0.3 });
    const auto out = render (player, 44100.0, 2.0, 256);

    // 0.3 s is 13230 frames; the largest index checked, 13229 + 5 × 13230 = 79379, lies within the
    // 88200 frames rendered.
    const auto loopFrames = (int) std::llround (0.3 * 44100.0);

    for (int frame : { 0, 100, 5000, loopFrames - 1 })
        for (int loop = 1; loop < 6; ++loop)
            ASSERT_FLOAT_EQ (out.samples.getSample (0, frame + loop * loopFrames), out.samples.getSample (0, frame))
                << "loop " << loop << ", frame " << frame;

    // The first output frame reads file frame 4410, where the 0.1 s offset starts the loop; there
    // the ramp is at the start of a tooth.
    EXPECT_NEAR (out.samples.getSample (0, 0), file.samples.getSample (0, 4410), 1.0e-4);
}

struct RateCase
{
    double fileRate, outputRate;
};

// Lets gtest print a case as its two rates instead of as raw bytes.
void PrintTo (const RateCase& rateCase, std::ostream* os)
{
    *os << rateCase.fileRate << " Hz file at " << rateCase.outputRate << " Hz";
}

class WaveClipRateConversion : public WaveClipPlayerTest,
                               public ::testing::WithParamInterface<RateCase>
{
};

TEST_P (WaveClipRateConversion, KeepsPitchLevelAndTiming)
{
    const auto [fileRate, outputRate] = GetParam();
    ASSERT_TRUE (writeSineWav (folder / "sine.wav", 660.0, -6.0, 2.0, fileRate));
    engine::WaveClipPlayer player (openFile (folder / "sine.wav"), { 0.5, 2.5, 0.0, 0.0 });

    const auto out = render (player, outputRate, 3.0, 512);

    const auto pitch = dominantFrequency (out, { 1.0, 2.0 });
    ASSERT_TRUE (pitch.has_value());
    EXPECT_NEAR (*pitch, 660.0, 1.0);
    // A sine's RMS is 3.01 dB under its peak, so the -6 dB file should read -9.01 dB after
    // conversion.
    EXPECT_NEAR (rmsDb (out, { 1.0, 2.0 }), -6.0 - 3.01, 0.1);

    const auto onset = onsetSeconds (out, -40.0);
    ASSERT_TRUE (onset.has_value());
    EXPECT_NEAR (*onset, 0.5, 0.001);
}

INSTANTIATE_TEST_SUITE_P (Rates, WaveClipRateConversion,
                          ::testing::Values (RateCase { 44100.0, 44100.0 }, RateCase { 48000.0, 44100.0 },
                                             RateCase { 44100.0, 48000.0 }, RateCase { 22050.0, 96000.0 }),
                          [] (const ::testing::TestParamInfo<RateCase>& rateCase)
                          {
                              return "file" + std::to_string ((int) rateCase.param.fileRate)
                                       + "_output" + std::to_string ((int) rateCase.param.outputRate);
                          });

TEST_F (WaveClipPlayerTest, BlockSizeDoesNotChangeTheResult)
{
    // Positions come from the edit time of each block: no drift, whatever the block size.
    ASSERT_TRUE (writeSineWav (folder / "sine.wav", 440.0, -3.0, 2.0, 48000.0));
    // A 48 kHz file rendered at 44100 Hz with a 0.7 s loop, so both conversion and looping cross
    // block boundaries.
    engine::WaveClipPlayer player (openFile (folder / "sine.wav"), { 0.1, 1.9, 0.05, 0.7 });

    const auto reference = render (player, 44100.0, 2.0, 4096);

    // Blocks of 1 and 7 put a boundary on nearly every frame and at odd phases; each frame must
    // match the 4096-frame reference to within 1e-6.
    for (int blockSize : { 1, 7, 64, 441 })
    {
        const auto out = render (player, 44100.0, 2.0, blockSize);

        for (int i = 0; i < reference.numFrames(); ++i)
            ASSERT_NEAR (out.samples.getSample (0, i), reference.samples.getSample (0, i), 1.0e-6)
                << "block size " << blockSize << ", frame " << i;
    }
}
