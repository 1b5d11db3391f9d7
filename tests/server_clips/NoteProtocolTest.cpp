// Note requests against the real server: add (with its velocity scale, range checks and DEBUG
// lines), move, resize and remove, each checked against the clip it names.

#include "tests/server/ServerTestFixture.h"

#include <gtest/gtest.h>

#include <limits>

namespace orvanth::test
{
namespace
{
// The request id that most requests here send first. Replies end with it, and a string in first
// place makes the add request read its parameters from offset 1.
const auto r = std::string ("r");
// NaN and infinity are fed to the add request's checks below, where each is refused with its own
// message.
const auto nan = std::numeric_limits<float>::quiet_NaN();
const auto infinity = std::numeric_limits<float>::infinity();

// SetUp runs before each test and adds track t1 and the clips c1 and c2 that every test names, so
// each test starts with both clips present.
class NoteRequests : public ServerSuite
{
protected:
    void SetUp() override
    {
        // The base SetUp has to run first, because the requests that follow go through its
        // exchange.
        ServerSuite::SetUp();
        // This uses "setup" as the request id, and "t1" as the track id that addClip names.
        exchange ("/daw/track/add", { std::string ("setup"), std::string ("t1") });
        addClip ("c1");
        addClip ("c2");
    }

    void addClip (const std::string& clipId)
    {
        // The arguments are request id "setup", track t1, the name "Clip", the ints 0 and 4, and
        // the clip id. A first reply int of 1 means success, as in every reply checked in this
        // file.
        const auto result = exchange ("/daw/midi/add", { std::string ("setup"), std::string ("t1"), std::string ("Clip"), 0, 4, clipId });
        // A failed ASSERT inside a void helper returns only from the helper, so the test keeps
        // running, and its later checks then fail on the missing clip.
        ASSERT_TRUE (result.reply);
        ASSERT_EQ (result.reply->intAt (0), 1);
    }

    Exchange addNote (const std::string& clipId, const std::string& noteId, int number = 60, float velocity = 1.0f,
                      float start = 0.0f, float length = 1.0f)
    {
        // The request id always comes first, so the server sees seven arguments and logs
        // paramOffset 1. Tests that need the form without an id call exchange directly.
        return exchange ("/daw/midi/note/add", { r, clipId, noteId, number, velocity, start, length });
    }

    // The clip's notes as [number, start, length, velocity, channel].
    std::vector<Args> notesOf (const std::string& clipId)
    {
        // Each entry is the argument list of one /daw/midi/clip/note message that the contents
        // request sends back.
        std::vector<Args> notes;

        // The velocity test matches these entries to its cases by position. It therefore relies on
        // the server listing notes with equal starts in the order they were added.
        for (const auto& message : exchange ("/daw/midi/clip/contents", { clipId }).messagesOn ("/daw/midi/clip/note"))
            notes.push_back (message.arguments);

        return notes;
    }
};

TEST_F (NoteRequests, AddAnswersTheNoteIdAndLogsItsArgumentsFirst)
{
    // This adds note 60 at velocity 0.5, starting at beat 1 with length 2, so each value is
    // distinct in the log.
    const auto result = addNote ("c1", "n1", 60, 0.5f, 1.0f, 2.0f);
    ASSERT_TRUE (result.reply);
    // Success is the flag 1, then the note id, then the request id echoed last.
    EXPECT_EQ (result.reply->arguments, (Args { 1, std::string ("n1"), r }));
    // The DEBUG lines come before the "command received" line. Message size 7 counts the request
    // id, which is why paramOffset is 1 and the expected types start at offset 1.
    EXPECT_TRUE (result.logged ("DEBUG: /daw/midi/note/add - Message size: 7\n"
                                "DEBUG: paramOffset: 1\n"
                                "DEBUG: Arg[0] = string\n"
                                "DEBUG: Arg[1] = string\n"
                                "DEBUG: Arg[2] = string\n"
                                "DEBUG: Arg[3] = int32\n"
                                "DEBUG: Arg[4] = float32\n"
                                "DEBUG: Arg[5] = float32\n"
                                "DEBUG: Arg[6] = float32\n"
                                "DEBUG: Expected types: [string/int32/float32, string, int32/float32, float32, float32, float32] at offsets [1, 2, 3, 4, 5, 6]\n"
                                "Add MIDI note command received - Frontend Clip ID: c1, Note ID: n1, Note: 60, Velocity: 0.500000, "
                                "Start beats: 1.000000, Length beats: 2.000000, Request ID: r\n"
                                "Added note to MIDI clip c1, note: 60, velocity: 0.500000, start: 1.000000, length: 2.000000, noteId: n1\n"
                                "MIDI note added successfully with noteId: n1\n"
                                "Finished processing OSC message: /daw/midi/note/add\n")) << result.log;

    // Velocity 0.5 comes back as 63/127: 0.5 × 127 = 63.5, which is stored as step 63. The channel
    // is 1.
    EXPECT_EQ (notesOf ("c1"), (std::vector<Args> { { 60, 1.0f, 2.0f, 63.0f / 127.0f, 1 } }));
}

TEST_F (NoteRequests, VelocityIsStoredInStepsOf127AndReportedBack)
{
    struct Case { float sent; float reported; };

    // 0.999 × 127 = 126.87 is stored as 126, so the step is truncated, not rounded. 1.0 and 0.0
    // map exactly to steps 127 and 0.
    const std::vector<Case> cases { { 1.0f, 1.0f }, { 0.5f, 63.0f / 127.0f }, { 0.0f, 0.0f }, { 0.999f, 126.0f / 127.0f } };

    for (size_t i = 0; i < cases.size(); ++i)
    {
        // The note ids are "0" to "3", one note per case, all at pitch 60 and start 0.
        const auto added = addNote ("c1", std::to_string (i), 60, cases[i].sent);
        ASSERT_TRUE (added.reply);
        ASSERT_EQ (added.reply->intAt (0), 1);
    }

    const auto notes = notesOf ("c1");
    ASSERT_EQ (notes.size(), cases.size());

    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE (cases[i].sent);
        // Index 3 is the velocity in the [number, start, length, velocity, channel] layout,
        // compared exactly as a float argument.
        EXPECT_EQ (notes[i][3], OscArgument (cases[i].reported));
    }
}

TEST_F (NoteRequests, AddTakesNumericClipIdsAndNoteNumbersAndTruncatesFloats)
{
    // This clip's id reads as a number, so an int32 or float clip id can name it.
    addClip ("12");

    // No request id: the int32 clip id comes first.
    const auto numeric = exchange ("/daw/midi/note/add", { 12, std::string ("n1"), 60.7f, 1.0f, 0.0f, 1.0f });
    ASSERT_TRUE (numeric.reply);
    // With no request id sent, the reply carries none: only the flag and the note id.
    EXPECT_EQ (numeric.reply->arguments, (Args { 1, std::string ("n1") }));
    EXPECT_TRUE (numeric.logged ("DEBUG: paramOffset: 0\n")) << numeric.log;
    EXPECT_TRUE (numeric.logged ("Add MIDI note command received - Frontend Clip ID: 12, Note ID: n1, Note: 60,")) << numeric.log;

    // The float clip id 12.9 is truncated to 12 and so names clip "12". The note id is n2, with
    // pitch 62 at beat 1.
    const auto floatId = exchange ("/daw/midi/note/add", { 12.9f, std::string ("n2"), 62, 1.0f, 1.0f, 1.0f });
    ASSERT_TRUE (floatId.reply);
    EXPECT_EQ (floatId.reply->intAt (0), 1);

    // Both notes land in clip "12", and the first one's pitch reads 60, from 60.7.
    EXPECT_EQ (notesOf ("12"), (std::vector<Args> { { 60, 0.0f, 1.0f, 1.0f, 1 }, { 62, 1.0f, 1.0f, 1.0f, 1 } }));
}

TEST_F (NoteRequests, AddRefusesValuesOutOfRangeOrNotANumberWithoutTheClosingLine)
{
    struct Case
    {
        int number;
        float velocity, start, length;
        std::string message;
    };

    // Every case uses note id "n" on c1. Since each case is refused, no note is stored and the id
    // never clashes.
    for (const auto& c : {
             Case { 128, 1.0f, 0.0f, 1.0f, "Note number 128 is out of range. Must be between 0-127." },
             Case { -1, 1.0f, 0.0f, 1.0f, "Note number -1 is out of range. Must be between 0-127." },
             Case { 60, 1.5f, 0.0f, 1.0f, "Velocity 1.5 is out of range. Must be between 0.0-1.0." },
             Case { 60, -0.25f, 0.0f, 1.0f, "Velocity -0.25 is out of range. Must be between 0.0-1.0." },
             Case { 60, nan, 0.0f, 1.0f, "Velocity nan is out of range. Must be between 0.0-1.0." },
             Case { 60, 1.0f, -1.0f, 1.0f, "Start time -1 cannot be negative." },
             Case { 60, 1.0f, nan, 1.0f, "Start time nan cannot be negative." },
             Case { 60, 1.0f, infinity, 1.0f, "Start time inf cannot be negative." },
             Case { 60, 1.0f, 0.0f, 0.0f, "Note length 0 must be greater than 0." },
             Case { 60, 1.0f, 0.0f, -2.0f, "Note length -2 must be greater than 0." },
             Case { 60, 1.0f, 0.0f, nan, "Note length nan must be greater than 0." },
             Case { 60, 1.0f, 0.0f, infinity, "Note length inf must be greater than 0." } })
    {
        SCOPED_TRACE (c.message);
        const auto result = addNote ("c1", "n", c.number, c.velocity, c.start, c.length);
        ASSERT_TRUE (result.reply);
        // A range refusal is the flag 0, the code INVALID_PARAMETER, the message, and the request
        // id.
        EXPECT_EQ (result.reply->arguments, (Args { 0, std::string ("INVALID_PARAMETER"), c.message, r }));
        // Range refusals end without the closing "Finished processing" line, and no note is added.
        EXPECT_FALSE (result.finished ("/daw/midi/note/add")) << result.log;
        EXPECT_FALSE (result.logged ("Added note to MIDI clip")) << result.log;
    }

    // All twelve refusals together leave c1 empty.
    EXPECT_TRUE (notesOf ("c1").empty());
}

TEST_F (NoteRequests, AddRefusesWrongTypesAndUnknownClips)
{
    // All three malformed add requests below get this same message.
    const std::string format = "Invalid message format. Expected: [requestId (optional), clipId (string), frontendNoteId (string), "
                               "noteNumber (int 0-127), velocity (float 0.0-1.0), startTimeBeats (float), lengthInBeats (float)]";

    // The cases are velocity sent as int32 1 where only float32 is taken, six arguments with the
    // length missing, and the note id sent as int32 5.
    for (const auto& arguments : { Args { r, std::string ("c1"), std::string ("n"), 60, 1, 0.0f, 1.0f },
                                   Args { r, std::string ("c1"), std::string ("n"), 60, 1.0f, 0.0f },
                                   Args { r, std::string ("c1"), 5, 60, 1.0f, 0.0f, 1.0f } })
    {
        const auto result = exchange ("/daw/midi/note/add", arguments);
        ASSERT_TRUE (result.reply);
        EXPECT_EQ (result.reply->arguments, (Args { 0, std::string ("INVALID_MESSAGE_FORMAT"), format, r }));
        // Format refusals, unlike range refusals, do log the closing line.
        EXPECT_TRUE (result.finished ("/daw/midi/note/add"));
    }

    // Clip id "x" passes the type checks and fails only at lookup, which gives MIDI_CLIP_ERROR.
    const auto unknown = addNote ("x", "n");
    ASSERT_TRUE (unknown.reply);
    EXPECT_EQ (unknown.reply->arguments, (Args { 0, std::string ("MIDI_CLIP_ERROR"),
                                                 std::string ("Failed to add MIDI note to clip x. The clip may not exist or be corrupted."), r }));
    EXPECT_TRUE (unknown.logged ("MIDI clip not found for frontend ID: x\nError: MIDI clip with frontend ID x not found\n")) << unknown.log;
    EXPECT_TRUE (unknown.finished ("/daw/midi/note/add"));
}

TEST_F (NoteRequests, MoveChangesStartAndPitchAndEchoesTheRequest)
{
    // The note has length 1.5, which the move must keep unchanged.
    addNote ("c1", "n1", 60, 1.0f, 0.0f, 1.5f);

    // The start is sent as int32 2 and the pitch as float 64.9. The reply echoes 2.0f and 64, so
    // the start becomes a float and the pitch is truncated.
    const auto move = exchange ("/daw/midi/note/move", { r, std::string ("c1"), std::string ("n1"), 2, 64.9f });
    ASSERT_TRUE (move.reply);
    EXPECT_EQ (move.reply->arguments, (Args { 1, std::string ("c1"), std::string ("n1"), 2.0f, 64, r }));
    EXPECT_TRUE (move.logged ("Move MIDI note command received - Frontend Clip ID: c1, Frontend Note ID: n1, New start: 2.000000, "
                              "New pitch: 64, Request ID: r\n"
                              "MIDI note moved successfully - Note ID: n1\n"
                              "Finished processing OSC message: /daw/midi/note/move\n")) << move.log;
    // After the move, pitch and start change while length 1.5 and velocity 1 stay.
    EXPECT_EQ (notesOf ("c1"), (std::vector<Args> { { 64, 2.0f, 1.5f, 1.0f, 1 } }));

    // No range tests: the reply echoes what was sent, whatever the engine makes of it.
    const auto wild = exchange ("/daw/midi/note/move", { r, std::string ("c1"), std::string ("n1"), -3.0f, 200 });
    ASSERT_TRUE (wild.reply);
    EXPECT_EQ (wild.reply->arguments, (Args { 1, std::string ("c1"), std::string ("n1"), -3.0f, 200, r }));
}

TEST_F (NoteRequests, ResizeChangesTheLengthOnly)
{
    addNote ("c1", "n1", 60, 1.0f, 1.0f, 1.0f);

    // The new length is sent as int32 3 and echoed as 3.0.
    const auto resize = exchange ("/daw/midi/note/resize", { r, std::string ("c1"), std::string ("n1"), 3 });
    ASSERT_TRUE (resize.reply);
    EXPECT_EQ (resize.reply->arguments, (Args { 1, std::string ("c1"), std::string ("n1"), 3.0f, r }));
    EXPECT_TRUE (resize.logged ("Resize MIDI note command received - Frontend Clip ID: c1, Frontend Note ID: n1, New length: 3.000000, Request ID: r\n"
                                "MIDI note resized successfully - Note ID: n1\n")) << resize.log;
    // Only the length changes; the note keeps pitch 60 and start 1.
    EXPECT_EQ (notesOf ("c1"), (std::vector<Args> { { 60, 1.0f, 3.0f, 1.0f, 1 } }));

    // A zero length is answered with success here, where the add request refuses it.
    const auto zero = exchange ("/daw/midi/note/resize", { r, std::string ("c1"), std::string ("n1"), 0.0f });
    ASSERT_TRUE (zero.reply);
    EXPECT_EQ (zero.reply->intAt (0), 1);
}

TEST_F (NoteRequests, RemoveTakesTheNoteAwayOnce)
{
    addNote ("c1", "n1", 60);
    addNote ("c1", "n2", 62);

    const auto remove = exchange ("/daw/midi/note/remove", { r, std::string ("c1"), std::string ("n1") });
    ASSERT_TRUE (remove.reply);
    EXPECT_EQ (remove.reply->arguments, (Args { 1, std::string ("c1"), std::string ("n1"), r }));
    EXPECT_TRUE (remove.logged ("Remove MIDI note command received - Frontend Clip ID: c1, Frontend Note ID: n1, Request ID: r\n"
                                "MIDI note removed successfully - Note ID: n1\n")) << remove.log;
    // Only n2 remains, unchanged.
    EXPECT_EQ (notesOf ("c1"), (std::vector<Args> { { 62, 0.0f, 1.0f, 1.0f, 1 } }));

    // A second removal of the same id finds nothing, answers NOTE_NOT_FOUND, and still logs the
    // closing line.
    const auto again = exchange ("/daw/midi/note/remove", { r, std::string ("c1"), std::string ("n1") });
    ASSERT_TRUE (again.reply);
    EXPECT_EQ (again.reply->arguments, (Args { 0, std::string ("NOTE_NOT_FOUND"), std::string ("Note with frontend ID n1 not found"), r }));
    EXPECT_TRUE (again.logged ("MIDI note not found for frontend ID: n1\nError: Note with frontend ID n1 not found\n")) << again.log;
    EXPECT_TRUE (again.finished ("/daw/midi/note/remove"));
}

TEST_F (NoteRequests, ANoteNamedWithTheWrongClipIsLeftAlone)
{
    addNote ("c1", "n1", 60, 1.0f, 0.0f, 1.0f);

    struct Case { std::string address; Args arguments; };

    // Each case names c2 for a note that lives in c1.
    for (const auto& c : { Case { "/daw/midi/note/move", { r, std::string ("c2"), std::string ("n1"), 2.0f, 64 } },
                           Case { "/daw/midi/note/resize", { r, std::string ("c2"), std::string ("n1"), 2.0f } },
                           Case { "/daw/midi/note/remove", { r, std::string ("c2"), std::string ("n1") } } })
    {
        SCOPED_TRACE (c.address);
        const auto result = exchange (c.address, c.arguments);
        ASSERT_TRUE (result.reply);
        // The lookup by note id finds the note in c1, so each request is refused, and the log
        // names both the clip named and the clip found.
        EXPECT_EQ (result.reply->arguments, (Args { 0, std::string ("CLIP_MISMATCH"), std::string ("Note found in wrong clip"), r }));
        EXPECT_TRUE (result.logged ("Error: Note found in wrong clip - Expected: c2, Found in: c1\n")) << result.log;
        EXPECT_TRUE (result.finished (c.address));
    }

    // None of the three refused requests changed the note.
    EXPECT_EQ (notesOf ("c1"), (std::vector<Args> { { 60, 0.0f, 1.0f, 1.0f, 1 } }));
}

TEST_F (NoteRequests, EqualNoteIdsReachTheFirstNoteInTrackClipAndSequenceOrder)
{
    // The same id "dup" goes into c1 with pitch 60 and into c2 with pitch 62.
    addNote ("c1", "dup", 60);
    addNote ("c2", "dup", 62);

    // Naming the later clip finds the earlier note, and so is refused.
    struct Case { std::string address; Args arguments; };

    for (const auto& c : { Case { "/daw/midi/note/move", { r, std::string ("c2"), std::string ("dup"), 1.0f, 61 } },
                           Case { "/daw/midi/note/resize", { r, std::string ("c2"), std::string ("dup"), 1.0f } },
                           Case { "/daw/midi/note/remove", { r, std::string ("c2"), std::string ("dup") } } })
    {
        SCOPED_TRACE (c.address);
        const auto result = exchange (c.address, c.arguments);
        ASSERT_TRUE (result.reply);
        // Only the error code, at index 1, is checked here.
        EXPECT_EQ (result.reply->stringAt (1), "CLIP_MISMATCH");
    }

    // An empty note id is stored as it is and found like any other.
    addNote ("c2", "", 70);
    const auto empty = exchange ("/daw/midi/note/remove", { r, std::string ("c2"), std::string() });
    ASSERT_TRUE (empty.reply);
    EXPECT_EQ (empty.reply->intAt (0), 1);
    // Removing the empty id takes note 70 and leaves c2's "dup" note at pitch 62, which the
    // refused requests left alone.
    EXPECT_EQ (notesOf ("c2"), (std::vector<Args> { { 62, 0.0f, 1.0f, 1.0f, 1 } }));
}

// Ids are found through an index kept beside the edit: it must follow removals, a clip taken away
// with its notes, and an id taken up again by a new note.
TEST_F (NoteRequests, AnIdFollowsItsNoteThroughRemovalsAndReuse)
{
    addNote ("c1", "n", 60);
    addNote ("c2", "n", 62);

    // Removing c1's "n" leaves c2's note as the only holder of the id.
    const auto removeFirst = exchange ("/daw/midi/note/remove", { r, std::string ("c1"), std::string ("n") });
    ASSERT_TRUE (removeFirst.reply);
    EXPECT_EQ (removeFirst.reply->intAt (0), 1);

    // The other note with the id is the one found now.
    const auto moveSecond = exchange ("/daw/midi/note/move", { r, std::string ("c2"), std::string ("n"), 2.0f, 64 });
    ASSERT_TRUE (moveSecond.reply);
    EXPECT_EQ (moveSecond.reply->intAt (0), 1);
    // The note in c2 is now found and moved to pitch 64 at beat 2.
    EXPECT_EQ (notesOf ("c2"), (std::vector<Args> { { 64, 2.0f, 1.0f, 1.0f, 1 } }));

    // A clip taken away takes its notes' ids with it.
    const auto removeClip = exchange ("/daw/midi/remove", { r, std::string ("c2") });
    ASSERT_TRUE (removeClip.reply);
    ASSERT_EQ (removeClip.reply->intAt (0), 1);

    // The note lookup fails before any clip check, so the answer is NOTE_NOT_FOUND rather than a
    // clip error.
    const auto gone = exchange ("/daw/midi/note/move", { r, std::string ("c2"), std::string ("n"), 3.0f, 65 });
    ASSERT_TRUE (gone.reply);
    EXPECT_EQ (gone.reply->arguments, (Args { 0, std::string ("NOTE_NOT_FOUND"), std::string ("Note with frontend ID n not found"), r }));
    EXPECT_TRUE (gone.logged ("MIDI note not found for frontend ID: n\n")) << gone.log;

    // A new note takes the id up again.
    addNote ("c1", "n", 67);
    // The resize reaches the new note in c1, so the id now points to it.
    const auto resize = exchange ("/daw/midi/note/resize", { r, std::string ("c1"), std::string ("n"), 3.0f });
    ASSERT_TRUE (resize.reply);
    EXPECT_EQ (resize.reply->intAt (0), 1);
    EXPECT_EQ (notesOf ("c1"), (std::vector<Args> { { 67, 0.0f, 3.0f, 1.0f, 1 } }));
}

TEST_F (NoteRequests, MoveResizeAndRemoveRefuseMalformedRequests)
{
    // The field line is the log entry, and message is the reply text for each malformed request.
    struct Case { std::string address; Args arguments; std::string line, message; };

    for (const auto& c : {
             // The move request has four arguments, with the pitch missing. The resize request
             // sends its length as a string, and the remove request sends its note id as int32.
             Case { "/daw/midi/note/move", { r, std::string ("c1"), std::string ("n1"), 2.0f },
                    "Error: Invalid move MIDI note message format - Expected frontend clip ID, note ID, start time, and note number",
                    "Invalid message format. Expected: [requestId (optional), frontendClipId (string), frontendNoteId (string), newStartTimeBeats (float), newNoteNumber (int)]" },
             Case { "/daw/midi/note/resize", { r, std::string ("c1"), std::string ("n1"), std::string ("2") },
                    "Error: Invalid resize MIDI note message format - Expected frontend clip ID, note ID, and new length",
                    "Invalid message format. Expected: [requestId (optional), frontendClipId (string), frontendNoteId (string), newLengthInBeats (float)]" },
             Case { "/daw/midi/note/remove", { r, std::string ("c1"), 1 },
                    "Error: Invalid remove MIDI note message format - Expected frontend clip ID and note ID",
                    "Invalid message format. Expected: [requestId (optional), frontendClipId (string), frontendNoteId (string)]" } })
    {
        SCOPED_TRACE (c.address);
        const auto result = exchange (c.address, c.arguments);
        ASSERT_TRUE (result.reply);
        EXPECT_EQ (result.reply->arguments, (Args { 0, std::string ("INVALID_MESSAGE_FORMAT"), c.message, r }));
        EXPECT_TRUE (result.logged (c.line + "\n")) << result.log;
        // Like the add request's format errors, these malformed requests still log the closing
        // line.
        EXPECT_TRUE (result.finished (c.address));

        // All three requests get the same five arguments. Move reads them exactly, while resize
        // and remove get extra trailing arguments, yet each still reaches the lookup and answers
        // NOTE_NOT_FOUND.
        const auto missing = exchange (c.address, { r, std::string ("c1"), std::string ("nope"), 1.0f, 60 });
        ASSERT_TRUE (missing.reply);
        EXPECT_EQ (missing.reply->arguments, (Args { 0, std::string ("NOTE_NOT_FOUND"), std::string ("Note with frontend ID nope not found"), r }));
    }
}
} // namespace
} // namespace orvanth::test
