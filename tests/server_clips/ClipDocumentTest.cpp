// The clip and note requests run through the server object in this process, so that the document
// behind them can be seen and set up directly: clip times in seconds, offsets, tempo changes in the
// middle of the edit, stored velocities, undo, and a server that has no edit at all. Replies still
// travel over real UDP.

#include "logging/DAWLogger.h"
#include "server/Orvanth.h"
#include "tests/server/ServerTestFixture.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestWav.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace orvanth::test
{
namespace
{
using namespace std::chrono_literals;

// The request id used by every request in this file.
const auto r = std::string ("r");

// Settings under HOME and the log under TMPDIR stay private to this run. Set before anything
// creates the logger or an engine.
struct PrivateEnvironment
{
    // Members are initialised before this body runs, so the folder already exists when the
    // variables point into it. JACK_NO_START_SERVER keeps the JACK client library from starting a
    // JACK server.
    PrivateEnvironment()
    {
        ::setenv ("HOME", (folder.path() / "home").c_str(), 1);
        ::setenv ("TMPDIR", (folder.path() / "tmp").c_str(), 1);
        ::setenv ("JACK_NO_START_SERVER", "1", 1);
        ::unsetenv ("NODE_ENV");
        // The two folders are created here because the variables above only name them.
        std::filesystem::create_directories (folder.path() / "home");
        std::filesystem::create_directories (folder.path() / "tmp");
        // The tone file shared by every test of both suites.
        writeSineWav (folder.path() / "tone.wav", 440.0, -6.0, 8.0);
    }

    std::string tone() const { return (folder.path() / "tone.wav").string(); }

    // Removing this folder at exit takes the private settings and log with it.
    TemporaryFolder folder { "orvanth-clips-inprocess" };
};

// A namespace-scope object, so its constructor runs before main. That is before any suite creates
// the logger, the client or the server.
const PrivateEnvironment privateEnvironment;

// Converts a test argument list into a JUCE OSC message so it can go straight to the dispatcher.
juce::OSCMessage toJuce (const std::string& address, const Args& arguments)
{
    juce::OSCMessage message { juce::OSCAddressPattern (juce::String (address)) };

    for (const auto& argument : arguments)
    {
        // Only the int32, float and string alternatives are copied. An argument of any other kind
        // is skipped.
        if (auto* i = std::get_if<std::int32_t> (&argument))
            message.addInt32 (*i);
        else if (auto* f = std::get_if<float> (&argument))
            message.addFloat32 (*f);
        else if (auto* s = std::get_if<std::string> (&argument))
            message.addString (juce::String (*s));
    }

    return message;
}

std::string readFile (const std::string& path)
{
    // Opened in binary mode so the byte count matches the offsets that newLog keeps.
    std::ifstream in (path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Static members are inherited, and gtest calls SetUpTestSuite once for each suite. So
// ClipRequestsWithoutEdit and ClipDocument each get a client and a server of their own.
class InProcessClips : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The client is created before the server and released after it.
        client = std::make_unique<OscTestClient>();
        server = std::make_unique<Orvanth>();
    }

    static void TearDownTestSuite()
    {
        // The server is released first, while the client it sends to still exists.
        server.reset();
        client.reset();
    }

    void SetUp() override
    {
        // Every test stops at once if the client could not open its socket.
        ASSERT_TRUE (client->isListening());
        // Drops leftover messages and moves the log mark, so each test sees only its own replies
        // and log lines.
        client->clear();
        newLog();
    }

    // The log written since the last call, without timestamps.
    std::string newLog()
    {
        // The log only grows within a run. logMark is the byte count already seen: with a log of
        // 500 bytes and a mark of 300, the call returns bytes 300–499 and moves the mark to 500.
        const auto log = readFile (DAWLogger::getInstance().getLogFilePath());
        // If the log has not grown past the mark, the result is empty rather than an out-of-range
        // substr.
        const auto text = logMark < log.size() ? log.substr (logMark) : std::string();
        logMark = log.size();
        return withoutTimestamps (text);
    }

    // Runs a request through the dispatcher; every send is done when it returns.
    std::vector<OscMessage> request (const std::string& address, const Args& arguments = {})
    {
        // The dispatcher runs on this thread, so the request is fully handled before collection
        // starts. The 50 ms and 2 s values bound how long collectUntilQuiet waits.
        server->oscMessageReceived (toJuce (address, arguments));
        return client->collectUntilQuiet (50ms, 2s);
    }

    // Returns the first message sent to the request's own "/response" address. Other messages,
    // such as /daw/midi/info, are passed over, and nothing matching gives nullopt.
    std::optional<OscMessage> reply (const std::string& address, const Args& arguments = {})
    {
        for (const auto& message : request (address, arguments))
            if (message.address == address + "/response")
                return message;

        return std::nullopt;
    }

    // Dereferences without a check, so it may be used only after createNewEdit, as
    // ClipDocument::SetUp does.
    static engine::Edit& edit()             { return *server->getEdit(); }

    static inline std::unique_ptr<OscTestClient> client;
    static inline std::unique_ptr<Orvanth> server;
    // Per test instance, so it starts at 0 each test until SetUp's newLog moves it to the end of
    // the log.
    size_t logMark = 0;
};

//==============================================================================
// Runs first, while the server has not yet been given an edit.
class ClipRequestsWithoutEdit : public InProcessClips {};

TEST_F (ClipRequestsWithoutEdit, EachRequestAnswersItsNoEditReply)
{
    // This suite's server has never been given an edit.
    ASSERT_EQ (server->getEdit(), nullptr);

    const auto c = std::string ("c");
    const auto t = std::string ("t");
    const Args noEditLoaded { 0, std::string ("NO_EDIT_LOADED"),
                              std::string ("No edit is currently loaded. Create a new project or load an existing one first."), r };
    const Args noEdit { 0, std::string ("NO_EDIT"), std::string ("No edit loaded"), r };
    const Args audioClipNotFound { 0, std::string ("CLIP_NOT_FOUND"), std::string ("Audio clip with frontend ID c not found"), c, r };
    const Args midiClipNotFound { 0, std::string ("CLIP_NOT_FOUND"), std::string ("MIDI clip with frontend ID c not found"), r };
    const Args noteNotFound { 0, std::string ("NOTE_NOT_FOUND"), std::string ("Note with frontend ID n not found"), r };

    // closingLine defaults to true. Only /daw/midi/add ends without the "Finished processing"
    // line.
    struct Case { std::string address; Args arguments, expected; bool closingLine = true; };

    // Without an edit each request answers in its own way. Some report the missing edit (two
    // different codes). Others report their lookup as a miss. /daw/midi/list and
    // /daw/midi/clip/contents answer only a status of 0.
    for (const auto& test : {
             Case { "/daw/clip/add", { r, t, privateEnvironment.tone(), 0, 4, std::string ("s") },
                    { 0, std::string ("TRACK_NOT_FOUND"), std::string ("Track with frontend ID t not found. Available tracks can be listed with /daw/track/list."), r } },
             Case { "/daw/clip/list", { r }, { 0, std::string ("NO_EDIT_LOADED"), std::string ("Failed to list audio clips. No edit is currently loaded."), r } },
             Case { "/daw/clip/move", { r, c, 1.0f }, audioClipNotFound },
             Case { "/daw/clip/resize", { r, c, 1.0f }, audioClipNotFound },
             Case { "/daw/clip/trim", { r, c, 0.0f, 1.0f }, audioClipNotFound },
             Case { "/daw/clip/remove", { r, c }, audioClipNotFound },
             Case { "/daw/clip/rename", { r, c, std::string ("N") }, noEditLoaded },
             Case { "/daw/audio/clip/loop/set", { r, c, 2 }, noEdit },
             Case { "/daw/midi/add", { r, t, std::string ("N"), 0, 4 }, { 0, std::string ("TRACK_NOT_FOUND"), std::string ("Track not found for frontend ID: t"), r }, false },
             Case { "/daw/midi/note/add", { r, c, std::string ("n"), 60, 1.0f, 0.0f, 1.0f },
                    { 0, std::string ("MIDI_CLIP_ERROR"), std::string ("Failed to add MIDI note to clip c. The clip may not exist or be corrupted."), r } },
             Case { "/daw/midi/note/move", { r, c, std::string ("n"), 1.0f, 60 }, noteNotFound },
             Case { "/daw/midi/note/resize", { r, c, std::string ("n"), 1.0f }, noteNotFound },
             Case { "/daw/midi/note/remove", { r, c, std::string ("n") }, noteNotFound },
             Case { "/daw/midi/clip/clear", { r, c }, midiClipNotFound },
             Case { "/daw/midi/remove", { r, c }, { 0, std::string ("CLIP_NOT_FOUND"), std::string ("MIDI clip with frontend ID c not found"), c, r } },
             Case { "/daw/midi/clip/loop/set", { r, c, 2 }, noEdit },
             Case { "/daw/midi/list", { r }, { 0 } },
             Case { "/daw/midi/rename", { r, c, std::string ("N") }, noEditLoaded },
             Case { "/daw/midi/clip/contents", { c }, { 0 } },
             Case { "/daw/midi/clip/move", { r, c, 1 }, midiClipNotFound },
             Case { "/daw/midi/clip/resize", { r, c, 1 }, midiClipNotFound },
             Case { "/daw/midi/clip/duplicate", { r, c, t, 0, std::string ("d") },
                    { 0, std::string ("DUPLICATION_FAILED"), std::string ("Failed to duplicate MIDI clip"), r } } })
    {
        SCOPED_TRACE (test.address);
        const auto answer = reply (test.address, test.arguments);
        ASSERT_TRUE (answer);
        EXPECT_EQ (answer->arguments, test.expected);

        const auto log = newLog();
        // The closing line is compared both ways, so it must be absent exactly for the case marked
        // false.
        EXPECT_EQ (log.find ("Finished processing OSC message: " + test.address + "\n") != std::string::npos, test.closingLine) << log;
        // Lookups stay silent without an edit.
        for (const auto* miss : { "\nTrack not found for", "\nAudio clip not found for", "\nMIDI clip not found for", "\nMIDI note not found for" })
            EXPECT_EQ (log.find (miss), std::string::npos) << log;
    }
}

TEST_F (ClipRequestsWithoutEdit, MethodsFailAndSayWhyWhereTheyShould)
{
    juce::String id;
    // Neither add method nor the MIDI add writes a log line when there is no edit.
    EXPECT_FALSE (server->addClipToTrackById ("t", juce::File (privateEnvironment.tone()), 0.0, 1.0, id, "c"));
    EXPECT_FALSE (server->addClipToTrack ("t", juce::File (privateEnvironment.tone()), 0.0));
    EXPECT_FALSE (server->addMidiClipToTrackById ("t", "N", 0.0, 4.0, id));
    EXPECT_EQ (newLog(), "");

    EXPECT_FALSE (server->listAudioClips());
    EXPECT_FALSE (server->duplicateMidiClip ("c", "t", 0.0, "d"));
    // Only listing and duplicating write an error line, in the order the calls were made.
    EXPECT_EQ (newLog(), "Error: No edit loaded for listing audio clips\nError: No edit loaded for duplicating MIDI clip\n");
}

//==============================================================================
// A fresh edit with two tracks for every test.
class ClipDocument : public InProcessClips
{
protected:
    // Each test gets a new edit with tracks t1 and t2. The setup's replies and log lines are then
    // discarded, so the test sees only its own.
    void SetUp() override
    {
        InProcessClips::SetUp();
        server->createNewEdit();
        server->addTrack ("t1");
        server->addTrack ("t2");
        client->clear();
        newLog();
    }

    // Adds tone.wav on t1 and returns the engine clip found under the id. The result is null if
    // the add failed.
    engine::WaveAudioClip::Ptr addAudioClip (OscArgument startBeats, OscArgument lengthBeats, const std::string& id)
    {
        const auto answer = reply ("/daw/clip/add", { r, std::string ("t1"), privateEnvironment.tone(), startBeats, lengthBeats, id });
        EXPECT_TRUE (answer && answer->intAt (0) == 1);
        return server->getAudioClipByFrontendId (id);
    }

    engine::MidiClip::Ptr addMidiClip (const std::string& trackId, const std::string& name, float startBeats, float endBeats,
                                       const std::string& id)
    {
        const auto answer = reply ("/daw/midi/add", { r, trackId, name, startBeats, endBeats, id });
        EXPECT_TRUE (answer && answer->intAt (0) == 1);
        return server->getMidiClipByFrontendId (id);
    }

    // Unwraps engine positions and durations so EXPECT_DOUBLE_EQ can compare plain seconds.
    static double seconds (engine::TimePosition t)    { return t.inSeconds(); }
    static double seconds (engine::TimeDuration d)    { return d.inSeconds(); }

    // A tempo change in the middle of the edit: 120 bpm up to beat 8 (4 s), 60 bpm after it.
    static void slowDownAtBeatEight()
    {
        // insertTempo returns null when no tempo was inserted. The tests below then rely on a
        // second tempo section that does not exist.
        ASSERT_NE (edit().getTempoSequence().insertTempo (engine::BeatPosition::fromBeats (8.0), 60.0), nullptr);
    }
};

TEST_F (ClipDocument, AudioClipAddPlacesBeatsWithTheFirstTempo)
{
    auto clip = addAudioClip (4, 8, "c");
    ASSERT_NE (clip, nullptr);
    // Beats 4 to 12 at 120 bpm give 2 s to 6 s, with no offset into the file.
    EXPECT_DOUBLE_EQ (seconds (clip->getPosition().getStart()), 2.0);
    EXPECT_DOUBLE_EQ (seconds (clip->getPosition().getEnd()), 6.0);
    EXPECT_DOUBLE_EQ (seconds (clip->getPosition().getOffset()), 0.0);
    // Without a display name the clip takes the file's base name, and no frontendName property is
    // written.
    EXPECT_EQ (clip->getName(), "tone");
    EXPECT_FALSE (clip->state.hasProperty ("frontendName"));

    // A change later in the edit plays no part: beat 16 is 8 s by the first tempo, although the
    // tempo sequence puts it at 12 s.
    slowDownAtBeatEight();
    auto late = addAudioClip (16, 4, "late");
    ASSERT_NE (late, nullptr);
    EXPECT_DOUBLE_EQ (seconds (late->getPosition().getStart()), 8.0);
    // Four beats at the first tempo are 2 s.
    EXPECT_DOUBLE_EQ (seconds (late->getPosition().getLength()), 2.0);
}

TEST_F (ClipDocument, AudioClipMoveAndResizeConvertThroughTheTempoSequence)
{
    slowDownAtBeatEight();
    // Beat 16 is placed with the first tempo, at 8 s, as the previous test showed.
    auto clip = addAudioClip (16, 4, "c");   // 8 s to 10 s
    ASSERT_NE (clip, nullptr);

    // Beats 0 to 8 take 4 s, wherever the clip stands (beats 16 to 24 would take 8 s).
    ASSERT_EQ (reply ("/daw/clip/resize", { r, std::string ("c"), 8.0f })->intAt (0), 1);
    EXPECT_DOUBLE_EQ (seconds (clip->getPosition().getStart()), 8.0);
    EXPECT_DOUBLE_EQ (seconds (clip->getPosition().getLength()), 4.0);

    // Beat 12 lies 4 beats into the 60 bpm section: 4 s + 4 s. The length stays in seconds.
    ASSERT_EQ (reply ("/daw/clip/move", { r, std::string ("c"), 12.0f })->intAt (0), 1);
    // 12 beats are 8 × 0.5 s + 4 × 1 s = 8 s, so the start does not change.
    EXPECT_DOUBLE_EQ (seconds (clip->getPosition().getStart()), 8.0);
    EXPECT_DOUBLE_EQ (seconds (clip->getPosition().getLength()), 4.0);

    ASSERT_EQ (reply ("/daw/clip/move", { r, std::string ("c"), 10.0f })->intAt (0), 1);
    // Beat 10 is 8 beats at 120 bpm (4 s) plus 2 beats at 60 bpm (2 s), which is 6 s. The length
    // stays 4 s.
    EXPECT_DOUBLE_EQ (seconds (clip->getPosition().getStart()), 6.0);
    EXPECT_DOUBLE_EQ (seconds (clip->getPosition().getLength()), 4.0);
}

TEST_F (ClipDocument, TrimSetsOffsetAndLengthAndAMoveOrResizeDropsTheOffset)
{
    auto clip = addAudioClip (4, 8, "c");   // 2 s to 6 s
    ASSERT_NE (clip, nullptr);

    // The in point becomes the offset into the file and the length becomes 3.5 − 1 = 2.5 s. The
    // start stays at 2 s.
    ASSERT_EQ (reply ("/daw/clip/trim", { r, std::string ("c"), 1.0f, 3.5f })->intAt (0), 1);
    EXPECT_DOUBLE_EQ (seconds (clip->getPosition().getOffset()), 1.0);
    EXPECT_DOUBLE_EQ (seconds (clip->getPosition().getLength()), 2.5);
    EXPECT_DOUBLE_EQ (seconds (clip->getPosition().getStart()), 2.0);

    // The move resets the offset to 0 but keeps the 2.5 s length.
    ASSERT_EQ (reply ("/daw/clip/move", { r, std::string ("c"), 0.0f })->intAt (0), 1);
    EXPECT_DOUBLE_EQ (seconds (clip->getPosition().getOffset()), 0.0);
    EXPECT_DOUBLE_EQ (seconds (clip->getPosition().getLength()), 2.5);
    EXPECT_DOUBLE_EQ (seconds (clip->getPosition().getStart()), 0.0);

    ASSERT_EQ (reply ("/daw/clip/trim", { r, std::string ("c"), 1.5f, 2.0f })->intAt (0), 1);
    EXPECT_DOUBLE_EQ (seconds (clip->getPosition().getOffset()), 1.5);

    // 2 beats at 120 bpm are 1 s. The resize also resets the 1.5 s offset to 0.
    ASSERT_EQ (reply ("/daw/clip/resize", { r, std::string ("c"), 2.0f })->intAt (0), 1);
    EXPECT_DOUBLE_EQ (seconds (clip->getPosition().getOffset()), 0.0);
    EXPECT_DOUBLE_EQ (seconds (clip->getPosition().getLength()), 1.0);
}

TEST_F (ClipDocument, AudioClipAddStoresTheDisplayNameUndoably)
{
    const auto answer = reply ("/daw/clip/add", { r, std::string ("t1"), privateEnvironment.tone(), 0, 4, std::string ("c"), std::string ("Intro") });
    ASSERT_TRUE (answer && answer->intAt (0) == 1);
    auto clip = server->getAudioClipByFrontendId ("c");
    ASSERT_NE (clip, nullptr);
    // A name given on add is stored in the clip state under frontendName.
    EXPECT_EQ (clip->state["frontendName"].toString(), "Intro");

    // Opens a new transaction so the rename forms an undo step of its own.
    edit().getUndoManager().beginNewTransaction();
    ASSERT_EQ (reply ("/daw/clip/rename", { r, std::string ("c"), std::string ("Outro") })->intAt (0), 1);
    EXPECT_EQ (clip->state["frontendName"].toString(), "Outro");

    // Undoing that step brings back the name from the add.
    edit().getUndoManager().undo();
    EXPECT_EQ (clip->state["frontendName"].toString(), "Intro");
}

TEST_F (ClipDocument, MidiClipsKeepSecondsWhenMovedAndMeasureResizesFromTheEditStart)
{
    slowDownAtBeatEight();

    // Added through the tempo sequence: beats 8 to 12 are 4 s to 8 s.
    auto later = addMidiClip ("t1", "Late", 8.0f, 12.0f, "late");
    ASSERT_NE (later, nullptr);
    // MIDI clips are added through the tempo sequence: beat 8 is 4 s and beat 12 is 8 s, at 60 bpm
    // after beat 8.
    EXPECT_DOUBLE_EQ (seconds (later->getPosition().getStart()), 4.0);
    EXPECT_DOUBLE_EQ (seconds (later->getPosition().getEnd()), 8.0);

    auto clip = addMidiClip ("t1", "Verse", 0.0f, 4.0f, "c");   // 0 s to 2 s
    ASSERT_NE (clip, nullptr);

    // Moved into the slow section it keeps its 2 s, which are 2 beats there.
    const auto move = reply ("/daw/midi/clip/move", { r, std::string ("c"), 8.0f });
    ASSERT_TRUE (move);
    // The move reply echoes the clip id and the beat before the request id.
    EXPECT_EQ (move->arguments, (Args { 1, std::string ("c"), 8.0f, r }));
    // The start becomes 4 s, beat 8. The 2 s length now spans 2 beats at 60 bpm.
    EXPECT_DOUBLE_EQ (seconds (clip->getPosition().getStart()), 4.0);
    EXPECT_DOUBLE_EQ (seconds (clip->getPosition().getLength()), 2.0);

    // 4 beats measured from the edit's start take 2 s, although the clip lies where 4 beats take 4 s.
    ASSERT_EQ (reply ("/daw/midi/clip/resize", { r, std::string ("c"), 4 })->intAt (0), 1);
    EXPECT_DOUBLE_EQ (seconds (clip->getPosition().getStart()), 4.0);
    EXPECT_DOUBLE_EQ (seconds (clip->getPosition().getLength()), 2.0);

    // Keeps only the per-clip /daw/midi/info messages from everything the list request sends.
    const auto infos = [&]
    {
        std::vector<OscMessage> found;

        for (const auto& message : request ("/daw/midi/list"))
            if (message.address == "/daw/midi/info")
                found.push_back (message);

        return found;
    }();

    ASSERT_EQ (infos.size(), 2u);
    // The info reports clip c at beat 8 with a length of 2 beats, the 2 s converted at 60 bpm.
    EXPECT_EQ (infos[1].arguments, (Args { std::string ("c"), std::string ("t1"), std::string ("Verse"), 8.0f, 2.0f, 0 }));
}

TEST_F (ClipDocument, DuplicateFillsTheClipItMadeEvenWhenAnOlderClipCarriesTheSameId)
{
    slowDownAtBeatEight();

    // An older clip already holds the id "dup" that the duplicate will be given.
    auto older = addMidiClip ("t1", "Older", 12.0f, 16.0f, "dup");
    auto source = addMidiClip ("t1", "Verse", 0.0f, 4.0f, "src");
    ASSERT_NE (older, nullptr);
    ASSERT_NE (source, nullptr);

    // Three notes with different velocities, starts and lengths. Each add must succeed before the
    // duplicate.
    for (const auto& note : { Args { r, std::string ("src"), std::string ("n1"), 60, 1.0f, 0.0f, 1.0f },
                              Args { r, std::string ("src"), std::string ("n2"), 64, 0.5f, 1.0f, 0.5f },
                              Args { r, std::string ("src"), std::string ("n3"), 67, 0.25f, 3.0f, 1.0f } })
        ASSERT_EQ (reply ("/daw/midi/note/add", note)->intAt (0), 1);

    auto& sourceNotes = source->getSequence();
    // Mute and colour are set directly, with no undo manager, so that fields no request sets can
    // be checked in the copy.
    sourceNotes.getNote (1)->setMute (true, nullptr);
    sourceNotes.getNote (2)->setColour (5, nullptr);

    const auto answer = reply ("/daw/midi/clip/duplicate", { r, std::string ("src"), std::string ("t2"), 8.0f, std::string ("dup") });
    ASSERT_TRUE (answer);
    EXPECT_EQ (answer->arguments, (Args { 1, std::string ("dup"), std::string ("t2"), 8.0f, r }));

    // The notes went into the new clip, not into the older clip with the same id.
    EXPECT_EQ (older->getSequence().getNumNotes(), 0);

    // Audio track index 1 is t2, the duplicate's target. It held no clips before.
    auto targetClips = engine::getAudioTracks (edit())[1]->getClips();
    ASSERT_EQ (targetClips.size(), 1);
    auto* copy = dynamic_cast<engine::MidiClip*> (targetClips[0].get());
    ASSERT_NE (copy, nullptr);
    // The copy gets the source name with " (copy)" added, both as its name and as frontendName.
    EXPECT_EQ (copy->getName(), "Verse (copy)");
    EXPECT_EQ (copy->state["frontendName"].toString(), "Verse (copy)");
    EXPECT_EQ (copy->state["frontendId"].toString(), "dup");

    // The same length in beats: 4 beats at 60 bpm.
    EXPECT_DOUBLE_EQ (seconds (copy->getPosition().getStart()), 4.0);
    EXPECT_DOUBLE_EQ (seconds (copy->getPosition().getLength()), 4.0);

    auto& copiedNotes = copy->getSequence();
    ASSERT_EQ (copiedNotes.getNumNotes(), 3);

    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        auto* original = sourceNotes.getNote (i);
        auto* copied = copiedNotes.getNote (i);
        EXPECT_EQ (copied->getNoteNumber(), original->getNoteNumber());
        EXPECT_EQ (copied->getStartBeat(), original->getStartBeat());
        EXPECT_EQ (copied->getLengthBeats(), original->getLengthBeats());
        EXPECT_EQ (copied->getVelocity(), original->getVelocity());
        EXPECT_EQ (copied->getColour(), original->getColour());
        EXPECT_EQ (copied->isMute(), original->isMute());
        // Copied notes carry no frontend id, so they cannot clash with the source notes.
        EXPECT_FALSE (copied->state.hasProperty ("frontendId"));
    }

    EXPECT_TRUE (copiedNotes.getNote (1)->isMute());
    EXPECT_EQ (copiedNotes.getNote (2)->getColour(), 5);
}

TEST_F (ClipDocument, NoteVelocityScaleStoresTruncatedStepsAndReportsThemBack)
{
    ASSERT_NE (addMidiClip ("t1", "Verse", 0.0f, 4.0f, "c"), nullptr);

    struct Case { float sent; int stored; float reported; };
    // Velocity is scaled by 127 and truncated: 0.5 × 127 = 63.5 is stored as 63 and reported back
    // as 63/127.
    const std::vector<Case> cases { { 1.0f, 127, 1.0f }, { 0.5f, 63, 63.0f / 127.0f }, { 0.0f, 0, 0.0f } };

    for (const auto& c : cases)
        ASSERT_EQ (reply ("/daw/midi/note/add", { r, std::string ("c"), std::string ("n"), 60, c.sent, 0.0f, 1.0f })->intAt (0), 1);

    // Notes are read in the order they were added, which matches the order of the cases.
    auto& notes = server->getMidiClipByFrontendId ("c")->getSequence();
    ASSERT_EQ (notes.getNumNotes(), (int) cases.size());

    std::vector<OscMessage> reported;

    for (const auto& message : request ("/daw/midi/clip/contents", { std::string ("c") }))
        if (message.address == "/daw/midi/clip/note")
            reported.push_back (message);

    ASSERT_EQ (reported.size(), cases.size());

    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE (cases[i].sent);
        EXPECT_EQ (notes.getNote ((int) i)->getVelocity(), cases[i].stored);
        // The fourth value of each note message is the velocity, scaled back to 0–1.
        EXPECT_EQ (reported[i].floatAt (3), cases[i].reported);
    }
}

TEST_F (ClipDocument, NoteRequestsCanBeUndone)
{
    auto clip = addMidiClip ("t1", "Verse", 0.0f, 4.0f, "c");
    ASSERT_NE (clip, nullptr);
    auto& undo = edit().getUndoManager();
    auto& notes = clip->getSequence();

    // A transaction before each request makes it a separate undo step, so the undos below reverse
    // them one by one.
    undo.beginNewTransaction();
    ASSERT_EQ (reply ("/daw/midi/note/add", { r, std::string ("c"), std::string ("n"), 60, 1.0f, 1.0f, 1.0f })->intAt (0), 1);
    undo.beginNewTransaction();
    ASSERT_EQ (reply ("/daw/midi/note/move", { r, std::string ("c"), std::string ("n"), 2.0f, 62 })->intAt (0), 1);
    undo.beginNewTransaction();
    ASSERT_EQ (reply ("/daw/midi/note/resize", { r, std::string ("c"), std::string ("n"), 3.0f })->intAt (0), 1);
    undo.beginNewTransaction();
    ASSERT_EQ (reply ("/daw/midi/note/remove", { r, std::string ("c"), std::string ("n") })->intAt (0), 1);
    EXPECT_EQ (notes.getNumNotes(), 0);

    // Undoing the remove brings back the note with the 3-beat length from the resize.
    ASSERT_TRUE (undo.undo());
    ASSERT_EQ (notes.getNumNotes(), 1);
    EXPECT_DOUBLE_EQ (notes.getNote (0)->getLengthBeats().inBeats(), 3.0);

    ASSERT_TRUE (undo.undo());
    EXPECT_DOUBLE_EQ (notes.getNote (0)->getLengthBeats().inBeats(), 1.0);

    // Undoing the move restores pitch 60 and start beat 1.
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (notes.getNote (0)->getNoteNumber(), 60);
    EXPECT_DOUBLE_EQ (notes.getNote (0)->getStartBeat().inBeats(), 1.0);

    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (notes.getNumNotes(), 0);
}

TEST_F (ClipDocument, BulkNoteAddIsOneUndoStepWithoutIds)
{
    auto clip = addMidiClip ("t1", "Verse", 0.0f, 4.0f, "c");
    ASSERT_NE (clip, nullptr);
    newLog();

    // Four arrays of different lengths are refused. Empty arrays succeed with only a warning. An
    // unknown clip is refused after its lookup miss.
    EXPECT_FALSE (server->addNotesToMidiClip ("c", { 60, 62 }, { 1.0f }, { 0.0, 1.0 }, { 1.0, 1.0 }));
    EXPECT_TRUE (server->addNotesToMidiClip ("c", {}, {}, {}, {}));
    EXPECT_FALSE (server->addNotesToMidiClip ("x", {}, {}, {}, {}));
    EXPECT_EQ (newLog(), "Error: Arrays for bulk note addition must have the same size\n"
                         "Warning: No notes to add\n"
                         "MIDI clip not found for frontend ID: x\n"
                         "Error: MIDI clip with frontend ID x not found\n");

    // Parallel arrays of pitch, velocity, start and length. The same velocity scaling applies, so
    // 0.5 is stored as 63.
    EXPECT_TRUE (server->addNotesToMidiClip ("c", { 60, 62, 64 }, { 1.0f, 0.5f, 0.0f }, { 0.0, 1.0, 2.0 }, { 1.0, 0.5, 0.25 }));
    EXPECT_EQ (newLog(), "Added 3 of 3 notes to MIDI clip c\n");

    auto& notes = clip->getSequence();
    ASSERT_EQ (notes.getNumNotes(), 3);
    EXPECT_EQ (notes.getNote (1)->getVelocity(), 63);
    EXPECT_DOUBLE_EQ (notes.getNote (2)->getLengthBeats().inBeats(), 0.25);

    for (auto* note : notes.getNotes())
        EXPECT_FALSE (note->state.hasProperty ("frontendId"));

    // One undo removes all three notes, so the bulk add is a single step.
    edit().getUndoManager().undo();
    EXPECT_EQ (notes.getNumNotes(), 0);
}

TEST_F (ClipDocument, NoteMoveAndResizeMethodsCheckTheClip)
{
    addMidiClip ("t1", "A", 0.0f, 4.0f, "c1");
    addMidiClip ("t1", "B", 4.0f, 8.0f, "c2");
    ASSERT_EQ (reply ("/daw/midi/note/add", { r, std::string ("c1"), std::string ("n"), 60, 1.0f, 0.0f, 1.0f })->intAt (0), 1);
    newLog();

    // Note n lives in c1. Naming c2 is refused for both move and resize, and the log names the
    // clip that holds it.
    EXPECT_FALSE (server->moveMidiNote ("c2", "n", 2.0, 64));
    EXPECT_FALSE (server->resizeMidiNote ("c2", "n", 2.0));
    // An unknown note id writes the lookup miss, then the error.
    EXPECT_FALSE (server->moveMidiNote ("c1", "x", 2.0, 64));
    EXPECT_EQ (newLog(), "Error: Note n found in different clip than expected. Expected: c2, Found in: c1\n"
                         "Error: Note n found in different clip than expected. Expected: c2, Found in: c1\n"
                         "MIDI note not found for frontend ID: x\n"
                         "Error: Note with ID x not found\n");

    EXPECT_TRUE (server->moveMidiNote ("c1", "n", 2.0, 64));
    EXPECT_TRUE (server->resizeMidiNote ("c1", "n", 0.5));
    EXPECT_EQ (newLog(), "Moved MIDI note in clip c1, note ID: n, new start: 2.000000, new pitch: 64\n"
                         "Resized MIDI note in clip c1, note ID: n, new length: 0.500000\n");

    // getMidiNoteByFrontendId returns a pair, and .second is the note.
    auto* note = server->getMidiNoteByFrontendId ("n").second;
    ASSERT_NE (note, nullptr);
    EXPECT_EQ (note->getNoteNumber(), 64);
    EXPECT_DOUBLE_EQ (note->getStartBeat().inBeats(), 2.0);
    EXPECT_DOUBLE_EQ (note->getLengthBeats().inBeats(), 0.5);
}

TEST_F (ClipDocument, AudioClipMethodsThatNoRequestReaches)
{
    juce::String id;
    // An empty section id makes the method generate a 32-character id.
    ASSERT_TRUE (server->addClipToTrackById ("t1", juce::File (privateEnvironment.tone()), 1.0, 2.0, id, {}));
    EXPECT_EQ (id.length(), 32);

    // Unlike the request path, this method takes a start in seconds and no length.
    ASSERT_TRUE (server->addClipToTrack ("t2", juce::File (privateEnvironment.tone()), 0.5));
    EXPECT_FALSE (server->addClipToTrack ("t9", juce::File (privateEnvironment.tone()), 0.5));

    auto clips = engine::getAudioTracks (edit())[1]->getClips();
    ASSERT_EQ (clips.size(), 1);
    EXPECT_DOUBLE_EQ (seconds (clips[0]->getPosition().getStart()), 0.5);
    // The clip placed by addClipToTrack on t2 starts at 0.5 s, is 60 s long and has no frontend
    // id.
    EXPECT_DOUBLE_EQ (seconds (clips[0]->getPosition().getLength()), 60.0);
    EXPECT_FALSE (clips[0]->state.hasProperty ("frontendId"));
    newLog();

    EXPECT_TRUE (server->listAudioClips());
    // This listing is in seconds with the file name. The clip without a frontend id shows an empty
    // id.
    EXPECT_EQ (newLog(), "Listing audio clips (2 clips):\n"
                         "  Clip ID " + id.toStdString() + ": tone.wav, start: 1.000000s, length: 2.000000s\n"
                         "  Clip ID : tone.wav, start: 0.500000s, length: 60.000000s\n");
}
} // namespace
} // namespace orvanth::test
