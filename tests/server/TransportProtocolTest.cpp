// Edit, transport, tempo and loop requests against the real server, with their notices.

#include "tests/server/ServerTestFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvanth::test
{
namespace
{
using namespace std::chrono_literals;

// Fixture for edit, transport, tempo and loop requests on the shared server. The tests rely on
// each fresh edit being stopped, at position 0 and at 120 bpm.
class TransportRequests : public ServerSuite
{
protected:
    // The next position and tempo notices that carry the expected values (others are skipped).
    std::optional<OscMessage> waitForNotice (const std::string& address, Args expected)
    {
        // Waits up to 10 s for a message whose address and full argument list both match. Notices
        // go out on every timer tick, so a wait that took only the next notice could see stale
        // values.
        return server().client.waitForMatch ([&] (const OscMessage& m) { return m.address == address && m.arguments == expected; }, 10s);
    }
};

// A track added first must be gone after /daw/init. The list reply {1, 0} has count 0 and, with no
// request id sent, nothing after it.
TEST_F (TransportRequests, InitCreatesAFreshEdit)
{
    exchange ("/daw/track/add", { std::string ("r"), std::string ("t1") });

    const auto result = exchange ("/daw/init", { std::string ("r1") });
    ASSERT_TRUE (result.reply);
    EXPECT_EQ (result.reply->arguments, (Args { 1, std::string ("r1") }));
    EXPECT_TRUE (result.logged ("Initializing new edit with request ID: r1\nCreating new edit\n"
                                "PluginManager: Cleared 0 plugins\nTransport initialized\n")) << result.log;
    EXPECT_TRUE (result.finished ("/daw/init"));

    const auto list = exchange ("/daw/track/list");
    ASSERT_TRUE (list.reply);
    EXPECT_EQ (list.reply->arguments, (Args { 1, 0 }));
}

// Play writes a diagnostic block. containsInOrder checks the lines in sequence while allowing
// other lines between them, because values such as the position vary. Entries that start with a
// newline must begin a line.
TEST_F (TransportRequests, PlayStartsTheTransportAndDumpsDiagnostics)
{
    exchange ("/daw/track/add", { std::string ("r"), std::string ("t1"), std::string ("Keys") });

    const auto result = exchange ("/daw/play", { std::string ("p1") });
    ASSERT_TRUE (result.reply);
    EXPECT_EQ (result.reply->arguments, (Args { 1, std::string ("p1") }));

    const std::vector<std::string> lines { "Play command received with request ID: p1", "Starting playback",
                                           "Transport playing state: 1", "=== Starting Playback Debug ===",
                                           "Transport State:", "- Is Playing: 1", "- Position: ", "\nMIDI Setup:",
                                           "\nMIDI Clips:", "Track Frontend ID: t1 Name: Track 1 does not contain any MIDI clips",
                                           "\nMIDI Message Flow:", "=== End Playback Debug ===",
                                           "Finished processing OSC message: /daw/play" };
    EXPECT_TRUE (containsInOrder (result.log, lines)) << result.log;

    // The transport tells the server it started.
    EXPECT_TRUE (server().server.waitForLogLine ("Transport state changed"));
}

// Runs once for pause and once for stop, each after a fresh play. Both are expected to log
// "Stopping playback", and the tempo change afterwards is used as a probe of the transport's
// state.
TEST_F (TransportRequests, PauseAndStopBothStopTheTransport)
{
    for (const std::string address : { "/daw/pause", "/daw/stop" })
    {
        SCOPED_TRACE (address);
        exchange ("/daw/play");

        const auto result = exchange (address, { std::string ("s") });
        ASSERT_TRUE (result.reply);
        EXPECT_EQ (result.reply->arguments, (Args { 1, std::string ("s") }));
        EXPECT_TRUE (result.logged (address == "/daw/pause" ? "Pause command received with request ID: s\n"
                                                            : "Stop command received with request ID: s\n"));
        EXPECT_TRUE (result.logged ("Stopping playback\n"));
        EXPECT_TRUE (result.finished (address));

        // Stopped: a tempo change does not restart it.
        const auto bpm = exchange ("/daw/bpm/set", { 100.0f });
        // The bpm handler logs the transport state, so "Playing: 0" here shows that the stop took
        // effect.
        EXPECT_TRUE (bpm.logged ("New transport state - Playing: 0")) << bpm.log;
        EXPECT_FALSE (bpm.logged ("Restarting transport after BPM change"));
    }
}

TEST_F (TransportRequests, LoopSetTakesIntsOrTruncatedFloats)
{
    const auto ints = exchange ("/daw/transport/loop/set", { std::string ("l"), 1, 2, 4 });
    ASSERT_TRUE (ints.reply);
    EXPECT_EQ (ints.reply->arguments, (Args { 1, std::string ("l") }));
    EXPECT_TRUE (ints.logged ("Setting loop: enabled=1, bars 2-4\nLoop set successfully\n")) << ints.log;
    EXPECT_TRUE (ints.finished ("/daw/transport/loop/set"));

    const auto floats = exchange ("/daw/transport/loop/set", { 0.5f, 2.9f, 4.2f });
    ASSERT_TRUE (floats.reply);
    // No request id was sent, so the reply is just the flag.
    EXPECT_EQ (floats.reply->arguments, (Args { 1 }));
    EXPECT_TRUE (floats.logged ("Setting loop: enabled=1, bars 2-4\n")) << floats.log;

    const auto reversed = exchange ("/daw/transport/loop/set", { 0, 5, 1 });
    EXPECT_TRUE (reversed.logged ("Setting loop: enabled=0, bars 5-1\nLoop set successfully\n")) << reversed.log;
}

// Too few arguments or a bar given as a string are refused with a format error. The error text is
// also logged verbatim with the request id, followed by the closing line.
TEST_F (TransportRequests, LoopRequestsRefuseMissingOrNonNumericArguments)
{
    const std::string loopSetMessage = "Invalid message format. Expected: [requestId (optional), enabled (int), startBar (int), endBar (int)]";
    const std::string regionMessage = "Invalid message format. Expected: [requestId (optional), startBar (int), endBar (int)]";

    struct Case { std::string address; Args arguments; std::string message; };

    for (const auto& c : { Case { "/daw/transport/loop/set", { std::string ("x"), 1, 2 }, loopSetMessage },
                           Case { "/daw/transport/loop/set", { std::string ("x"), 1, 2, std::string ("4") }, loopSetMessage },
                           Case { "/daw/transport/loop/region", { std::string ("x"), 2 }, regionMessage },
                           Case { "/daw/transport/loop/region", { std::string ("x"), 2, std::string ("3") }, regionMessage } })
    {
        SCOPED_TRACE (c.address + " with " + std::to_string (c.arguments.size()) + " arguments");
        const auto result = exchange (c.address, c.arguments);
        ASSERT_TRUE (result.reply);
        EXPECT_EQ (result.reply->arguments, (Args { 0, std::string ("INVALID_MESSAGE_FORMAT"), c.message, std::string ("x") }));
        EXPECT_TRUE (result.logged ("Error response sent - Type: INVALID_MESSAGE_FORMAT, Message: " + c.message + ", Request ID: x\n"));
        EXPECT_TRUE (result.finished (c.address));
    }
}

// 3.7 is truncated to bar 3, like the loop's float arguments.
TEST_F (TransportRequests, LoopRegionSetsPoints)
{
    const auto result = exchange ("/daw/transport/loop/region", { std::string ("g"), 3.7f, 5 });
    ASSERT_TRUE (result.reply);
    EXPECT_EQ (result.reply->arguments, (Args { 1, std::string ("g") }));
    EXPECT_TRUE (result.logged ("Setting loop region: bars 3-5\nLoop region set successfully\n")) << result.log;
    EXPECT_TRUE (result.finished ("/daw/transport/loop/region"));
}

TEST_F (TransportRequests, PositionSetMovesThePlayHeadAndTheNextTickReportsIt)
{
    const auto result = exchange ("/daw/position/set", { std::string ("p"), 4.0f });
    ASSERT_TRUE (result.reply);
    EXPECT_EQ (result.reply->arguments, (Args { 1, std::string ("p") }));
    EXPECT_TRUE (result.logged ("Position command received: 4.000000 beats with request ID: p\n")) << result.log;
    EXPECT_TRUE (result.logged ("Set position to: 2.000000 seconds (converted from 4.000000 beats)\n")) << result.log;
    EXPECT_TRUE (result.finished ("/daw/position/set"));

    // At the starting 120 bpm, 4 beats is 4 × 60 / 120 = 2 s. The notice carries seconds first,
    // then beats, so it is {2, 4}.
    EXPECT_TRUE (waitForNotice ("/daw/position/update", { 2.0f, 4.0f }));
    EXPECT_TRUE (server().server.waitForLogLine ("Position update - Time: 2.000000s, Beats: 4.000000"));
}

// Only a float position is accepted. An int, nothing or a string all get flag 0 with the request
// id, but no error code or message, and the request is still closed normally.
TEST_F (TransportRequests, PositionSetAnswersFlagZeroForAnythingButAFloat)
{
    for (const auto& arguments : { Args { std::string ("p"), 4 }, Args { std::string ("p") }, Args { std::string ("p"), std::string ("4") } })
    {
        const auto result = exchange ("/daw/position/set", arguments);
        ASSERT_TRUE (result.reply);
        EXPECT_EQ (result.reply->arguments, (Args { 0, std::string ("p") }));
        EXPECT_TRUE (result.logged ("Error: Invalid position message format\n")) << result.log;
        EXPECT_TRUE (result.finished ("/daw/position/set"));
    }
}

// 1 and 300 are both accepted, and each tempo appears in a later /daw/bpm/update notice.
// std::to_string writes six decimals, for example "90.000000".
TEST_F (TransportRequests, BpmSetAcceptsTheWholeRangeAndTheNextTickReportsIt)
{
    for (const float bpm : { 1.0f, 300.0f, 90.0f })
    {
        SCOPED_TRACE (bpm);
        const auto result = exchange ("/daw/bpm/set", { std::string ("b"), bpm });
        ASSERT_TRUE (result.reply);
        EXPECT_EQ (result.reply->arguments, (Args { 1, std::string ("b") }));
        EXPECT_TRUE (result.logged ("BPM set command received: " + std::to_string (bpm) + " with request ID: b\n")) << result.log;
        // The fresh edit is expected stopped at 0 s; the loop range that follows is not matched.
        EXPECT_TRUE (result.logged ("Current transport state - Playing: 0, Position: 0.000000s, Loop range: ")) << result.log;
        EXPECT_TRUE (result.logged ("BPM set to " + std::to_string (bpm) + "\n"));
        EXPECT_TRUE (result.finished ("/daw/bpm/set"));
        EXPECT_TRUE (waitForNotice ("/daw/bpm/update", { bpm }));
    }
}

// Both sets report 0 existing tempo changes to remove and give no warning, and the position check
// that follows confirms that a single tempo of 100 is in effect.
TEST_F (TransportRequests, BpmSetTwiceLeavesOneTempo)
{
    const auto first = exchange ("/daw/bpm/set", { 90.0f });
    EXPECT_TRUE (first.logged ("Removing 0 existing tempo changes\n")) << first.log;

    const auto second = exchange ("/daw/bpm/set", { 100.0f });
    EXPECT_TRUE (second.logged ("Removing 0 existing tempo changes\n")) << second.log;
    EXPECT_FALSE (second.logged ("Warning: Could not remove all tempo changes"));

    // One tempo of 100 from the start: beat 10 is at 6 seconds.
    const auto moved = exchange ("/daw/position/set", { 10.0f });
    EXPECT_TRUE (moved.logged ("Set position to: 6.000000 seconds (converted from 10.000000 beats)\n")) << moved.log;
}

// At 120 bpm beat 4 is at 2 s. After switching to 60 bpm the time stays at 2 s and the beat
// becomes 2 × 60 / 60 = 2, so the position notice reads {2, 2} and must come before the tempo
// notice.
TEST_F (TransportRequests, BpmSetAfterTheStartMovesTheBeatPositionFirst)
{
    exchange ("/daw/position/set", { 4.0f });   // 2 s at 120 bpm
    ASSERT_TRUE (waitForNotice ("/daw/position/update", { 2.0f, 4.0f }));
    // Drops the messages kept so far, so only notices sent after the tempo change are counted.
    server().client.clear();

    exchange ("/daw/bpm/set", { 60.0f });

    // The notices follow at the next tick, which a loaded machine may hold back for a while:
    // wait for the tempo's, keeping what came before it, then for anything after it.
    const auto tempo = server().client.waitFor ("/daw/bpm/update", 10s);
    ASSERT_TRUE (tempo) << "no tempo notice";
    auto notices = server().client.takeKept();
    notices.push_back (*tempo);

    // Adds whatever collectUntilQuiet gathers after the tempo notice, so a notice sent later is
    // still counted.
    for (auto& later : server().client.collectUntilQuiet (300ms, 2s))
        notices.push_back (later);

    std::vector<OscMessage> positionAndTempo;

    for (const auto& notice : notices)
        if (notice.address == "/daw/position/update" || notice.address == "/daw/bpm/update")
            positionAndTempo.push_back (notice);

    // Exactly one of each is required, in this order: a second position notice or a repeated tempo
    // notice fails the test.
    ASSERT_EQ (positionAndTempo.size(), 2u);
    EXPECT_EQ (positionAndTempo[0], OscMessage ("/daw/position/update", { 2.0f, 2.0f }));
    EXPECT_EQ (positionAndTempo[1], OscMessage ("/daw/bpm/update", { 60.0f }));
}

// Values below 1 and above 300, and NaN, get INVALID_PARAMETER with no closing line. For NaN the
// number's text is taken from the reply itself: "BPM value " is 10 characters long, so substr (10,
// 3) picks the three characters after it, and only the rest of the sentence is compared.
TEST_F (TransportRequests, BpmSetRefusesValuesOutOfRangeWithoutAClosingLine)
{
    struct Case { float bpm; std::string text; };

    for (const auto& c : { Case { 0.5f, "0.5" }, Case { 300.5f, "300.5" }, Case { 500.0f, "500" },
                           Case { std::numeric_limits<float>::quiet_NaN(), "nan" } })
    {
        SCOPED_TRACE (c.text);
        const auto result = exchange ("/daw/bpm/set", { std::string ("b"), c.bpm });
        ASSERT_TRUE (result.reply);
        ASSERT_EQ (result.reply->size(), 4u);
        EXPECT_EQ (result.reply->intAt (0), 0);
        EXPECT_EQ (result.reply->stringAt (1), "INVALID_PARAMETER");
        EXPECT_EQ (result.reply->stringAt (3), "b");
        EXPECT_FALSE (result.finished ("/daw/bpm/set")) << result.log;

        const auto expectedValue = c.text == "nan" ? result.reply->stringAt (2).value_or ("").substr (10, 3) : c.text;
        EXPECT_EQ (result.reply->stringAt (2), "BPM value " + expectedValue + " is out of range. Must be between 1-300 BPM.");
    }

    // A valid tempo afterwards must still be handled and closed, which shows that the refused
    // values left the handler able to process requests.
    const auto accepted = exchange ("/daw/bpm/set", { 120.0f });
    EXPECT_TRUE (accepted.finished ("/daw/bpm/set"));
}

// The int 120 is refused just like a missing value; only a float is taken as a tempo.
TEST_F (TransportRequests, BpmSetRefusesAnythingButAFloat)
{
    const std::string message = "Invalid message format. Expected: [requestId (optional), bpm (float)]";

    for (const auto& arguments : { Args { std::string ("b"), 120 }, Args { std::string ("b") } })
    {
        const auto result = exchange ("/daw/bpm/set", arguments);
        ASSERT_TRUE (result.reply);
        EXPECT_EQ (result.reply->arguments, (Args { 0, std::string ("INVALID_MESSAGE_FORMAT"), message, std::string ("b") }));
        EXPECT_TRUE (result.finished ("/daw/bpm/set"));
    }
}

// A tempo change while playing restarts the transport, and the second change checks that it is
// still playing afterwards. The final stop leaves the transport stopped.
TEST_F (TransportRequests, BpmSetWhilePlayingRestartsTheTransport)
{
    exchange ("/daw/play");

    const auto result = exchange ("/daw/bpm/set", { 140.0f });
    EXPECT_TRUE (result.logged ("New transport state - Playing: 1")) << result.log;
    EXPECT_TRUE (result.logged ("Restarting transport after BPM change\n")) << result.log;
    // The transport's own calls: no second diagnostic dump.
    EXPECT_FALSE (result.logged ("Starting playback"));

    const auto stillPlaying = exchange ("/daw/bpm/set", { 141.0f });
    EXPECT_TRUE (stillPlaying.logged ("Current transport state - Playing: 1")) << stillPlaying.log;
    exchange ("/daw/stop");
}
} // namespace
} // namespace orvanth::test
