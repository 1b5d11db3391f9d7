/*
 * These tests drive the server's export request over the protocol and check what it writes.
 * ExportRequests writes the source WAV files once per suite into a shared temporary folder. Each
 * test then builds tracks and clips with setup requests, calls exportTo, and reads the WAV back.
 * The checks cover tones, silence, sample rate and length, along with the reply's arguments and
 * the lines the server logged.
 */
#include <gtest/gtest.h>

#include "tests/playback/ToneChecks.h"
#include "tests/server/ServerTestFixture.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestWav.h"

#include <cmath>

using namespace orvanth::test;

namespace
{
    constexpr double sourceLevelDb = -6.0;
    // A centred source reaches each channel 3.01 dB below its own level, so the -6 dB sources are
    // expected at -9.01 dB per channel.
    constexpr double centrePanDb = -3.01;      // constant-power pan law
    constexpr double rate = 44100.0;
    constexpr int leftChannel = 0, rightChannel = 1;

    // The arrangement of the engine-level test, built over the protocol (120 bpm: a beat is half
    // a second):
    //   t-plain   440 Hz  beats 0-2   (0.0 - 1.0 s), centre, 0 dB
    //   t-muted   660 Hz  beats 4-6   (2.0 - 3.0 s), muted
    //   t-quiet   440 Hz  beats 8-10  (4.0 - 5.0 s), fader at -6 dB
    //   t-left    660 Hz  beats 12-14 (6.0 - 7.0 s), panned hard left
    //   t-trim    the 660 Hz half of a 440/660 file, trimmed to 8.0 - 8.5 s
    //   t-loop    0.3 s of 660 Hz then 0.2 s of silence, three loops from 10.0 s
    class ExportRequests : public ServerSuite
    {
    protected:
        // Static so that every test in the suite shares one folder. It is reset before
        // ServerSuite's teardown.
        static inline std::unique_ptr<TemporaryFolder> files;

        static void SetUpTestSuite()
        {
            ServerSuite::SetUpTestSuite();
            files = std::make_unique<TemporaryFolder> ("orvanth-export-test");

            writeSineWav (*files / "a440.wav", 440.0, sourceLevelDb, 1.0, rate);
            writeSineWav (*files / "e660.wav", 660.0, sourceLevelDb, 1.0, rate);

            // Half a second of 440 Hz then half a second of 660 Hz, so a trim starting at 0.5 s
            // keeps only the 660 Hz half.
            auto twoTones = makeSine (440.0, sourceLevelDb, 0.5, rate);
            append (twoTones, makeSine (660.0, sourceLevelDb, 0.5, rate));
            writeWav (*files / "two-tones.wav", twoTones);

            // Each pass of the burst lasts 0.5 s. Three loops from 10.0 s start at 10.0, 10.5 and
            // 11.0 and end at 11.5 s, the length the first test expects.
            auto burst = makeSine (660.0, sourceLevelDb, 0.3, rate);
            append (burst, makeSilence (0.2, rate));
            writeWav (*files / "burst.wav", burst);
        }

        static void TearDownTestSuite()
        {
            files.reset();
            ServerSuite::TearDownTestSuite();
        }

        static std::string path (const std::string& name)      { return (*files / name).string(); }

        // ASSERT_TRUE returns only from this helper, so the calling test goes on after a missing
        // reply. A first reply argument of 1 is taken as success.
        void expectSuccess (const std::string& address, Args arguments)
        {
            const auto result = exchange (address, std::move (arguments));
            ASSERT_TRUE (result.reply) << address;
            EXPECT_EQ (result.reply->intAt (0), 1) << address << ": " << result.reply->toString();
        }

        void addTrackWithClip (const std::string& track, const std::string& file, float startBeats, float lengthBeats)
        {
            expectSuccess ("/daw/track/add", { std::string ("setup"), track });
            expectSuccess ("/daw/clip/add", { std::string ("setup"), track, path (file), startBeats, lengthBeats, "clip-" + track });
        }

        // Returns the quiet track's fader level in dB as the server reports it.
        double buildArrangement()
        {
            addTrackWithClip ("t-plain", "a440.wav", 0.0f, 2.0f);

            addTrackWithClip ("t-muted", "e660.wav", 4.0f, 2.0f);
            expectSuccess ("/daw/track/mute/set", { std::string ("setup"), std::string ("t-muted"), 1 });

            addTrackWithClip ("t-quiet", "a440.wav", 8.0f, 2.0f);
            const auto volume = exchange ("/daw/track/volume/set",
                                          { std::string ("setup"), std::string ("t-quiet"), (float) std::exp (-12.0 / 20.0) });
            // The reply's fourth argument is read as the level in dB. It is the value the tone
            // checks use, not one computed here.
            EXPECT_TRUE (volume.reply && volume.reply->floatAt (3));
            // Falls back to 0 dB when the reply or that argument is missing, after the EXPECT
            // above has recorded the failure.
            const auto quietDb = volume.reply && volume.reply->floatAt (3) ? (double) *volume.reply->floatAt (3) : 0.0;

            addTrackWithClip ("t-left", "e660.wav", 12.0f, 2.0f);
            expectSuccess ("/daw/track/pan/set", { std::string ("setup"), std::string ("t-left"), -1.0f });

            addTrackWithClip ("t-trim", "two-tones.wav", 16.0f, 2.0f);
            expectSuccess ("/daw/clip/trim", { std::string ("setup"), std::string ("clip-t-trim"), 0.5f, 1.0f });

            addTrackWithClip ("t-loop", "burst.wav", 20.0f, 1.0f);
            expectSuccess ("/daw/audio/clip/loop/set", { std::string ("setup"), std::string ("clip-t-loop"), 3 });

            return quietDb;
        }

        // The default tail asks for a WAV at quality 44100 from 0 s with an end of -1. The first
        // test shows that this renders the whole edit. The request id "export" comes back as the
        // reply's last argument.
        Exchange exportTo (const std::string& file, Args tail = { std::string ("wav"), 44100, 0.0f, -1.0f })
        {
            Args arguments { std::string ("export"), file };
            arguments.insert (arguments.end(), tail.begin(), tail.end());
            return exchange ("/daw/export", arguments);
        }
    };
}

TEST_F (ExportRequests, ExportedWavHoldsTheArrangement)
{
    const auto quietDb = buildArrangement();
    EXPECT_NEAR (quietDb, -6.0, 0.01);

    const auto file = path ("out/arrangement.wav");
    const auto result = exportTo (file);
    ASSERT_TRUE (result.reply);
    EXPECT_EQ (result.reply->arguments, (Args { 1, file, std::string ("export") }));
    EXPECT_TRUE (result.logged ("Render completed successfully - file size: ")) << result.log;
    EXPECT_TRUE (result.logged ("Export completed successfully to: " + file + "\nFinished processing OSC message: /daw/export\n"));

    const auto audio = readWav (file);
    ASSERT_TRUE (audio.has_value());
    EXPECT_EQ (audio->bitDepth, 16);
    EXPECT_EQ (audio->sampleRate, rate);
    EXPECT_EQ (audio->numChannels(), 2);
    // 11.5 s is the end of the last loop, the latest material in the edit.
    EXPECT_EQ (audio->numFrames(), (int) std::llround (11.5 * rate));

    for (int channel : { leftChannel, rightChannel })
    {
        // A centred track is checked on both channels at the pan-law loss. The quiet track adds
        // its fader level on top.
        expectTone (*audio, 0.0, 1.0, 440.0, sourceLevelDb + centrePanDb, channel);
        expectTone (*audio, 4.0, 5.0, 440.0, sourceLevelDb + centrePanDb + quietDb, channel);
        expectTone (*audio, 8.0, 8.5, 660.0, sourceLevelDb + centrePanDb, channel);

        for (double loopStart : { 10.0, 10.5, 11.0 })
            expectTone (*audio, loopStart, loopStart + 0.3, 660.0, sourceLevelDb + centrePanDb, channel);
    }

    // Hard left puts the full source level on the left channel, with no pan loss. The right
    // channel stays silent around the whole clip.
    expectTone (*audio, 6.0, 7.0, 660.0, sourceLevelDb, leftChannel);
    expectSilence (*audio, 5.9, 7.1, rightChannel);

    // Each silent window begins half a millisecond after the tone before it ends.
    expectSilence (*audio, 1.0005, 4.0);   // the muted track lies in here
    expectSilence (*audio, 5.0005, 6.0);
    expectSilence (*audio, 7.0005, 8.0);
    expectSilence (*audio, 8.5005, 10.0);

    // With the quiet track soloed, it alone is heard.
    expectSuccess ("/daw/track/solo/set", { std::string ("setup"), std::string ("t-quiet"), 1 });
    // The whole edit is still rendered, so the solo file runs to 11.5 s, and everything outside
    // the soloed clip is checked as silent.
    const auto soloFile = path ("out/solo.wav");
    ASSERT_TRUE (exportTo (soloFile).reply);
    const auto solo = readWav (soloFile);
    ASSERT_TRUE (solo.has_value());
    expectTone (*solo, 4.0, 5.0, 440.0, sourceLevelDb + centrePanDb + quietDb, leftChannel);
    expectSilence (*solo, 0.0, 4.0);
    expectSilence (*solo, 5.0005, 11.5);
}

TEST_F (ExportRequests, QualityChoosesTheRateAndTheEndIsClampedToTheEdit)
{
    addTrackWithClip ("t1", "a440.wav", 0.0f, 2.0f);
    // The edit ends at 3 s, so an end of 100 s is clamped to 3 s and an end of -1 also gives 3 s.
    addTrackWithClip ("t2", "e660.wav", 4.0f, 2.0f);   // the edit ends at 3 s

    struct Case
    {
        int quality;
        float end;
        double expectedRate, expectedSeconds;
    };

    // Qualities 0 and 1000 both render at 44100 Hz, while 1001 is taken as the rate itself. An end
    // of 2.5 s from a start of 0 gives 2.5 s.
    const Case cases[] { { 0, -1.0f, 44100.0, 3.0 }, { 1000, 100.0f, 44100.0, 3.0 }, { 48000, 2.5f, 48000.0, 2.5 },
                         { 1001, 3.0f, 1001.0, 3.0 } };

    for (auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "quality " << c.quality << ", end " << c.end);
        const auto file = path ("rates/q" + std::to_string (c.quality) + ".wav");
        const auto result = exportTo (file, { std::string ("wav"), c.quality, 0.0f, c.end });
        ASSERT_TRUE (result.reply);
        ASSERT_EQ (result.reply->intAt (0), 1) << result.log;

        const auto audio = readWav (file);
        ASSERT_TRUE (audio.has_value());
        EXPECT_EQ (audio->sampleRate, c.expectedRate);
        // The length may differ from the expected value by up to one frame at the file's rate.
        EXPECT_NEAR (audio->lengthSeconds(), c.expectedSeconds, 1.0 / c.expectedRate);
    }

    // A float quality is truncated: 48000.9 renders at 48 kHz.
    const auto file = path ("rates/float.wav");
    // A start of 1 s and an end of 2 s give one second of audio.
    ASSERT_EQ (exportTo (file, { std::string ("wav"), 48000.9f, 1.0f, 2.0f }).reply->intAt (0), 1);
    EXPECT_EQ (readWav (file)->sampleRate, 48000.0);
    EXPECT_NEAR (readWav (file)->lengthSeconds(), 1.0, 1.0 / 48000.0);
}

TEST_F (ExportRequests, RefusalsAndFailuresSayWhy)
{
    addTrackWithClip ("t1", "a440.wav", 0.0f, 2.0f);

    // mp3 and flac are accepted, the folder is made, then the export fails.
    const auto mp3 = exportTo (path ("made/for/mp3/out.mp3"), { std::string ("mp3"), 44100, 0.0f, -1.0f });
    ASSERT_TRUE (mp3.reply);
    EXPECT_EQ (mp3.reply->arguments, (Args { 0, std::string ("EXPORT_ERROR"),
                                             "Failed to export audio to " + path ("made/for/mp3/out.mp3"), std::string ("export") }));
    EXPECT_TRUE (mp3.logged ("Error: Only WAV format is currently supported\n"));
    EXPECT_FALSE (mp3.logged ("Render task created successfully"));
    EXPECT_TRUE (mp3.finished ("/daw/export"));
    EXPECT_TRUE (std::filesystem::is_directory (*files / "made" / "for" / "mp3"));

    struct Refusal
    {
        Args tail;
        std::string code, message;
        bool closingLine;
    };

    // The format is matched case-sensitively, so "WAV" is refused. A string quality and a missing
    // end time are both treated as a malformed message.
    const Refusal refusals[]
    {
        { { std::string ("WAV"), 44100, 0.0f, -1.0f }, "INVALID_FORMAT", "Unsupported format 'WAV'. Supported formats: wav, mp3, flac", false },
        { { std::string ("wav"), 44100, -0.5f, -1.0f }, "INVALID_PARAMETER", "Start time cannot be negative: -0.5", false },
        { { std::string ("wav"), std::string ("high"), 0.0f, -1.0f }, "INVALID_MESSAGE_FORMAT",
          "Invalid message format. Expected: [requestId (optional), filePath (string), format (string), quality (int), startTime (float), endTime (float)]", true },
        { { std::string ("wav"), 44100, 0.0f }, "INVALID_MESSAGE_FORMAT",
          "Invalid message format. Expected: [requestId (optional), filePath (string), format (string), quality (int), startTime (float), endTime (float)]", true },
    };

    for (auto& refusal : refusals)
    {
        SCOPED_TRACE (refusal.code);
        const auto result = exportTo (path ("refused.wav"), refusal.tail);
        ASSERT_TRUE (result.reply);
        EXPECT_EQ (result.reply->arguments, (Args { 0, refusal.code, refusal.message, std::string ("export") }));
        // Only the malformed-message refusals log the closing "Finished processing" line. The
        // others are refused without it.
        EXPECT_EQ (result.finished ("/daw/export"), refusal.closingLine);
        // A refused request leaves no file behind.
        EXPECT_FALSE (std::filesystem::exists (*files / "refused.wav"));
    }
}

TEST_F (ExportRequests, AFailedRenderIsAFailureEvenOverAnEarlierFile)
{
    addTrackWithClip ("t1", "a440.wav", 0.0f, 2.0f);

    const auto file = path ("again/out.wav");
    ASSERT_EQ (exportTo (file).reply->intAt (0), 1);
    // The size of the first export is kept so the failed export that follows can be shown to leave
    // the file untouched.
    const auto before = std::filesystem::file_size (file);

    // A start after the edit's end leaves nothing to render: the export fails, and the file
    // of the earlier export is neither taken for this one's result nor damaged.
    const auto result = exportTo (file, { std::string ("wav"), 44100, 5.0f, -1.0f });
    ASSERT_TRUE (result.reply);
    EXPECT_EQ (result.reply->stringAt (1), "EXPORT_ERROR");
    EXPECT_TRUE (result.logged ("Render task error: ")) << result.log;
    EXPECT_TRUE (result.logged ("Audio export failed: "));
    // An unchanged size and a still-readable WAV show the earlier file was neither overwritten nor
    // reported as this export's result.
    EXPECT_EQ (std::filesystem::file_size (file), before);
    EXPECT_TRUE (readWav (file).has_value());
}
