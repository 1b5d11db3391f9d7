// MIDI-clip requests against the real server: add, clear, remove, loop, list, rename, contents,
// move, resize and duplicate, with the follow-up messages of the two id-less reads.

#include "tests/server/ServerTestFixture.h"

#include <gtest/gtest.h>

#include <regex>

namespace orvanth::test
{
namespace
{
// Request id shared by most tests. Every successful reply below ends with it, and so do most error
// replies, so comparing whole argument lists also checks that it is echoed.
const auto r = std::string ("r");

// Test fixture on top of the server suite. Its helpers send setup requests with the request id
// "setup" and fail early if the server does not answer with a leading 1, so later expectations
// only run against a known track and clip layout.
class MidiClipRequests : public ServerSuite
{
protected:
    // Because the ASSERTs sit inside a void helper, a failure ends only this helper. The calling
    // test keeps running, and its own assertions then fail on the missing track.
    void addTrack (const std::string& id)
    {
        const auto result = exchange ("/daw/track/add", { std::string ("setup"), id });
        ASSERT_TRUE (result.reply);
        ASSERT_EQ (result.reply->intAt (0), 1);
    }

    // Start and end are OscArguments rather than numbers, so a test can pass an int, a float or a
    // string and see how the server reads each type. A clip id is always given here, which keeps
    // later lookups by a known id possible.
    void addClip (const std::string& trackId, const std::string& name, OscArgument start, OscArgument end, const std::string& clipId)
    {
        const auto result = exchange ("/daw/midi/add", { std::string ("setup"), trackId, name, start, end, clipId });
        ASSERT_TRUE (result.reply);
        ASSERT_EQ (result.reply->intAt (0), 1) << result.log;
    }

    // Arguments go in the order the note-add request expects: clip id, note id, note number,
    // velocity, start beat, length beat. A helper failure prints the server log to show why the
    // note was refused.
    void addNote (const std::string& clipId, const std::string& noteId, int number, float velocity, float start, float length)
    {
        const auto result = exchange ("/daw/midi/note/add", { std::string ("setup"), clipId, noteId, number, velocity, start, length });
        ASSERT_TRUE (result.reply);
        ASSERT_EQ (result.reply->intAt (0), 1) << result.log;
    }

    // The "/daw/midi/info" messages of a list request.
    std::vector<OscMessage> infos()
    {
        // Each info carries, in order: clip id, track id, name, start beat, length in beats and a
        // trailing 0. The tests below show clips listed in the order they were added.
        return exchange ("/daw/midi/list").messagesOn ("/daw/midi/info");
    }

    std::vector<OscMessage> notesOf (const std::string& clipId)
    {
        // Each note message carries the note number, start, length, velocity and a trailing 1. An
        // unknown clip id gives an empty vector rather than a failure.
        return exchange ("/daw/midi/clip/contents", { clipId }).messagesOn ("/daw/midi/clip/note");
    }
};

// With a clip id given, the reply is 1, the id twice, then the request id. Without one, the reply
// shrinks to three arguments and holds a server-made id.
TEST_F (MidiClipRequests, AddAnswersTheNamedIdTwiceAndAGeneratedOneOnce)
{
    addTrack ("t1");

    const auto named = exchange ("/daw/midi/add", { std::string ("r1"), std::string ("t1"), std::string ("Verse"), 0, 4, std::string ("c1") });
    ASSERT_TRUE (named.reply);
    EXPECT_EQ (named.reply->arguments, (Args { 1, std::string ("c1"), std::string ("c1"), std::string ("r1") }));
    EXPECT_TRUE (named.logged ("Add MIDI clip command received with request ID: r1\n"
                               "Parsed frontend track ID as string: t1\n"
                               "Found track via ValueTree lookup for frontend ID: t1\n"
                               "Add MIDI clip command received - Frontend Track ID: t1, Name: Verse, Start beats: 0.000000, End beats: 4.000000, Frontend ID: c1\n"
                               "Stored frontend ID: c1 for EditItem\n"
                               "Added MIDI clip to track with frontend ID t1, clip frontend ID: c1, name: Verse, start beats: 0.000000, end beats: 4.000000\n"
                               "MIDI clip added successfully with ID: c1, Frontend ID: c1\n"
                               "Finished processing OSC message: /daw/midi/add\n")) << named.log;

    // Only five arguments, so no clip id is sent and the server must make one up.
    const auto generated = exchange ("/daw/midi/add", { std::string ("r1"), std::string ("t1"), std::string ("Verse"), 4, 8 });
    ASSERT_TRUE (generated.reply);
    ASSERT_EQ (generated.reply->size(), 3u) << generated.reply->toString();
    EXPECT_EQ (generated.reply->intAt (0), 1);
    const auto id = generated.reply->stringAt (1).value_or ("");
    // The generated id must be exactly 32 lowercase hex digits. Any other format fails here and is
    // printed.
    EXPECT_TRUE (std::regex_match (id, std::regex ("[0-9a-f]{32}"))) << id;
    EXPECT_EQ (generated.reply->stringAt (2), "r1");

    const auto listed = infos();
    ASSERT_EQ (listed.size(), 2u);
    // The clip spans beats 4 to 8. The listing reports start 4.0 and length 4.0 (end 8 minus start
    // 4), not the end beat.
    EXPECT_EQ (listed[1].arguments, (Args { id, std::string ("t1"), std::string ("Verse"), 4.0f, 4.0f, 0 }));
}

// The three refusals differ in shape. A short message gets only 0 and the request id and still
// logs the finished line. A numeric track id and an unknown track each get an error code and text,
// and no finished line is logged.
TEST_F (MidiClipRequests, AddRefusesShortMessagesNonStringTracksAndUnknownTracks)
{
    addTrack ("t1");

    // Only four arguments: the end beat is missing, which is below the minimum of track, name,
    // start and end after the request id.
    const auto shortMessage = exchange ("/daw/midi/add", { std::string ("r1"), std::string ("t1"), std::string ("Verse"), 0 });
    ASSERT_TRUE (shortMessage.reply);
    EXPECT_EQ (shortMessage.reply->arguments, (Args { 0, std::string ("r1") }));
    EXPECT_TRUE (shortMessage.logged ("Error: Invalid add MIDI clip message format - Expected trackId, clipName, startTime, endTime, [frontendId]\n"));
    EXPECT_TRUE (shortMessage.finished ("/daw/midi/add"));

    // The track id is the int 5. The track id must be a string, so this is refused before any
    // lookup.
    const auto numericTrack = exchange ("/daw/midi/add", { r, 5, std::string ("Verse"), 0, 4 });
    ASSERT_TRUE (numericTrack.reply);
    EXPECT_EQ (numericTrack.reply->arguments, (Args { 0, std::string ("INVALID_MESSAGE_FORMAT"),
                                                      std::string ("Invalid message format. Expected frontend track ID as string."), r }));
    EXPECT_TRUE (numericTrack.logged ("Error: Frontend track ID must be a string\n"));
    EXPECT_FALSE (numericTrack.finished ("/daw/midi/add"));

    const auto unknown = exchange ("/daw/midi/add", { r, std::string ("t9"), std::string ("Verse"), 0, 4, std::string ("c") });
    ASSERT_TRUE (unknown.reply);
    EXPECT_EQ (unknown.reply->arguments, (Args { 0, std::string ("TRACK_NOT_FOUND"), std::string ("Track not found for frontend ID: t9"), r }));
    EXPECT_TRUE (unknown.logged ("Track not found for frontend ID: t9\nError: No track found for frontend ID: t9\n")) << unknown.log;
    EXPECT_FALSE (unknown.finished ("/daw/midi/add"));

    // None of the refused adds may leave a clip behind, so the listing must be empty.
    EXPECT_TRUE (infos().empty());
}

TEST_F (MidiClipRequests, AddReadsArgumentsOfAnotherTypeAsEmptyOrZero)
{
    addTrack ("t1");

    // A start that is text reads as beat 0; a name that is a number reads as empty.
    addClip ("t1", "Verse", std::string ("2"), 4, "a");
    // The name is the int 7, so it is stored as an empty name. The float start 1.0 and end 2.5
    // give a listed length of 2.5 − 1.0 = 1.5.
    const auto unnamed = exchange ("/daw/midi/add", { r, std::string ("t1"), 7, 1.0f, 2.5f, std::string ("b") });
    ASSERT_TRUE (unnamed.reply);
    EXPECT_EQ (unnamed.reply->intAt (0), 1);

    const auto listed = infos();
    ASSERT_EQ (listed.size(), 2u);
    // Clip "a" was added with the string "2" as start. That reads as beat 0, so the listing shows
    // start 0 and length 4 − 0 = 4.
    EXPECT_EQ (listed[0].arguments, (Args { std::string ("a"), std::string ("t1"), std::string ("Verse"), 0.0f, 4.0f, 0 }));
    EXPECT_EQ (listed[1].arguments, (Args { std::string ("b"), std::string ("t1"), std::string(), 1.0f, 1.5f, 0 }));
}

TEST_F (MidiClipRequests, ListCountsMidiClipsOnlyAndSendsOneInfoEach)
{
    addTrack ("t1");
    addTrack ("t2");
    addClip ("t1", "Verse", 0, 4, "a");
    addClip ("t2", "Chorus", 8, 16, "b");

    // The list request reads no arguments, so the extra string changes nothing. The reply is 1 and
    // then the clip count, here 2.
    const auto result = exchange ("/daw/midi/list", { std::string ("ignored") });
    ASSERT_TRUE (result.reply);
    EXPECT_EQ (result.reply->arguments, (Args { 1, 2 }));
    ASSERT_FALSE (result.messages.empty());
    // The list response comes first among the messages once timer notices are dropped, before any
    // info message.
    EXPECT_EQ (result.withoutTimerNotices().front().address, "/daw/midi/list/response");

    const auto listed = result.messagesOn ("/daw/midi/info");
    ASSERT_EQ (listed.size(), 2u);
    EXPECT_EQ (listed[0].arguments, (Args { std::string ("a"), std::string ("t1"), std::string ("Verse"), 0.0f, 4.0f, 0 }));
    // Clip "b" spans beats 8 to 16, so its listed length is 16 − 8 = 8.
    EXPECT_EQ (listed[1].arguments, (Args { std::string ("b"), std::string ("t2"), std::string ("Chorus"), 8.0f, 8.0f, 0 }));
    // The log names every track before any clip. Track names are the defaults "Track 1" and "Track
    // 2", since addTrack sends no name.
    EXPECT_TRUE (result.logged ("List MIDI clips command received\n"
                                "Track Frontend ID: t1 Name: Track 1\n"
                                "Track Frontend ID: t2 Name: Track 2\n"
                                "MIDI Clip info - Frontend ID: a, Track Frontend ID: t1, Name: Verse\n"
                                "MIDI Clip info - Frontend ID: b, Track Frontend ID: t2, Name: Chorus\n"
                                "Finished processing OSC message: /daw/midi/list\n")) << result.log;
}

// Rename succeeds and echoes the clip id, but the name in the list is unchanged.
TEST_F (MidiClipRequests, RenameChangesTheDisplayNameButNotTheListedName)
{
    addTrack ("t1");
    addClip ("t1", "Verse", 0, 4, "a");

    const auto rename = exchange ("/daw/midi/rename", { r, std::string ("a"), std::string ("Hook") });
    ASSERT_TRUE (rename.reply);
    EXPECT_EQ (rename.reply->arguments, (Args { 1, std::string ("a"), r }));
    EXPECT_TRUE (rename.logged ("MIDI section rename command - Frontend ID: a, New name: Hook, Request ID: r\n"
                                "MIDI section renamed successfully - Frontend ID: a\n")) << rename.log;
    // The name field of the first info still reads "Verse" after the rename to "Hook".
    EXPECT_EQ (infos().at (0).stringAt (2), "Verse");

    const auto missing = exchange ("/daw/midi/rename", { r, std::string ("x"), std::string ("Hook") });
    ASSERT_TRUE (missing.reply);
    // The not-found reply uses the MIDI_SECTION_NOT_FOUND code. Unlike the add errors, this path
    // still logs the finished line.
    EXPECT_EQ (missing.reply->arguments, (Args { 0, std::string ("MIDI_SECTION_NOT_FOUND"), std::string ("MIDI section with frontend ID x not found."), r }));
    EXPECT_TRUE (missing.finished ("/daw/midi/rename"));

    // The new name is missing, so only the request id and clip id arrive and the request is
    // refused as a format error.
    const auto format = exchange ("/daw/midi/rename", { r, std::string ("a") });
    ASSERT_TRUE (format.reply);
    EXPECT_EQ (format.reply->arguments, (Args { 0, std::string ("INVALID_MESSAGE_FORMAT"),
                                                std::string ("Invalid message format. Expected: [requestId (optional), frontendId (string), newName (string)]"), r }));
}

// The contents request has no request id. Its first argument is the clip id, whatever its type,
// and the reply is only {1} or {0}.
TEST_F (MidiClipRequests, ContentsReportsEachNoteInOrderAndTakesTheFirstArgumentAsTheClipId)
{
    addTrack ("t1");
    // The clip id "7" is chosen so that the numeric arguments 7 and 7.9 later in this test resolve
    // to this same clip.
    addClip ("t1", "Verse", 0, 4, "7");
    addNote ("7", "n1", 60, 1.0f, 0.0f, 1.0f);
    addNote ("7", "n2", 64, 0.5f, 1.5f, 0.25f);

    const auto result = exchange ("/daw/midi/clip/contents", { std::string ("7") });
    ASSERT_TRUE (result.reply);
    EXPECT_EQ (result.reply->arguments, (Args { 1 }));
    const auto messages = result.withoutTimerNotices();
    // Four messages in order: the response, the note count, then one note message per note in the
    // order they were added.
    ASSERT_EQ (messages.size(), 4u);
    EXPECT_EQ (messages[0].address, "/daw/midi/clip/contents/response");
    EXPECT_EQ (messages[1], OscMessage ("/daw/midi/clip/note_count", { 2 }));
    // Velocity 1.0 comes back as 1.0. The fields are number 60, start 0, length 1, velocity 1,
    // then the trailing 1.
    EXPECT_EQ (messages[2], OscMessage ("/daw/midi/clip/note", { 60, 0.0f, 1.0f, 1.0f, 1 }));
    // Velocity 0.5 does not come back as 0.5 but as 63/127. Since 0.5 × 127 = 63.5, the value the
    // server reports has lost the fraction.
    EXPECT_EQ (messages[3], OscMessage ("/daw/midi/clip/note", { 64, 1.5f, 0.25f, 63.0f / 127.0f, 1 }));
    EXPECT_TRUE (result.logged ("MIDI clip contents request received for frontend clip ID: 7\n"
                                "Note info - Number: 60, Start: 0.000000, Length: 1.000000\n"
                                "Note info - Number: 64, Start: 1.500000, Length: 0.250000\n"
                                "Finished processing OSC message: /daw/midi/clip/contents\n")) << result.log;

    // Numbers are read as their integer text; a leading string is the clip id, not a request id.
    EXPECT_EQ (notesOf ("7").size(), 2u);
    // The int 7 is read as the text "7", so both notes are found.
    EXPECT_EQ (exchange ("/daw/midi/clip/contents", { 7 }).messagesOn ("/daw/midi/clip/note").size(), 2u);
    // The float 7.9 is also read as "7": the fraction is dropped before the value becomes text,
    // rather than rounding to "8".
    EXPECT_EQ (exchange ("/daw/midi/clip/contents", { 7.9f }).messagesOn ("/daw/midi/clip/note").size(), 2u);

    // A leading request id is taken as the clip id "r". No such clip exists, so the reply is {0},
    // with log lines for the failed lookup.
    const auto requestIdFirst = exchange ("/daw/midi/clip/contents", { r, std::string ("7") });
    ASSERT_TRUE (requestIdFirst.reply);
    EXPECT_EQ (requestIdFirst.reply->arguments, (Args { 0 }));
    EXPECT_TRUE (requestIdFirst.logged ("MIDI clip contents request received for frontend clip ID: r\n"
                                        "MIDI clip not found for frontend ID: r\n"
                                        "Error: MIDI clip with frontend ID r not found\n")) << requestIdFirst.log;

    // No argument, an empty string and a blob all fail to give a clip id. Each gets only the {0}
    // reply, with no count or note messages, and the finished line is still logged.
    for (const auto& arguments : { Args {}, Args { std::string() }, Args { OscBlob { 1, 2 } } })
    {
        const auto unreadable = exchange ("/daw/midi/clip/contents", arguments);
        ASSERT_TRUE (unreadable.reply);
        EXPECT_EQ (unreadable.reply->arguments, (Args { 0 }));
        EXPECT_EQ (unreadable.withoutTimerNotices().size(), 1u);
        EXPECT_TRUE (unreadable.logged ("Error: Invalid MIDI clip contents request format - Could not parse frontend clip ID\n"));
        EXPECT_TRUE (unreadable.finished ("/daw/midi/clip/contents"));
    }
}

// Clear empties a clip's notes but keeps the clip itself.
TEST_F (MidiClipRequests, ClearRemovesEveryNote)
{
    addTrack ("t1");
    addClip ("t1", "Verse", 0, 4, "a");
    addNote ("a", "n1", 60, 1.0f, 0.0f, 1.0f);
    addNote ("a", "n2", 62, 1.0f, 1.0f, 1.0f);
    addNote ("a", "n3", 64, 1.0f, 2.0f, 1.0f);

    const auto clear = exchange ("/daw/midi/clip/clear", { r, std::string ("a") });
    ASSERT_TRUE (clear.reply);
    // The reply is 1, the clip id, the number of notes removed (3 here), then the request id.
    EXPECT_EQ (clear.reply->arguments, (Args { 1, std::string ("a"), 3, r }));
    EXPECT_TRUE (clear.logged ("Clear MIDI clip command received - Frontend Clip ID: a, Request ID: r\nCleared 3 notes from MIDI clip\n")) << clear.log;
    EXPECT_TRUE (notesOf ("a").empty());

    const auto again = exchange ("/daw/midi/clip/clear", { r, std::string ("a") });
    ASSERT_TRUE (again.reply);
    // Clearing an already empty clip is not an error: it succeeds with a count of 0.
    EXPECT_EQ (again.reply->arguments, (Args { 1, std::string ("a"), 0, r }));

    const auto missing = exchange ("/daw/midi/clip/clear", { r, std::string ("x") });
    ASSERT_TRUE (missing.reply);
    EXPECT_EQ (missing.reply->arguments, (Args { 0, std::string ("CLIP_NOT_FOUND"), std::string ("MIDI clip with frontend ID x not found"), r }));
    EXPECT_TRUE (missing.finished ("/daw/midi/clip/clear"));

    // Only the request id is sent, so there is no clip id to clear and a format error comes back.
    const auto format = exchange ("/daw/midi/clip/clear", { r });
    ASSERT_TRUE (format.reply);
    EXPECT_EQ (format.reply->arguments, (Args { 0, std::string ("INVALID_MESSAGE_FORMAT"),
                                                std::string ("Invalid message format. Expected: [requestId (optional), frontendClipId (string)]"), r }));
    EXPECT_TRUE (format.logged ("Error: Invalid clear MIDI clip message format\n"));
}

// Remove deletes the clip from the listing. Its errors carry their own texts, and one of them also
// carries the clip id.
TEST_F (MidiClipRequests, RemoveTakesTheClipAwayAndAnswersItsErrorsWithTheirOwnTexts)
{
    addTrack ("t1");
    addClip ("t1", "Verse", 0, 4, "a");

    const auto remove = exchange ("/daw/midi/remove", { r, std::string ("a") });
    ASSERT_TRUE (remove.reply);
    // The success reply holds a third argument of 0 between the clip id and the request id.
    EXPECT_EQ (remove.reply->arguments, (Args { 1, std::string ("a"), 0, r }));
    EXPECT_TRUE (remove.logged ("Remove MIDI clip command received with request ID: r\n"
                                "Parsed frontend clip ID as string: a\n"
                                "MIDI clip removed successfully - Frontend ID: a\n")) << remove.log;
    EXPECT_TRUE (infos().empty());

    const auto again = exchange ("/daw/midi/remove", { r, std::string ("a") });
    ASSERT_TRUE (again.reply);
    // Removing the same clip twice fails. Unlike clear's not-found reply, this one repeats the
    // clip id before the request id.
    EXPECT_EQ (again.reply->arguments, (Args { 0, std::string ("CLIP_NOT_FOUND"), std::string ("MIDI clip with frontend ID a not found"),
                                               std::string ("a"), r }));
    EXPECT_TRUE (again.finished ("/daw/midi/remove"));

    // With only the request id, no clip id follows, so the format error is logged and the finished
    // line still appears.
    const auto nothing = exchange ("/daw/midi/remove", { r });
    ASSERT_TRUE (nothing.reply);
    EXPECT_EQ (nothing.reply->arguments, (Args { 0, std::string ("INVALID_MESSAGE_FORMAT"),
                                                 std::string ("Invalid message format - Expected frontend clip ID after requestId"), r }));
    EXPECT_TRUE (nothing.logged ("Error: Invalid remove MIDI clip message format - Expected frontend clip ID\n"));
    EXPECT_TRUE (nothing.finished ("/daw/midi/remove"));

    // A numeric clip id is refused before lookup. As with add's numeric track id, no finished line
    // is logged.
    const auto numeric = exchange ("/daw/midi/remove", { r, 3 });
    ASSERT_TRUE (numeric.reply);
    EXPECT_EQ (numeric.reply->arguments, (Args { 0, std::string ("INVALID_MESSAGE_FORMAT"),
                                                 std::string ("Invalid message format. Expected frontend clip ID as string."), r }));
    EXPECT_TRUE (numeric.logged ("Error: Frontend clip ID must be a string\n"));
    EXPECT_FALSE (numeric.finished ("/daw/midi/remove"));
}

// The loop count sets how often the clip repeats. That repetition shows up as the listed length.
TEST_F (MidiClipRequests, LoopSetRepeatsTheClipAndTruncatesAFloatCount)
{
    addTrack ("t1");
    addClip ("t1", "Verse", 0, 4, "a");

    // The float 2.9 becomes a loop count of 2: the fraction is dropped, not rounded up to 3.
    const auto loop = exchange ("/daw/midi/clip/loop/set", { r, std::string ("a"), 2.9f });
    ASSERT_TRUE (loop.reply);
    EXPECT_EQ (loop.reply->arguments, (Args { 1, r }));
    EXPECT_TRUE (loop.logged ("Setting MIDI clip loop count - Frontend ID: a, Loop Count: 2, Request ID: r\n"
                              "MIDI clip loop count set successfully\n")) << loop.log;
    // The listed length is the original 4 beats times the loop count 2, so 8.
    EXPECT_EQ (infos().at (0).floatAt (4), 8.0f);

    const auto missing = exchange ("/daw/midi/clip/loop/set", { r, std::string ("x"), 2 });
    ASSERT_TRUE (missing.reply);
    EXPECT_EQ (missing.reply->arguments, (Args { 0, std::string ("CLIP_NOT_FOUND"), std::string ("MIDI clip with frontend ID x not found"), r }));
    EXPECT_TRUE (missing.logged ("Error: MIDI clip with frontend ID x not found\n"));
    // An unknown clip logs only the error line. The separate "not found for frontend ID" lookup
    // line that contents writes must not appear.
    EXPECT_FALSE (missing.logged ("MIDI clip not found for frontend ID")) << missing.log;

    // A string loop count is refused even though its text is a number.
    const auto format = exchange ("/daw/midi/clip/loop/set", { r, std::string ("a"), std::string ("2") });
    ASSERT_TRUE (format.reply);
    EXPECT_EQ (format.reply->arguments, (Args { 0, std::string ("INVALID_MESSAGE_FORMAT"),
                                                std::string ("Invalid message format. Expected: [requestId (optional), frontendClipId (string), loopCount (int)]"), r }));
}

// Move changes only the start beat and resize changes only the length. Each accepts an int or a
// float and echoes the value as a float.
TEST_F (MidiClipRequests, MoveAndResizeTakeBeatsAsIntOrFloat)
{
    addTrack ("t1");
    addClip ("t1", "Verse", 0, 4, "a");

    // The int 8 is echoed as the float 8.0 in the reply.
    const auto move = exchange ("/daw/midi/clip/move", { r, std::string ("a"), 8 });
    ASSERT_TRUE (move.reply);
    EXPECT_EQ (move.reply->arguments, (Args { 1, std::string ("a"), 8.0f, r }));
    EXPECT_TRUE (move.logged ("Move MIDI clip command received - Frontend Clip ID: a, New start: 8.000000 beats, Request ID: r\n"
                              "Moved MIDI clip a to start time: 8.000000 beats\n")) << move.log;
    // After the move, start is 8 and the length stays 4.
    EXPECT_EQ (infos().at (0).arguments, (Args { std::string ("a"), std::string ("t1"), std::string ("Verse"), 8.0f, 4.0f, 0 }));

    const auto resize = exchange ("/daw/midi/clip/resize", { r, std::string ("a"), 2.5f });
    ASSERT_TRUE (resize.reply);
    EXPECT_EQ (resize.reply->arguments, (Args { 1, std::string ("a"), 2.5f, r }));
    EXPECT_TRUE (resize.logged ("Resize MIDI clip command received - Frontend Clip ID: a, New length: 2.500000 beats, Request ID: r\n"
                                "Resized MIDI clip a to length: 2.500000 beats\n")) << resize.log;
    // After the resize, the length is 2.5 and the start stays 8 from the earlier move.
    EXPECT_EQ (infos().at (0).arguments, (Args { std::string ("a"), std::string ("t1"), std::string ("Verse"), 8.0f, 2.5f, 0 }));

    // Each case holds the address and the exact format-error log line and reply text for that
    // request, so one loop checks both requests.
    struct Case { std::string address, formatLine, formatMessage; };

    for (const auto& c : {
             Case { "/daw/midi/clip/move", "Error: Invalid move MIDI clip message format - Expected frontend clip ID (string) and new start time (int/float)",
                    "Invalid message format. Expected: [requestId (optional), frontendClipId (string), newStartTimeBeats (int/float)]" },
             Case { "/daw/midi/clip/resize", "Error: Invalid resize MIDI clip message format - Expected frontend clip ID (string) and new length (int/float)",
                    "Invalid message format. Expected: [requestId (optional), frontendClipId (string), newLengthBeats (int/float)]" } })
    {
        // Labels any failure in this pass with the request's address, because both passes run the
        // same assertions.
        SCOPED_TRACE (c.address);
        const auto missing = exchange (c.address, { r, std::string ("x"), 1 });
        ASSERT_TRUE (missing.reply);
        EXPECT_EQ (missing.reply->arguments, (Args { 0, std::string ("CLIP_NOT_FOUND"), std::string ("MIDI clip with frontend ID x not found"), r }));
        // Both requests log the failed lookup and then the error line, and they still log the
        // finished line.
        EXPECT_TRUE (missing.logged ("Failed to find MIDI clip with frontend ID: x\nError: MIDI clip with frontend ID x not found\n")) << missing.log;
        EXPECT_TRUE (missing.finished (c.address));

        // The string "1" as the beat value is refused, because only an int or a float is accepted.
        const auto format = exchange (c.address, { r, std::string ("a"), std::string ("1") });
        ASSERT_TRUE (format.reply);
        EXPECT_EQ (format.reply->arguments, (Args { 0, std::string ("INVALID_MESSAGE_FORMAT"), c.formatMessage, r }));
        EXPECT_TRUE (format.logged (c.formatLine + "\n")) << format.log;
    }
}

// Duplicate makes a new clip on a chosen track at a chosen start. It copies the name with a
// suffix, the length and the notes.
TEST_F (MidiClipRequests, DuplicateCopiesTheNotesIntoANewClipOfTheSameLengthInBeats)
{
    addTrack ("t1");
    addTrack ("t2");
    addClip ("t1", "Verse", 0, 4, "a");
    addNote ("a", "n1", 60, 1.0f, 0.0f, 1.0f);
    addNote ("a", "n2", 64, 0.5f, 1.0f, 0.5f);
    addNote ("a", "n3", 67, 0.25f, 3.0f, 1.0f);

    // Arguments after the request id are: source clip id, target track id, start beat, and the id
    // for the new clip.
    const auto duplicate = exchange ("/daw/midi/clip/duplicate", { r, std::string ("a"), std::string ("t2"), 16, std::string ("b") });
    ASSERT_TRUE (duplicate.reply);
    // The reply echoes the new id, the target track and the start beat, with the int 16 turned
    // into the float 16.0.
    EXPECT_EQ (duplicate.reply->arguments, (Args { 1, std::string ("b"), std::string ("t2"), 16.0f, r }));
    EXPECT_TRUE (duplicate.logged ("Duplicate MIDI clip command received - Source: a, Target track: t2, Start: 16.000000 beats, New ID: b, Request ID: r\n")) << duplicate.log;
    EXPECT_TRUE (duplicate.logged ("Successfully duplicated MIDI clip a to b with 3 notes\n")) << duplicate.log;

    const auto listed = infos();
    ASSERT_EQ (listed.size(), 2u);
    // The copy is named "Verse (copy)" and sits on t2 at beat 16. It keeps the source's length of
    // 4 beats, not its end beat of 4.
    EXPECT_EQ (listed[1].arguments, (Args { std::string ("b"), std::string ("t2"), std::string ("Verse (copy)"), 16.0f, 4.0f, 0 }));

    const auto source = notesOf ("a");
    const auto copy = notesOf ("b");
    ASSERT_EQ (copy.size(), 3u);
    // The note messages of the copy must equal the source's one for one, including order, velocity
    // and the trailing field.
    EXPECT_EQ (copy, source);

    // The copy's notes carry no ids: the note ids still reach the source's notes only.
    const auto move = exchange ("/daw/midi/note/move", { r, std::string ("b"), std::string ("n1"), 0.0f, 60 });
    ASSERT_TRUE (move.reply);
    // The note move addressed to the copy fails with the CLIP_MISMATCH code as its second reply
    // argument.
    EXPECT_EQ (move.reply->stringAt (1), "CLIP_MISMATCH");
}

// An empty new id makes the server generate one. Yet the reply echoes the empty string, not the
// generated id.
TEST_F (MidiClipRequests, DuplicateWithoutANewIdGeneratesOneAndEchoesTheEmptyId)
{
    addTrack ("t1");
    addClip ("t1", "Verse", 0, 4, "a");
    addNote ("a", "n1", 60, 1.0f, 0.0f, 1.0f);

    const auto duplicate = exchange ("/daw/midi/clip/duplicate", { r, std::string ("a"), std::string ("t1"), 4.0f, std::string() });
    ASSERT_TRUE (duplicate.reply);
    // The second reply argument is the empty string sent, so the generated id cannot be taken from
    // the reply.
    EXPECT_EQ (duplicate.reply->arguments, (Args { 1, std::string(), std::string ("t1"), 4.0f, r }));

    const auto listed = infos();
    ASSERT_EQ (listed.size(), 2u);
    // The generated id is only visible in the listing, as the clip id of the second info.
    const auto id = listed[1].stringAt (0).value_or ("");
    EXPECT_TRUE (std::regex_match (id, std::regex ("[0-9a-f]{32}"))) << id;
    // Looking up the generated id finds the one copied note, which confirms that the listed id is
    // the copy's real id.
    EXPECT_EQ (notesOf (id).size(), 1u);
}

TEST_F (MidiClipRequests, DuplicateFailsForAnUnknownSourceOrTrack)
{
    addTrack ("t1");
    addClip ("t1", "Verse", 0, 4, "a");

    struct Case { std::string source, track, line; };

    // An unknown source and an unknown target track give the same DUPLICATION_FAILED reply. Only
    // the first log line tells them apart.
    for (const auto& c : { Case { "x", "t1", "Error: Source MIDI clip not found: x\n" },
                           Case { "a", "t9", "Error: Target track not found: t9\n" } })
    {
        SCOPED_TRACE (c.line);
        const auto result = exchange ("/daw/midi/clip/duplicate", { r, c.source, c.track, 0, std::string ("b") });
        ASSERT_TRUE (result.reply);
        EXPECT_EQ (result.reply->arguments, (Args { 0, std::string ("DUPLICATION_FAILED"), std::string ("Failed to duplicate MIDI clip"), r }));
        EXPECT_TRUE (result.logged (c.line + "Error: Failed to duplicate MIDI clip\n")) << result.log;
        EXPECT_TRUE (result.finished ("/daw/midi/clip/duplicate"));
    }

    // Without the fifth argument the request is a format error. The new id must be present, even
    // as an empty string.
    const auto format = exchange ("/daw/midi/clip/duplicate", { r, std::string ("a"), std::string ("t1"), 0 });
    ASSERT_TRUE (format.reply);
    EXPECT_EQ (format.reply->arguments, (Args { 0, std::string ("INVALID_MESSAGE_FORMAT"),
                                                std::string ("Invalid message format. Expected: [requestId (optional), sourceClipId (string), targetTrackId (string), "
                                                             "targetStartTimeBeats (int/float), newClipId (string)]"), r }));
    EXPECT_TRUE (format.logged ("Error: Invalid duplicate MIDI clip message format\n"));

    // Neither the failed duplicates nor the format error created a clip, so only "a" is listed.
    EXPECT_EQ (infos().size(), 1u);
}
} // namespace
} // namespace orvanth::test
