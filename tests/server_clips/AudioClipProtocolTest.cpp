// Audio-clip requests against the real server: add, list, move, resize, trim, remove, rename and
// loop, on generated WAV files.

#include "tests/server/ServerTestFixture.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestWav.h"

#include <gtest/gtest.h>

#include <limits>
#include <regex>

namespace orvanth::test
{
namespace
{
const auto nan = std::numeric_limits<float>::quiet_NaN();

class AudioClipRequests : public ServerSuite
{
protected:
    static void SetUpTestSuite()
    {
        ServerSuite::SetUpTestSuite();
        fixtures = std::make_unique<TemporaryFolder> ("orvanth-clip-fixtures");
        writeSineWav (fixtures->path() / "tone.wav", 440.0, -6.0, 4.0);
        writeSineWav (fixtures->path() / "other.wav", 220.0, -6.0, 2.0);
        fixtures->writeFile ("notes.wav", "these are words, not samples\n");
    }

    static void TearDownTestSuite()
    {
        fixtures.reset();
        ServerSuite::TearDownTestSuite();
    }

    static std::string fixture (const std::string& name)  { return (fixtures->path() / name).string(); }

    // Adds a track with request id "setup" and stops on a failed reply. ASSERT macros in a void
    // helper return only from the helper, so the calling test keeps running after a failure here.
    void addTrack (const std::string& id)
    {
        const auto result = exchange ("/daw/track/add", { std::string ("setup"), id });
        ASSERT_TRUE (result.reply);
        ASSERT_EQ (result.reply->intAt (0), 1);
    }

    // Adds tone.wav and returns the id it received.
    std::string addClip (const std::string& trackId, OscArgument start, OscArgument length, const std::string& sectionId,
                         const std::string& file = "tone.wav")
    {
        // Sends request id "setup". Start and length are OscArgument, so a caller picks int or
        // float just as a client would.
        const auto result = exchange ("/daw/clip/add", { std::string ("setup"), trackId, fixture (file), start, length, sectionId });
        EXPECT_TRUE (result.reply);
        // Compares the optional status with 1, so a missing reply fails the expectation instead of
        // being dereferenced. The server log is printed on failure.
        EXPECT_EQ (result.reply ? result.reply->intAt (0) : std::nullopt, 1) << result.log;
        // The second reply value is the id the clip was stored under. The reply has the shape {1,
        // id, section id, request id}. With no reply the helper returns an empty string.
        return result.reply ? result.reply->stringAt (1).value_or ("") : "";
    }

    // The list reply without a request id: 1, n, then five values per clip.
    Args list()
    {
        // Sent with no arguments, so the reply starts directly with the status and carries no
        // request id.
        const auto result = exchange ("/daw/clip/list");
        EXPECT_TRUE (result.reply);
        // An empty Args on a missing reply makes every list comparison in the tests fail.
        return result.reply ? result.reply->arguments : Args {};
    }

    // Inline static, so one folder serves every test of the suite. It exists only between
    // SetUpTestSuite and TearDownTestSuite.
    static inline std::unique_ptr<TemporaryFolder> fixtures;
};

// The miss reply shared by move, resize, trim and remove has five values: status 0, code, message,
// the clip id that was asked for, then the request id. Loop set answers without the clip id.
Args clipNotFound (const std::string& clipId, const std::string& requestId)
{
    return { 0, std::string ("CLIP_NOT_FOUND"), "Audio clip with frontend ID " + clipId + " not found", clipId, requestId };
}

TEST_F (AudioClipRequests, AddPlacesTheFileWithTheFirstTempoAndAnswersBothIds)
{
    addTrack ("t1");

    // An int32 start and a float32 length are both accepted by add.
    const auto result = exchange ("/daw/clip/add", { std::string ("r"), std::string ("t1"), fixture ("tone.wav"), 4, 8.0f, std::string ("s1") });
    ASSERT_TRUE (result.reply);
    // The reply echoes the section id twice, then the request id. The next test shows that the
    // first of the two is the id actually used, and the second is the section id exactly as it was
    // sent.
    EXPECT_EQ (result.reply->arguments, (Args { 1, std::string ("s1"), std::string ("s1"), std::string ("r") }));
    EXPECT_TRUE (result.logged ("Add clip command received - Frontend Track ID: t1, File: " + fixture ("tone.wav")
                                + ", Start time: 4.000000, Length: 8.000000, Section ID: s1, Request ID: r\n")) << result.log;
    // The log reports the start in seconds. Beat 4 at the first tempo of 120 bpm is 4 × 0.5 s = 2
    // s.
    EXPECT_TRUE (result.logged ("Stored frontend ID: s1 for EditItem\n"
                                "Added audio clip with frontend ID: s1\n"
                                "Added audio clip to track with frontend ID t1, clip frontend ID: s1, file: " + fixture ("tone.wav")
                                + ", start time: 2.000000\n"
                                "Clip added successfully\n"
                                "Finished processing OSC message: /daw/clip/add\n")) << result.log;

    // The list converts back to beats (start 4, length 8) and names the file only, without its
    // folder.
    EXPECT_EQ (list(), (Args { 1, 1, std::string ("s1"), std::string ("t1"), 4.0f, 8.0f, std::string ("tone.wav") }));
}

TEST_F (AudioClipRequests, AddWithoutSectionIdGeneratesAnIdThatLaterRequestsFind)
{
    addTrack ("t1");

    // An empty section id asks the server to make an id. The seventh argument is the optional
    // display name.
    const auto result = exchange ("/daw/clip/add", { std::string ("r"), std::string ("t1"), fixture ("tone.wav"), 0, 2,
                                                     std::string (), std::string ("Intro") });
    ASSERT_TRUE (result.reply);
    // The reply is still four values: status, generated id, the empty section id as sent, request
    // id.
    ASSERT_EQ (result.reply->size(), 4u) << result.reply->toString();
    const auto generated = result.reply->stringAt (1).value_or ("");
    // Generated ids are 32 lowercase hexadecimal characters.
    EXPECT_TRUE (std::regex_match (generated, std::regex ("[0-9a-f]{32}"))) << generated;
    EXPECT_EQ (result.reply->stringAt (2), "");
    EXPECT_EQ (result.reply->stringAt (3), "r");
    EXPECT_TRUE (result.logged (", Section ID: , Name: Intro, Request ID: r\n")) << result.log;
    EXPECT_TRUE (result.logged ("Audio clip frontend name set to: Intro\nClip added successfully\n")) << result.log;

    // The generated id works as a frontend clip id for later requests.
    const auto move = exchange ("/daw/clip/move", { std::string ("m"), generated, 1.0f });
    ASSERT_TRUE (move.reply);
    EXPECT_EQ (move.reply->arguments, (Args { 1, std::string ("m") }));

    // The list names the file, never the display name.
    EXPECT_EQ (list(), (Args { 1, 1, generated, std::string ("t1"), 1.0f, 2.0f, std::string ("tone.wav") }));
}

TEST_F (AudioClipRequests, AddRefusesBadRequestsAndLeavesTheEditAsItWas)
{
    addTrack ("t1");

    struct Case
    {
        std::string what;
        Args arguments;
        std::string code, message;
        // Tells whether the log must contain the "Finished processing" line for /daw/clip/add.
        // Only the empty-track, negative-start, NaN, zero-length and missing-file cases expect it
        // to be absent.
        bool closingLine;
    };

    const auto tone = fixture ("tone.wav");
    const std::string format = "Invalid message format. Expected: [requestId (optional), frontendTrackId (string), filePath (string), "
                               "startTime (int/float), lengthBeats (int/float), sectionId (string), name (optional string)]";
    const auto r = std::string ("r");

    for (const auto& c : {
             // Two format errors (length sent as a string, and five arguments with no section id)
             // come first. They are followed by value checks, the file check, the track lookup and
             // finally a file that exists but is not audio.
             Case { "length as text", { r, std::string ("t1"), tone, 0, std::string ("4"), std::string ("s") }, "INVALID_MESSAGE_FORMAT", format, true },
             Case { "no section id", { r, std::string ("t1"), tone, 0, 4 }, "INVALID_MESSAGE_FORMAT", format, true },
             Case { "empty track id", { r, std::string(), tone, 0, 4, std::string ("s") }, "INVALID_PARAMETER",
                    "Frontend track ID cannot be empty. Please specify a valid track ID.", false },
             Case { "negative start", { r, std::string ("t1"), tone, -1, 4, std::string ("s") }, "INVALID_PARAMETER",
                    "Start time -1 cannot be negative.", false },
             Case { "start not a number", { r, std::string ("t1"), tone, nan, 4, std::string ("s") }, "INVALID_PARAMETER",
                    "Start time nan cannot be negative.", false },
             Case { "zero length", { r, std::string ("t1"), tone, 0, 0.0f, std::string ("s") }, "INVALID_PARAMETER",
                    "Length 0 must be positive.", false },
             Case { "length not a number", { r, std::string ("t1"), tone, 0, nan, std::string ("s") }, "INVALID_PARAMETER",
                    "Length nan must be positive.", false },
             Case { "missing file", { r, std::string ("t1"), fixture ("missing.wav"), 0, 4, std::string ("s") }, "FILE_NOT_FOUND",
                    "Audio file not found: " + fixture ("missing.wav") + ". Please check the file path and ensure the file exists.", false },
             Case { "unknown track", { r, std::string ("t9"), tone, 0, 4, std::string ("s") }, "TRACK_NOT_FOUND",
                    "Track with frontend ID t9 not found. Available tracks can be listed with /daw/track/list.", true },
             Case { "file that is not audio", { r, std::string ("t1"), fixture ("notes.wav"), 0, 4, std::string ("s") }, "CLIP_ADD_ERROR",
                    "Failed to add audio clip to track t1. The audio format may be unsupported.", true } })
    {
        SCOPED_TRACE (c.what);
        const auto result = exchange ("/daw/clip/add", c.arguments);
        ASSERT_TRUE (result.reply);
        // Every refusal from add has four values and carries no clip id, unlike the clipNotFound
        // shape.
        EXPECT_EQ (result.reply->arguments, (Args { 0, c.code, c.message, r }));
        // The closing line is compared both ways, so a case marked false fails if the line does
        // appear.
        EXPECT_EQ (result.finished ("/daw/clip/add"), c.closingLine) << result.log;
        EXPECT_TRUE (result.logged ("Error response sent - Type: " + c.code + ", Message: " + c.message + ", Request ID: r\n")) << result.log;
    }

    // None of the refused adds left a clip in the edit.
    EXPECT_EQ (list(), (Args { 1, 0 }));
}

TEST_F (AudioClipRequests, ListPutsTheRequestIdFirstAndOnlyWhenThereIsOne)
{
    addTrack ("t1");
    addTrack ("t2");
    // Clip b is added before clip a and sits on the second track. This lets the list order be
    // checked against the order in which clips were added.
    addClip ("t2", 1, 2, "b");
    addClip ("t1", 0, 4, "a", "other.wav");
    // A MIDI clip on t1 must not show up in the audio clip list.
    exchange ("/daw/midi/add", { std::string ("r"), std::string ("t1"), std::string ("Keys"), 0, 4, std::string ("m") });

    const auto withId = exchange ("/daw/clip/list", { std::string ("L") });
    ASSERT_TRUE (withId.reply);
    // With a request id, that id comes before the status and the count. Clip a comes first,
    // although b was added first.
    EXPECT_EQ (withId.reply->arguments, (Args { std::string ("L"), 1, 2,
                                                std::string ("a"), std::string ("t1"), 0.0f, 4.0f, std::string ("other.wav"),
                                                std::string ("b"), std::string ("t2"), 1.0f, 2.0f, std::string ("tone.wav") }));
    // The "sent successfully" line is logged before the per-clip listing lines.
    EXPECT_TRUE (withId.logged ("List audio clips command received, Request ID: L\n"
                                "Audio clips list sent successfully (2 clips found)\n"
                                "Listing audio clips (2 clips):\n"
                                "  Clip ID a: Track=t1, File=other.wav, Start=0.000000 beats, Length=4.000000 beats\n"
                                "  Clip ID b: Track=t2, File=tone.wav, Start=1.000000 beats, Length=2.000000 beats\n"
                                "Finished processing OSC message: /daw/clip/list\n")) << withId.log;

    EXPECT_EQ (list(), (Args { 1, 2, std::string ("a"), std::string ("t1"), 0.0f, 4.0f, std::string ("other.wav"),
                               std::string ("b"), std::string ("t2"), 1.0f, 2.0f, std::string ("tone.wav") }));
}

TEST_F (AudioClipRequests, ListConvertsWithTheFirstTempoOfTheMoment)
{
    addTrack ("t1");
    addClip ("t1", 4, 8, "c");   // 2 s to 6 s at 120 bpm

    // The tempo request takes a single float with no request id.
    const auto bpm = exchange ("/daw/bpm/set", { 60.0f });
    ASSERT_TRUE (bpm.reply);
    ASSERT_EQ (bpm.reply->intAt (0), 1);

    // The clip keeps its time; at 60 bpm that is beat 2 for 4 beats.
    EXPECT_EQ (list(), (Args { 1, 1, std::string ("c"), std::string ("t1"), 2.0f, 4.0f, std::string ("tone.wav") }));

    // A new clip at beat 4 now starts at 4 s.
    addClip ("t1", 4, 1, "d");
    // Two clips give 2 + 2 × 5 = 12 values. Index 9 is the second clip's start: status and count
    // fill 0–1, clip c fills 2–6, and clip d has its id at 7, track at 8 and start at 9.
    const auto clips = list();
    ASSERT_EQ (clips.size(), 12u);
    EXPECT_EQ (clips[9], OscArgument (4.0f));
}

TEST_F (AudioClipRequests, MoveAndResizeTakeBeatsAsFloat32Only)
{
    addTrack ("t1");
    addClip ("t1", 0, 8, "c");

    // 4.0f is a float32 beat value, the only type move accepts.
    const auto move = exchange ("/daw/clip/move", { std::string ("r"), std::string ("c"), 4.0f });
    ASSERT_TRUE (move.reply);
    EXPECT_EQ (move.reply->arguments, (Args { 1, std::string ("r") }));
    EXPECT_TRUE (move.logged ("Move audio clip command received - Frontend Clip ID: c, New start time: 4.000000 beats, Request ID: r\n"
                              "Moved audio clip c to start time: 4.000000 beats\n"
                              "Finished processing OSC message: /daw/clip/move\n")) << move.log;
    EXPECT_EQ (list(), (Args { 1, 1, std::string ("c"), std::string ("t1"), 4.0f, 8.0f, std::string ("tone.wav") }));

    // Resize changes only the length. The start of 4 beats set by the move stays.
    const auto resize = exchange ("/daw/clip/resize", { std::string ("r"), std::string ("c"), 2.0f });
    ASSERT_TRUE (resize.reply);
    EXPECT_EQ (resize.reply->arguments, (Args { 1, std::string ("r") }));
    EXPECT_TRUE (resize.logged ("Resize audio clip command received - Frontend Clip ID: c, New length: 2.000000 beats, Request ID: r\n"
                                "Resized audio clip c to length: 2.000000 beats\n")) << resize.log;
    EXPECT_EQ (list(), (Args { 1, 1, std::string ("c"), std::string ("t1"), 4.0f, 2.0f, std::string ("tone.wav") }));

    struct Case { std::string address, format; };

    for (const auto& c : { Case { "/daw/clip/move", "Invalid message format. Expected: [requestId (optional), frontendClipId (string), newStartTimeBeats (float)]" },
                           Case { "/daw/clip/resize", "Invalid message format. Expected: [requestId (optional), frontendClipId (string), newLengthBeats (float)]" } })
    {
        SCOPED_TRACE (c.address);
        // The same beat sent as int32 is refused with a format error. The request is still logged
        // as finished.
        const auto integer = exchange (c.address, { std::string ("r"), std::string ("c"), 4 });
        ASSERT_TRUE (integer.reply);
        EXPECT_EQ (integer.reply->arguments, (Args { 0, std::string ("INVALID_MESSAGE_FORMAT"), c.format, std::string ("r") }));
        EXPECT_TRUE (integer.finished (c.address));

        // An unknown id writes two lines: the lookup miss, then the failure of the request.
        const auto missing = exchange (c.address, { std::string ("r"), std::string ("x"), 4.0f });
        ASSERT_TRUE (missing.reply);
        EXPECT_EQ (missing.reply->arguments, clipNotFound ("x", "r"));
        EXPECT_TRUE (missing.logged ("Audio clip not found for frontend ID: x\nFailed to find audio clip with frontend ID: x\n")) << missing.log;
        EXPECT_TRUE (missing.finished (c.address));
    }

    // The refused requests left clip c as the successful move and resize set it.
    EXPECT_EQ (list(), (Args { 1, 1, std::string ("c"), std::string ("t1"), 4.0f, 2.0f, std::string ("tone.wav") }));
}

TEST_F (AudioClipRequests, TrimTakesSecondsAndRefusesAnOutPointThatIsNotAfterTheInPoint)
{
    addTrack ("t1");
    // Beat 2 for 8 beats is 1 s to 5 s at 120 bpm.
    addClip ("t1", 2, 8, "c");

    // The in and out points are seconds, not beats.
    const auto trim = exchange ("/daw/clip/trim", { std::string ("r"), std::string ("c"), 1.0f, 3.5f });
    ASSERT_TRUE (trim.reply);
    EXPECT_EQ (trim.reply->arguments, (Args { 1, std::string ("r") }));
    EXPECT_TRUE (trim.logged ("Trim audio clip command received - Frontend Clip ID: c, In point: 1.000000s, Out point: 3.500000s, Request ID: r\n"
                              "Trimmed audio clip c - In point: 1.000000s, Out point: 3.500000s, New length: 2.500000s\n")) << trim.log;
    // 2.5 s are 5 beats; the start stays.
    EXPECT_EQ (list(), (Args { 1, 1, std::string ("c"), std::string ("t1"), 2.0f, 5.0f, std::string ("tone.wav") }));

    // Equal in and out points are refused. The reply takes the CLIP_NOT_FOUND shape, and only the
    // log line names the trim points as the cause.
    const auto empty = exchange ("/daw/clip/trim", { std::string ("r"), std::string ("c"), 2.0f, 2.0f });
    ASSERT_TRUE (empty.reply);
    EXPECT_EQ (empty.reply->arguments, clipNotFound ("c", "r"));
    EXPECT_TRUE (empty.logged ("Error: Invalid trim points - out point must be after in point\n")) << empty.log;
    EXPECT_TRUE (empty.finished ("/daw/clip/trim"));

    // An int32 out point is a format error, just as an int32 beat value is for move and resize.
    const auto format = exchange ("/daw/clip/trim", { std::string ("r"), std::string ("c"), 1.0f, 3 });
    ASSERT_TRUE (format.reply);
    EXPECT_EQ (format.reply->arguments, (Args { 0, std::string ("INVALID_MESSAGE_FORMAT"),
                                                std::string ("Invalid message format. Expected: [requestId (optional), frontendClipId (string), "
                                                             "inPointSeconds (float), outPointSeconds (float)]"),
                                                std::string ("r") }));

    // Neither refused trim changed the 5-beat length from the first trim.
    EXPECT_EQ (list(), (Args { 1, 1, std::string ("c"), std::string ("t1"), 2.0f, 5.0f, std::string ("tone.wav") }));
}

TEST_F (AudioClipRequests, RemoveTakesTheClipAwayOnce)
{
    addTrack ("t1");
    addClip ("t1", 0, 4, "c");

    // Two values in: request id and clip id. The reply is status and request id.
    const auto first = exchange ("/daw/clip/remove", { std::string ("r"), std::string ("c") });
    ASSERT_TRUE (first.reply);
    EXPECT_EQ (first.reply->arguments, (Args { 1, std::string ("r") }));
    EXPECT_TRUE (first.logged ("Remove audio clip command received - Frontend Clip ID: c, Request ID: r\n"
                               "Removed audio clip with frontend ID: c\n")) << first.log;
    EXPECT_EQ (list(), (Args { 1, 0 }));

    // The second remove of the same id finds nothing.
    const auto second = exchange ("/daw/clip/remove", { std::string ("r"), std::string ("c") });
    ASSERT_TRUE (second.reply);
    EXPECT_EQ (second.reply->arguments, clipNotFound ("c", "r"));
    EXPECT_TRUE (second.finished ("/daw/clip/remove"));

    // A single int argument has no request id, so the error reply ends after its message with
    // three values.
    const auto format = exchange ("/daw/clip/remove", { 5 });
    ASSERT_TRUE (format.reply);
    EXPECT_EQ (format.reply->arguments, (Args { 0, std::string ("INVALID_MESSAGE_FORMAT"),
                                                std::string ("Invalid message format. Expected: [requestId (optional), frontendClipId (string)]") }));
}

TEST_F (AudioClipRequests, RenameSetsTheDisplayNameOnly)
{
    addTrack ("t1");
    addClip ("t1", 0, 4, "c");

    const auto rename = exchange ("/daw/clip/rename", { std::string ("r"), std::string ("c"), std::string ("Chorus") });
    ASSERT_TRUE (rename.reply);
    // Unlike move or remove, a successful rename echoes the clip id before the request id.
    EXPECT_EQ (rename.reply->arguments, (Args { 1, std::string ("c"), std::string ("r") }));
    EXPECT_TRUE (rename.logged ("Audio section rename command - Frontend ID: c, New name: Chorus, Request ID: r\n"
                                "Audio section renamed successfully - Frontend ID: c\n")) << rename.log;
    // The list still shows tone.wav, since it reports the file and not the display name.
    EXPECT_EQ (list(), (Args { 1, 1, std::string ("c"), std::string ("t1"), 0.0f, 4.0f, std::string ("tone.wav") }));

    const auto missing = exchange ("/daw/clip/rename", { std::string ("r"), std::string ("x"), std::string ("N") });
    ASSERT_TRUE (missing.reply);
    // Rename misses use their own code and message, and the reply carries no clip id.
    EXPECT_EQ (missing.reply->arguments, (Args { 0, std::string ("AUDIO_SECTION_NOT_FOUND"),
                                                 std::string ("Audio section with frontend ID x not found."), std::string ("r") }));
    EXPECT_TRUE (missing.finished ("/daw/clip/rename"));

    // An int32 name is a format error.
    const auto format = exchange ("/daw/clip/rename", { std::string ("r"), std::string ("c"), 3 });
    ASSERT_TRUE (format.reply);
    EXPECT_EQ (format.reply->arguments, (Args { 0, std::string ("INVALID_MESSAGE_FORMAT"),
                                                std::string ("Invalid message format. Expected: [requestId (optional), frontendId (string), newName (string)]"),
                                                std::string ("r") }));
}

TEST_F (AudioClipRequests, LoopSetRepeatsTheClipAndTruncatesAFloatCount)
{
    addTrack ("t1");
    addClip ("t1", 0, 2, "c");

    // A float count is accepted and truncated: 2.9 becomes 2, as the log shows.
    const auto loop = exchange ("/daw/audio/clip/loop/set", { std::string ("r"), std::string ("c"), 2.9f });
    ASSERT_TRUE (loop.reply);
    EXPECT_EQ (loop.reply->arguments, (Args { 1, std::string ("r") }));
    EXPECT_TRUE (loop.logged ("Setting audio clip loop count - Frontend ID: c, Loop Count: 2, Request ID: r\n"
                              "Audio clip loop count set successfully\n")) << loop.log;
    // Two repeats of the 2-beat clip list as 4 beats.
    EXPECT_EQ (list(), (Args { 1, 1, std::string ("c"), std::string ("t1"), 0.0f, 4.0f, std::string ("tone.wav") }));

    // Its own search: a miss writes no lookup line, and the reply carries no extra value.
    const auto missing = exchange ("/daw/audio/clip/loop/set", { std::string ("r"), std::string ("x"), 2 });
    ASSERT_TRUE (missing.reply);
    EXPECT_EQ (missing.reply->arguments, (Args { 0, std::string ("CLIP_NOT_FOUND"), std::string ("Audio clip with frontend ID x not found"),
                                                 std::string ("r") }));
    EXPECT_TRUE (missing.logged ("Error: Audio clip with frontend ID x not found\n")) << missing.log;
    EXPECT_FALSE (missing.logged ("Audio clip not found for frontend ID")) << missing.log;

    // A count sent as a string is refused. Only the code and the message are checked here.
    const auto format = exchange ("/daw/audio/clip/loop/set", { std::string ("r"), std::string ("c"), std::string ("2") });
    ASSERT_TRUE (format.reply);
    EXPECT_EQ (format.reply->stringAt (1), "INVALID_MESSAGE_FORMAT");
    EXPECT_EQ (format.reply->stringAt (2), "Invalid message format. Expected: [requestId (optional), frontendClipId (string), loopCount (int)]");
}

TEST_F (AudioClipRequests, AMidiClipIsNoAudioClip)
{
    addTrack ("t1");
    exchange ("/daw/midi/add", { std::string ("r"), std::string ("t1"), std::string ("Keys"), 0, 4, std::string ("m") });

    // Each case has the address, the arguments aimed at MIDI clip m, and the error code the
    // request must answer with.
    struct Case { std::string address; Args arguments; std::string code; };
    const auto r = std::string ("r");
    const auto m = std::string ("m");

    // Every audio-clip request treats the MIDI clip's id as unknown. Rename reports a missing
    // audio section instead of a missing clip.
    for (const auto& c : { Case { "/daw/clip/move", { r, m, 1.0f }, "CLIP_NOT_FOUND" },
                           Case { "/daw/clip/resize", { r, m, 1.0f }, "CLIP_NOT_FOUND" },
                           Case { "/daw/clip/trim", { r, m, 0.0f, 1.0f }, "CLIP_NOT_FOUND" },
                           Case { "/daw/clip/remove", { r, m }, "CLIP_NOT_FOUND" },
                           Case { "/daw/clip/rename", { r, m, std::string ("N") }, "AUDIO_SECTION_NOT_FOUND" },
                           Case { "/daw/audio/clip/loop/set", { r, m, 2 }, "CLIP_NOT_FOUND" } })
    {
        SCOPED_TRACE (c.address);
        const auto result = exchange (c.address, c.arguments);
        ASSERT_TRUE (result.reply);
        EXPECT_EQ (result.reply->intAt (0), 0);
        EXPECT_EQ (result.reply->stringAt (1), c.code);
    }

    const auto midi = exchange ("/daw/midi/list");
    ASSERT_TRUE (midi.reply);
    // The MIDI clip is still there after all six requests, including remove.
    EXPECT_EQ (midi.reply->arguments, (Args { 1, 1 }));
}
} // namespace
} // namespace orvanth::test
