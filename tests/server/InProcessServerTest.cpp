// The server object driven in this process: requests go straight to its dispatcher, replies come
// back over real UDP, and the document behind them is inspected directly. This reaches what the
// wire cannot show (loop points, the tempo sequence, stored properties) and the state that a running
// server never has (no edit at all).

#include "logging/DAWLogger.h"
#include "server/Orvanth.h"
#include "server/RequestArguments.h"
#include "tests/server/ServerTestFixture.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace orvanth::test
{
namespace
{
using namespace std::chrono_literals;

// The engine keeps its settings under HOME and the log goes to TMPDIR: both private to this run.
// Set before anything creates the logger or an engine.
struct PrivateEnvironment
{
    // The member `folder` is built before this body runs, so its path is ready here. The third
    // argument 1 overwrites any value inherited from the shell, JACK_NO_START_SERVER is set to
    // "1", and NODE_ENV is removed so an inherited value cannot reach the run.
    PrivateEnvironment()
    {
        ::setenv ("HOME", (folder.path() / "home").c_str(), 1);
        ::setenv ("TMPDIR", (folder.path() / "tmp").c_str(), 1);
        ::setenv ("JACK_NO_START_SERVER", "1", 1);
        ::unsetenv ("NODE_ENV");
        // setenv only records the paths, and the folders exist only once these calls create them.
        std::filesystem::create_directories (folder.path() / "home");
        std::filesystem::create_directories (folder.path() / "tmp");
    }

    // Lives as long as privateEnvironment, so the HOME and TMPDIR paths stay in place for the
    // whole program.
    TemporaryFolder folder { "orvanth-inprocess" };
};

// A namespace-scope object is initialised no later than the first use of anything in this file, so
// the environment is set before SetUpTestSuite builds the server.
const PrivateEnvironment privateEnvironment;

// Builds the JUCE message the dispatcher takes from the test's argument list, keeping the order.
// The int32, float and string alternatives map to the matching add call, and an argument holding
// any other alternative is left out.
juce::OSCMessage toJuce (const std::string& address, const Args& arguments)
{
    juce::OSCMessage message { juce::OSCAddressPattern (juce::String (address)) };

    for (const auto& argument : arguments)
    {
        if (auto* i = std::get_if<std::int32_t> (&argument))
            message.addInt32 (*i);
        else if (auto* f = std::get_if<float> (&argument))
            message.addFloat32 (*f);
        else if (auto* s = std::get_if<std::string> (&argument))
            message.addString (juce::String (*s));
    }

    return message;
}

// Reads in binary mode, so the string's length counts bytes exactly as logMark does and no
// line-ending translation shifts the offsets.
std::string readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// One client and one server are shared by every test of a suite, and each test resets only the
// client's queue and the log offset.
class InProcessServer : public ::testing::Test
{
protected:
    // gtest calls this once for each derived suite, so ServerWithoutEdit and ServerDocument each
    // get a newly constructed server. The client is made before the server.
    static void SetUpTestSuite()
    {
        client = std::make_unique<OscTestClient>();
        server = std::make_unique<Orvanth>();
    }

    // Releases in the reverse order of creation, so the server goes before the client it sends to.
    static void TearDownTestSuite()
    {
        server.reset();
        client.reset();
    }

    void SetUp() override
    {
        // Without a listening client every reply check would fail for the wrong reason, so the
        // ASSERT stops the test here.
        ASSERT_TRUE (client->isListening());
        // Drops datagrams left over from the previous test, so they cannot be taken for this
        // test's replies.
        client->clear();
        // Log bytes before this offset belong to earlier tests, and newLog starts after them.
        logMark = currentLog().size();
    }

    // Re-reads the whole log file on each call, from the path the logger singleton reports.
    static std::string currentLog()
    {
        return readFile (DAWLogger::getInstance().getLogFilePath());
    }

    // The log written since the test began (or since the last call), without timestamps.
    std::string newLog()
    {
        const auto log = currentLog();
        // A log no longer than the mark yields nothing. With logMark at 120 and a 120-byte log,
        // the result is empty.
        const auto text = logMark < log.size() ? log.substr (logMark) : std::string();
        // Moves the mark to the end, so two calls in a row return the new text and then an empty
        // string.
        logMark = log.size();
        return withoutTimestamps (text);
    }

    // Runs a request through the dispatcher; every send is done when it returns.
    std::vector<OscMessage> request (const std::string& address, const Args& arguments = {})
    {
        // Calls the handler on this thread as if the datagram had arrived. Its replies still leave
        // over UDP and land in the client.
        server->oscMessageReceived (toJuce (address, arguments));
        // Returns everything the client gathers under its 50 ms and 2 s limits, replies and
        // notices alike.
        return client->collectUntilQuiet (50ms, 2s);
    }

    // Of the messages gathered, returns the first whose address is the request's plus "/response"
    // (for "/daw/play", "/daw/play/response"). If none matches, the result is nullopt.
    std::optional<OscMessage> reply (const std::string& address, const Args& arguments = {})
    {
        for (const auto& message : request (address, arguments))
            if (message.address == address + "/response")
                return message;

        return std::nullopt;
    }

    // Dereferences without a check, so only tests that have created an edit may call it.
    static engine::Edit& edit()
    {
        return *server->getEdit();
    }

    // Static so that the suite-level setup and the tests share them. `inline` lets them be defined
    // inside the class.
    static inline std::unique_ptr<OscTestClient> client;
    static inline std::unique_ptr<Orvanth> server;
    // Byte offset into the log file where the unread part begins.
    size_t logMark = 0;
};

//==============================================================================
// A server that has no edit: only a failed load could leave one like this.
class ServerWithoutEdit : public InProcessServer {};

// The request id "r" goes first and comes back as the last reply argument. What comes before it
// depends on the address.
TEST_F (ServerWithoutEdit, EveryRequestAnswersItsNoEditReply)
{
    ASSERT_EQ (server->getEdit(), nullptr);

    const std::string noEditLoaded = "No edit is currently loaded. Create a new project or load an existing one first.";
    // A failure flag 0, an error code, a message, then the request id.
    const auto noEditLoadedReply = Args { 0, std::string ("NO_EDIT_LOADED"), noEditLoaded, std::string ("r") };
    // Loop requests answer with this shorter form and a different code.
    const auto noEditReply = Args { 0, std::string ("NO_EDIT"), std::string ("No edit loaded"), std::string ("r") };

    struct Case { std::string address; Args arguments; Args expected; };

    for (const auto& c : {
             // Transport commands answer 1, position answers 0, and neither carries an error code.
             Case { "/daw/play", { std::string ("r") }, { 1, std::string ("r") } },
             Case { "/daw/pause", { std::string ("r") }, { 1, std::string ("r") } },
             Case { "/daw/stop", { std::string ("r") }, { 1, std::string ("r") } },
             Case { "/daw/transport/loop/set", { std::string ("r"), 1, 1, 2 }, noEditReply },
             Case { "/daw/transport/loop/region", { std::string ("r"), 1, 2 }, noEditReply },
             Case { "/daw/position/set", { std::string ("r"), 1.0f }, { 0, std::string ("r") } },
             Case { "/daw/bpm/set", { std::string ("r"), 120.0f }, noEditLoadedReply },
             Case { "/daw/track/add", { std::string ("r"), std::string ("t") }, noEditLoadedReply },
             Case { "/daw/track/remove", { std::string ("r"), std::string ("t") }, noEditLoadedReply },
             Case { "/daw/track/list", { std::string ("r") }, noEditLoadedReply },
             Case { "/daw/track/rename", { std::string ("r"), std::string ("t"), std::string ("n") }, noEditLoadedReply } })
    {
        // Adds the failing address to any assertion message from this iteration.
        SCOPED_TRACE (c.address);
        const auto answer = reply (c.address, c.arguments);
        ASSERT_TRUE (answer);
        EXPECT_EQ (answer->arguments, c.expected);

        const auto log = newLog();
        // The trailing newline anchors the match, so a line for a longer address that merely
        // begins with this one does not count.
        EXPECT_NE (log.find ("Finished processing OSC message: " + c.address + "\n"), std::string::npos) << log;
        // Lookups stay silent without an edit; the methods do nothing.
        EXPECT_EQ (log.find ("not found for frontend ID"), std::string::npos) << log;
        // Transport commands must answer without starting or stopping playback.
        EXPECT_EQ (log.find ("Starting playback"), std::string::npos) << log;
        EXPECT_EQ (log.find ("Stopping playback"), std::string::npos) << log;
    }
}

// The reply to position/set carries no reason (see the table above), so the log line is the only
// explanation.
TEST_F (ServerWithoutEdit, PositionSetLogsWhyItFailed)
{
    // Sent without a request id, and the reply is not checked. The beats value is logged with six
    // decimals.
    reply ("/daw/position/set", { 2.0f });
    const auto log = newLog();
    EXPECT_NE (log.find ("Position command received: 2.000000 beats\nError: Cannot set position - no edit loaded\n"), std::string::npos) << log;
}

// Without an edit the track lookup fails, so these requests answer as they would for an unknown
// track, not with a no-edit code.
TEST_F (ServerWithoutEdit, MixerRequestsCountAMissingEditAsAMissingTrack)
{
    for (const std::string address : { "/daw/track/volume/set", "/daw/track/pan/set", "/daw/track/mute/set", "/daw/track/solo/set" })
    {
        SCOPED_TRACE (address);
        // Volume and pan take a float, while mute and solo take an int.
        const auto value = address.find ("volume") != std::string::npos || address.find ("pan") != std::string::npos
                               ? OscArgument (0.5f) : OscArgument (1);
        const auto answer = reply (address, { std::string ("r"), std::string ("t"), value });
        ASSERT_TRUE (answer);
        // The second reply argument holds the error code.
        EXPECT_EQ (answer->stringAt (1), "INVALID_MESSAGE_FORMAT");
        EXPECT_NE (newLog().find ("Error: No track found for frontend ID: t\n"), std::string::npos);
    }
}

TEST_F (ServerWithoutEdit, LookupsAndMethodsDoNothingAndLogNothing)
{
    // Direct calls: the lookups give null, addTrack creates nothing, and setPosition leaves
    // getPosition at 0.
    EXPECT_EQ (server->getTrackByFrontendId ("a"), nullptr);
    EXPECT_EQ (server->getMidiClipByFrontendId ("a"), nullptr);
    EXPECT_EQ (server->getAudioClipByFrontendId ("a"), nullptr);
    // The note lookup returns a pair whose second member is the note.
    EXPECT_EQ (server->getMidiNoteByFrontendId ("a").second, nullptr);
    EXPECT_EQ (server->getPluginByFrontendIdValueTree ("a"), nullptr);
    EXPECT_EQ (server->addTrack ("a"), nullptr);
    server->removeTrack ("a");
    server->setPosition (3.0);
    EXPECT_EQ (server->getPosition(), 0.0);
    // With no edit this sends nothing, as the empty collection below shows.
    server->sendPositionUpdate();

    // Not even a miss line is written, because the lookups return before logging.
    EXPECT_EQ (newLog(), "");
    EXPECT_TRUE (client->collectFor (100ms).empty());
}

// Unlike the lookups, these setters return false and log one error line per call, so three calls
// give three lines.
TEST_F (ServerWithoutEdit, MethodsThatNeedAnEditSayWhy)
{
    EXPECT_FALSE (server->setTrackVolumeNormalized ("a", 0.5f));
    EXPECT_FALSE (server->setTrackMute ("a", true));
    EXPECT_FALSE (server->setTrackSolo ("a", true));
    EXPECT_EQ (newLog(), "Error: No edit loaded\nError: No edit loaded\nError: No edit loaded\n");
}

//==============================================================================
// A server with an edit, fresh for every test.
class ServerDocument : public InProcessServer
{
protected:
    // The base SetUp takes the log mark first. Creating the edit then replaces the previous test's
    // edit, and the clear and newLog after it keep its messages and log lines out of the test.
    void SetUp() override
    {
        InProcessServer::SetUp();
        server->createNewEdit();
        client->clear();
        newLog();
    }

    // Adds the track straight through the server and consumes the log lines that adding writes.
    engine::AudioTrack::Ptr addTrack (const juce::String& id)
    {
        auto track = server->addTrack (id);
        newLog();
        return track;
    }
};

TEST_F (ServerDocument, BpmSetLeavesOneTempoAtTheStart)
{
    // A new edit starts with one tempo, and two more inserted at beats 8 and 16 make three.
    auto& tempo = edit().getTempoSequence();
    tempo.insertTempo (engine::BeatPosition::fromBeats (8.0), 60.0);
    tempo.insertTempo (engine::BeatPosition::fromBeats (16.0), 90.0);
    ASSERT_EQ (tempo.getNumTempos(), 3);

    // Of the three tempos, the log counts two removed. That leaves one at beat 0, holding the new
    // value.
    reply ("/daw/bpm/set", { 100.0f });
    EXPECT_EQ (tempo.getNumTempos(), 1);
    EXPECT_DOUBLE_EQ (tempo.getTempo (0)->getBpm(), 100.0);
    EXPECT_DOUBLE_EQ (tempo.getTempo (0)->getStartBeat().inBeats(), 0.0);

    const auto log = newLog();
    EXPECT_NE (log.find ("Removing 2 existing tempo changes\nRemoved tempo 1 of 2\nRemoved tempo 2 of 2\n"), std::string::npos) << log;
    EXPECT_EQ (log.find ("Warning"), std::string::npos) << log;

    // A second request on a single tempo still leaves exactly one.
    reply ("/daw/bpm/set", { 140.0f });
    EXPECT_EQ (tempo.getNumTempos(), 1);
    EXPECT_DOUBLE_EQ (tempo.getTempo (0)->getBpm(), 140.0);
    // 14 beats at 140 bpm take 14 × 60 / 140 = 6 seconds, so time conversion uses the new value.
    EXPECT_DOUBLE_EQ (tempo.toTime (engine::BeatPosition::fromBeats (14.0)).inSeconds(), 6.0);
}

TEST_F (ServerDocument, LoopRequestsStoreTimesOfWholeBarsAsComputed)
{
    // Loop requests carry a flag, a start bar and an end bar. The numbers here assume four beats
    // per bar at 120 bpm.
    auto& transport = edit().getTransport();

    // 2.9 counts as bar 2, which starts at (2 − 1) × 4 = 4 beats. 4.2 counts as bar 4, which
    // starts at 12 beats.
    reply ("/daw/transport/loop/set", { 1, 2.9f, 4.2f });
    EXPECT_DOUBLE_EQ (transport.loopPoint1.get().inSeconds(), 2.0);   // beat 4 at 120 bpm
    EXPECT_DOUBLE_EQ (transport.loopPoint2.get().inSeconds(), 6.0);   // beat 12
    EXPECT_TRUE (transport.looping.get());

    // Neither ordered nor clamped.
    reply ("/daw/transport/loop/set", { 0, 5, 1 });
    // Bar 5 is 16 beats, or 8 s. Bar 1 is beat 0, so the end stays before the start.
    EXPECT_DOUBLE_EQ (transport.loopPoint1.get().inSeconds(), 8.0);
    EXPECT_DOUBLE_EQ (transport.loopPoint2.get().inSeconds(), 0.0);
    // Flag 0 turns looping off while still storing both points.
    EXPECT_FALSE (transport.looping.get());

    // The region leaves the looping flag alone.
    reply ("/daw/transport/loop/set", { 1, 1, 2 });
    reply ("/daw/transport/loop/region", { 3, 4 });
    // Bars 3 and 4 are beats 8 and 12, or 4 s and 6 s. Looping stays on from the set request
    // before.
    EXPECT_DOUBLE_EQ (transport.loopPoint1.get().inSeconds(), 4.0);
    EXPECT_DOUBLE_EQ (transport.loopPoint2.get().inSeconds(), 6.0);
    EXPECT_TRUE (transport.looping.get());
}

TEST_F (ServerDocument, LoopAndPositionConvertThroughTheTempoSequence)
{
    // From beat 8 the tempo is 60 bpm, so each later beat lasts one second.
    edit().getTempoSequence().insertTempo (engine::BeatPosition::fromBeats (8.0), 60.0);
    auto& transport = edit().getTransport();

    reply ("/daw/transport/loop/region", { 2, 4 });       // beats 4 and 12
    // Bar 2 starts at beat 4, which at 120 bpm is 2 s.
    EXPECT_DOUBLE_EQ (transport.loopPoint1.get().inSeconds(), 2.0);
    EXPECT_DOUBLE_EQ (transport.loopPoint2.get().inSeconds(), 8.0);   // 4 s to beat 8, then 4 beats at 60

    // Position is given in beats. 8 beats at 120 bpm take 4 s, and the 2 beats after that at 60
    // bpm take 2 s, giving 6 s in all.
    reply ("/daw/position/set", { 10.0f });
    EXPECT_DOUBLE_EQ (transport.getPosition().inSeconds(), 6.0);
}

// The server keeps what it last sent and sends a position notice only when a value differs.
TEST_F (ServerDocument, PositionNoticesGoOutOnlyWhenSomethingChanged)
{
    // Bring the last-sent values up to date first.
    server->sendPositionUpdate();
    // Discards the notice that first send may have produced.
    client->clear();

    server->sendPositionUpdate();
    // Nothing changed since the last send, so no notice arrives within 100 ms.
    EXPECT_TRUE (client->collectFor (100ms).empty());

    server->setPosition (1.0);
    server->sendPositionUpdate();
    auto notices = client->collectUntilQuiet (50ms, 2s);
    // Exactly one notice arrives, so the change is not sent twice.
    ASSERT_EQ (notices.size(), 1u);
    EXPECT_EQ (notices[0], OscMessage ("/daw/position/update", { 1.0f, 2.0f }));

    // A new edit keeps the last-sent values: only what differs goes out.
    server->createNewEdit();
    server->sendPositionUpdate();
    notices = client->collectUntilQuiet (50ms, 2s);
    ASSERT_EQ (notices.size(), 1u);
    // The new edit is back at zero, which differs from the last pair sent, so one notice goes out.
    EXPECT_EQ (notices[0], OscMessage ("/daw/position/update", { 0.0f, 0.0f }));
}

TEST_F (ServerDocument, TrackAddStoresTheFrontEndsProperties)
{
    // Three forms of the request: full properties, no arguments at all, and an id followed by
    // empty strings.
    reply ("/daw/track/add", { std::string ("r"), std::string ("t1"), std::string ("Drums"), std::string ("#f00"), std::string ("midi") });
    reply ("/daw/track/add");
    reply ("/daw/track/add", { std::string ("r"), std::string ("t3"), std::string (""), std::string (""), std::string ("") });

    const auto tracks = engine::getAudioTracks (edit());
    // Tracks come back in the order they were added.
    ASSERT_EQ (tracks.size(), 3);

    const auto& first = tracks[0]->state;
    EXPECT_EQ (first["frontendId"].toString(), "t1");
    EXPECT_EQ (first["frontendName"].toString(), "Drums");
    EXPECT_EQ (first["frontendColor"].toString(), "#f00");
    EXPECT_EQ (first["frontendType"].toString(), "midi");
    // The front end's name does not rename the engine track, which keeps its own numbering.
    EXPECT_EQ (tracks[0]->getName(), "Track 1");

    const auto& second = tracks[1]->state;
    // With no arguments, no id or name is stored and the type falls back to "audio".
    EXPECT_FALSE (second.hasProperty ("frontendId"));
    EXPECT_FALSE (second.hasProperty ("frontendName"));
    EXPECT_EQ (second["frontendType"].toString(), "audio");

    const auto& third = tracks[2]->state;
    // Empty strings count as absent, so none of the three properties is written.
    EXPECT_FALSE (third.hasProperty ("frontendName"));
    EXPECT_FALSE (third.hasProperty ("frontendColor"));
    EXPECT_FALSE (third.hasProperty ("frontendType"));

    // Every write went through the undo manager.
    EXPECT_TRUE (edit().getUndoManager().canUndo());
}

TEST_F (ServerDocument, TrackRenameWritesOnlyTheFrontendName)
{
    auto track = addTrack ("a");
    reply ("/daw/track/rename", { std::string ("r"), std::string ("a"), std::string ("Bass") });
    EXPECT_EQ (track->state["frontendName"].toString(), "Bass");
    // The engine's own name stays as it was numbered at creation.
    EXPECT_EQ (track->getName(), "Track 1");
}

TEST_F (ServerDocument, MixerRequestsChangeTheTrack)
{
    auto track = addTrack ("a");
    // Volume and pan both act on the track's volume plugin.
    auto* volume = track->getVolumePlugin();
    ASSERT_NE (volume, nullptr);

    reply ("/daw/track/volume/set", { std::string ("r"), std::string ("a"), 0.5f });
    EXPECT_FLOAT_EQ (volume->getSliderPos(), 0.5f);

    reply ("/daw/track/pan/set", { std::string ("r"), std::string ("a"), 0.3f });
    EXPECT_EQ (volume->pan.get(), 0.3f);
    // Pan is checked both as the plugin's value and as the property in its state.
    EXPECT_EQ ((float) volume->state["pan"], 0.3f);

    // A non-zero float mutes the track, and an int 0 unmutes it.
    reply ("/daw/track/mute/set", { std::string ("r"), std::string ("a"), 0.5f });
    EXPECT_TRUE (track->isMuted (false));
    reply ("/daw/track/mute/set", { std::string ("r"), std::string ("a"), 0 });
    EXPECT_FALSE (track->isMuted (false));

    reply ("/daw/track/solo/set", { std::string ("r"), std::string ("a"), 1 });
    EXPECT_TRUE (track->isSolo (false));
}

TEST_F (ServerDocument, MixerRequestsOnATrackWithoutItsVolumePluginAnswerFlagZero)
{
    auto track = addTrack ("a");
    // Deleting the volume plugin leaves the track findable but without the plugin both requests
    // need.
    track->getVolumePlugin()->deleteFromParent();
    ASSERT_EQ (track->getVolumePlugin(), nullptr);
    // Drops the log lines written by the deletion.
    newLog();

    const auto volume = reply ("/daw/track/volume/set", { std::string ("r"), std::string ("a"), 0.5f });
    ASSERT_TRUE (volume);
    // The failure flag 0 comes with the track id, the value asked for and the request id.
    EXPECT_EQ (volume->arguments, (Args { 0, std::string ("a"), 0.5f, std::string ("r") }));
    EXPECT_NE (newLog().find ("Error: Could not find volume plugin on track a\n"), std::string::npos);

    const auto pan = reply ("/daw/track/pan/set", { std::string ("r"), std::string ("a"), 0.5f });
    ASSERT_TRUE (pan);
    EXPECT_EQ (pan->arguments, (Args { 0, std::string ("a"), 0.5f, std::string ("r") }));
    // Pan reports the same case as a warning, worded differently from volume.
    EXPECT_NE (newLog().find ("Warning: No VolumeAndPan plugin found for track a\n"), std::string::npos);
}

TEST_F (ServerDocument, TrackLookupFindsTheFirstOfEqualIdsAndTheNextAfterRemoval)
{
    // Two tracks share one id. The lookup returns the first one added, and removal takes that same
    // track.
    auto first = addTrack ("dup");
    auto second = addTrack ("dup");

    EXPECT_EQ (server->getTrackByFrontendId ("dup"), first);
    server->removeTrack ("dup");
    EXPECT_NE (newLog().find ("Removed track with frontend ID: dup\n"), std::string::npos);
    // With the first track gone, the same id now finds the second.
    EXPECT_EQ (server->getTrackByFrontendId ("dup"), second);

    server->removeTrack ("none");
    // Removal looks the track up first, so the lookup's miss line comes before the removal's own
    // line.
    EXPECT_EQ (newLog(), "Track not found for frontend ID: none\nFailed to remove track - track not found for frontend ID: none\n");
}

TEST_F (ServerDocument, TheEmptyIdFindsTheFirstObjectWithoutOne)
{
    auto tagged = addTrack ("a");
    // A track added with an empty id counts as one without an id.
    auto untagged = addTrack ("");

    // Track "a" has an id, so the untagged track is the first without one.
    EXPECT_EQ (server->getTrackByFrontendId (""), untagged);

    // The track's own volume plugin carries no id.
    auto plugin = server->getPluginByFrontendIdValueTree ("");
    ASSERT_NE (plugin, nullptr);
    // The first plugin without an id is the volume plugin of the first track, even though that
    // track itself has an id.
    EXPECT_EQ (plugin.get(), tagged->getVolumePlugin());
    // A hit logs nothing.
    EXPECT_EQ (newLog(), "");
}

TEST_F (ServerDocument, EachLookupLogsExactlyOneLineOnAMiss)
{
    addTrack ("a");

    struct Case { std::function<bool()> lookupFindsNothing; std::string line; };

    // The lambdas capture nothing, because the static server is reachable from them directly.
    for (const auto& c : { Case { [] { return server->getTrackByFrontendId ("x") == nullptr; }, "Track not found for frontend ID: x\n" },
                           Case { [] { return server->getMidiClipByFrontendId ("x") == nullptr; }, "MIDI clip not found for frontend ID: x\n" },
                           Case { [] { return server->getAudioClipByFrontendId ("x") == nullptr; }, "Audio clip not found for frontend ID: x\n" },
                           Case { [] { return server->getMidiNoteByFrontendId ("x").first == nullptr; }, "MIDI note not found for frontend ID: x\n" },
                           Case { [] { return server->getPluginByFrontendIdValueTree ("x") == nullptr; }, "Plugin not found for frontend ID: x\n" },
                           Case { [] { return server->getPluginByFrontendId ("x") == nullptr; },
                                  "Warning: getPluginByFrontendId is deprecated, use getPluginByFrontendIdValueTree\nPlugin not found for frontend ID: x\n" } })
    {
        SCOPED_TRACE (c.line);
        // Each lookup runs just before newLog, so the log holds only that lookup's line.
        EXPECT_TRUE (c.lookupFindsNothing());
        EXPECT_EQ (newLog(), c.line);
    }
}

TEST_F (ServerDocument, ClipAndNoteLookupsKeepTheirKindsApart)
{
    // A clip and one of its notes carry the same id, and each lookup must return the object of its
    // own kind.
    auto track = addTrack ("a");
    auto clip = track->insertMIDIClip ("m", engine::TimeRange (engine::TimePosition(), engine::TimePosition::fromSeconds (2.0)));
    ASSERT_NE (clip, nullptr);
    // Clips take their id through setFrontendId and notes through SetFrontendId. The note's id is
    // read back with GetFrontendId.
    server->setFrontendId (*clip, "same");
    auto* note = clip->getSequence().addNote (60, engine::BeatPosition(), engine::BeatDuration::fromBeats (1.0), 100, 0, nullptr);
    ASSERT_NE (note, nullptr);
    server->SetFrontendId (*note, "same");
    // Drops the lines the id stores wrote.
    newLog();

    EXPECT_EQ (server->getMidiClipByFrontendId ("same"), clip);
    // The note lookup also returns the clip that holds the note.
    const auto [noteClip, foundNote] = server->getMidiNoteByFrontendId ("same");
    EXPECT_EQ (noteClip, clip);
    EXPECT_EQ (foundNote, note);
    EXPECT_EQ (server->GetFrontendId (*note), "same");
    EXPECT_EQ (newLog(), "");

    // A MIDI clip is not an audio clip.
    EXPECT_EQ (server->getAudioClipByFrontendId ("same"), nullptr);
}

TEST_F (ServerDocument, IdsOfPluginsAndItemsOfOtherKinds)
{
    // Plugins store ids as other EditItems do. A type the server does not know is refused both
    // when storing and when reading.
    auto track = addTrack ("a");
    auto* volume = track->getVolumePlugin();
    server->setFrontendId (*volume, "vol");
    EXPECT_EQ (newLog(), "Stored frontend ID: vol for EditItem\n");
    EXPECT_EQ (server->getPluginByFrontendIdValueTree ("vol").get(), volume);
    EXPECT_EQ (server->getFrontendId (*volume), "vol");

    // A local EditItem type that inherits the base constructors and that the server does not
    // recognise.
    struct OtherItem : engine::EditItem
    {
        using EditItem::EditItem;
    };

    OtherItem other (edit());
    server->setFrontendId (other, "x");
    // Reading an id from the unknown type gives an empty string.
    EXPECT_EQ (server->getFrontendId (other), "");
    EXPECT_EQ (newLog(), "Warning: Unknown EditItem type for frontend ID storage\nWarning: Unknown EditItem type for frontend ID retrieval\n");
}
} // namespace
} // namespace orvanth::test
