/*
 * Builds a six-track arrangement of generated sine files in a temporary folder, renders it through
 * EditFixture::render, and checks each track's tone, level, pan and timing in the resulting WAV,
 * as well as the silences between them. The fixture sets everything up before each test. Some
 * tests change solo or mute, or pass a range and a rate, before rendering. Others check the
 * failure paths: an empty range, a missing folder, and render parameters with no destination or no
 * format.
 */
#include <gtest/gtest.h>

#include "tests/playback/PlaybackTestSupport.h"
#include "tests/playback/ToneChecks.h"

#include <cmath>

using namespace orvanth::test;

namespace
{
    constexpr double sourceLevelDb = -6.0;
    // At centre, each channel gets the source level minus 3.01 dB.
    constexpr double centrePanDb = -3.01;      // constant-power pan law
    constexpr double exportRate = 44100.0;
    constexpr int leftChannel = 0, rightChannel = 1;

    // The arrangement, at 120 bpm (a beat is half a second):
    //   plain     440 Hz  0.0 - 1.0 s, centre, 0 dB
    //   muted     660 Hz  2.0 - 3.0 s
    //   quieter   440 Hz  4.0 - 5.0 s at -6 dB
    //   left      660 Hz  6.0 - 7.0 s panned hard left
    //   trimmed   the 660 Hz half of a 440/660 file, 8.0 - 8.5 s
    //   looping   0.3 s of 660 Hz then 0.2 s of silence, three loops from 10.0 s
    struct ArrangementTest : public ::testing::Test
    {
        TemporaryFolder folder;
        // Members are destroyed in reverse order, so the fixture and its edit go before the folder
        // holding the files.
        EditFixture fixture;
        engine::AudioTrack::Ptr plain, muted, quieter, pannedLeft, trimmed, looping;

        void SetUp() override
        {
            ASSERT_TRUE (writeSineWav (folder / "a440.wav", 440.0, sourceLevelDb, 1.0, exportRate));
            ASSERT_TRUE (writeSineWav (folder / "e660.wav", 660.0, sourceLevelDb, 1.0, exportRate));

            // One second in all: 0.5 s of 440 Hz followed by 0.5 s of 660 Hz.
            auto twoTones = makeSine (440.0, sourceLevelDb, 0.5, exportRate);
            append (twoTones, makeSine (660.0, sourceLevelDb, 0.5, exportRate));
            ASSERT_TRUE (writeWav (folder / "two-tones.wav", twoTones));

            auto burst = makeSine (660.0, sourceLevelDb, 0.3, exportRate);
            append (burst, makeSilence (0.2, exportRate));
            ASSERT_TRUE (writeWav (folder / "burst.wav", burst));

            plain = fixture.addTrack();
            ASSERT_NE (EditFixture::addWaveClip (*plain, folder / "a440.wav", 0.0, 1.0), nullptr);

            muted = fixture.addTrack();
            ASSERT_NE (EditFixture::addWaveClip (*muted, folder / "e660.wav", 2.0, 1.0), nullptr);
            muted->setMute (true);

            quieter = fixture.addTrack();
            ASSERT_NE (EditFixture::addWaveClip (*quieter, folder / "a440.wav", 4.0, 1.0), nullptr);
            quieter->getVolumePlugin()->setVolumeDb (-6.0f);

            pannedLeft = fixture.addTrack();
            ASSERT_NE (EditFixture::addWaveClip (*pannedLeft, folder / "e660.wav", 6.0, 1.0), nullptr);
            pannedLeft->getVolumePlugin()->setPan (-1.0f);

            trimmed = fixture.addTrack();
            auto trimmedClip = EditFixture::addWaveClip (*trimmed, folder / "two-tones.wav", 8.0, 1.0);
            ASSERT_NE (trimmedClip, nullptr);
            // Placed at 8.0 s, the offset skips the 440 Hz half, and the 0.5 s length keeps only
            // 660 Hz from 8.0 to 8.5 s.
            trimmedClip->setOffset (engine::TimeDuration::fromSeconds (0.5));
            trimmedClip->setLength (engine::TimeDuration::fromSeconds (0.5), false);

            looping = fixture.addTrack();
            auto loopClip = EditFixture::addWaveClip (*looping, folder / "burst.wav", 10.0, 0.5);
            ASSERT_NE (loopClip, nullptr);
            // Three 0.5 s loops from 10.0 s end at 11.5 s, which is the end of the edit and so the
            // export's length.
            loopClip->setNumberOfLoops (3);
        }
    };
}

TEST_F (ArrangementTest, ExportRendersEveryTrackAsArranged)
{
    const auto result = fixture.render (folder / "export.wav");
    ASSERT_TRUE (result.taskCreated);
    EXPECT_TRUE (result.errorMessage.isEmpty()) << result.errorMessage;
    ASSERT_TRUE (result.audio.has_value());

    const auto& audio = *result.audio;
    EXPECT_EQ (audio.bitDepth, 16);
    EXPECT_EQ (audio.sampleRate, exportRate);
    EXPECT_EQ (audio.numChannels(), 2);
    // 11.5 s at 44100 Hz is 507150 frames.
    EXPECT_EQ (audio.numFrames(), (int) std::llround (11.5 * exportRate));

    for (int channel : { leftChannel, rightChannel })
    {
        // Centre pan: -6 dB source and -3.01 dB pan give -9.01 dB per channel.
        expectTone (audio, 0.0 + 0.0, 1.0, 440.0, sourceLevelDb + centrePanDb, channel);
        // The quieter track's -6 dB volume brings this to -15.01 dB.
        expectTone (audio, 4.0, 5.0, 440.0, sourceLevelDb + centrePanDb - 6.0, channel);
        expectTone (audio, 8.0, 8.5, 660.0, sourceLevelDb + centrePanDb, channel);

        for (double loopStart : { 10.0, 10.5, 11.0 })
        {
            expectTone (audio, loopStart, loopStart + 0.3, 660.0, sourceLevelDb + centrePanDb, channel);
        }
    }

    // Hard left is expected at the full source level, with no centre-pan loss.
    expectTone (audio, 6.0, 7.0, 660.0, sourceLevelDb, leftChannel);
    EXPECT_LT (peakDb (audio, { 5.9, 7.1 }, rightChannel), silenceDb) << "a hard-left track leaks to the right";

    // Each silent stretch starts half a millisecond after the preceding tone's end.
    expectSilence (audio, 1.0005, 4.0);    // the muted track's stretch among it
    expectSilence (audio, 5.0005, 6.0);
    expectSilence (audio, 7.0005, 8.0);
    expectSilence (audio, 8.5005, 10.0);
}

TEST_F (ArrangementTest, SoloedTrackIsTheOnlyOneHeard)
{
    quieter->setSolo (true);
    const auto result = fixture.render (folder / "solo.wav");
    ASSERT_TRUE (result.audio.has_value());
    const auto& audio = *result.audio;

    expectTone (audio, 4.0, 5.0, 440.0, sourceLevelDb + centrePanDb - 6.0, leftChannel);
    // Before 4.0 s this covers the plain track too, which solo on another track must keep out.
    expectSilence (audio, 0.0, 4.0);
    expectSilence (audio, 5.0005, 11.5);

    // A soloed track that is also muted stays silent, and the others stay out too.
    quieter->setMute (true);
    const auto mutedSolo = fixture.render (folder / "muted-solo.wav");
    ASSERT_TRUE (mutedSolo.audio.has_value());
    // The whole edit length must be silent.
    expectSilence (*mutedSolo.audio, 0.0, 11.5);
}

TEST_F (ArrangementTest, RangeAndRateAreTheExportsOwn)
{
    // Part of the edit, at another rate: the tones keep their time, pitch and level.
    const auto result = fixture.render (folder / "part.wav", 48000.0,
                                        engine::TimeRange (engine::TimePosition::fromSeconds (3.5),
                                                           engine::TimePosition::fromSeconds (6.5)));
    ASSERT_TRUE (result.audio.has_value());
    const auto& audio = *result.audio;
    EXPECT_EQ (audio.sampleRate, 48000.0);
    // Three seconds at 48000 Hz is 144000 frames.
    EXPECT_EQ (audio.numFrames(), 3 * 48000);

    // The quieter tone at 4.0 s in the edit appears 0.5 s into a range starting at 3.5 s.
    expectTone (audio, 0.5, 1.5, 440.0, sourceLevelDb + centrePanDb - 6.0, leftChannel);
    // The hard-left tone at 6.0 s should start at 2.5 s into the range; searching from 2.0 s skips
    // the quieter tone, and the onset must land within 1 ms.
    EXPECT_NEAR (*onsetSeconds (audio, onsetThresholdDb, leftChannel, 2.0), 2.5, 0.001);
}

TEST_F (ArrangementTest, FailedRenderLeavesAnExistingFileAlone)
{
    const auto target = folder / "keep.wav";
    ASSERT_TRUE (writeSineWav (target, 1000.0, -1.0, 0.1, 44100.0));
    juce::MemoryBlock before;
    // The file's bytes are kept so they can be compared after the failed render.
    ASSERT_TRUE (juce::File (target.string()).loadFileAsData (before));

    // An empty range renders nothing: the task says why and the old file stays.
    const auto result = fixture.render (target, 44100.0,
                                        engine::TimeRange (engine::TimePosition::fromSeconds (2.0),
                                                           engine::TimePosition::fromSeconds (2.0)));
    ASSERT_TRUE (result.taskCreated);
    EXPECT_TRUE (result.errorMessage.isNotEmpty());
    juce::MemoryBlock after;
    ASSERT_TRUE (juce::File (target.string()).loadFileAsData (after));
    EXPECT_EQ (after, before);

    // No temporary file is left beside it either.
    EXPECT_EQ (juce::File (folder.path().string()).getNumberOfChildFiles (juce::File::findFiles, "*.wav"), 5);
}

TEST_F (ArrangementTest, RenderIntoMissingFolderFailsWithAMessage)
{
    const auto result = fixture.render (folder / "no" / "such" / "folder" / "out.wav");
    ASSERT_TRUE (result.taskCreated);
    EXPECT_TRUE (result.errorMessage.isNotEmpty());
    EXPECT_FALSE (result.audio.has_value());
}

TEST (RenderTask, NeedsAnEditAFormatAndADestination)
{
    EditFixture fixture;
    engine::Renderer::Parameters params (*fixture.edit);
    // Parameters with no destination file give no task.
    EXPECT_EQ (engine::render_utils::createRenderTask (params, "no file", nullptr, nullptr), nullptr);

    params.destFile = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("x.wav");
    // With a destination but no format there is still no task.
    params.audioFormat = nullptr;
    EXPECT_EQ (engine::render_utils::createRenderTask (params, "no format", nullptr, nullptr), nullptr);
}
