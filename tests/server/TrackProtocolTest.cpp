// Track requests against the real server: add, remove, list, rename and the four mixer requests.

#include "tests/server/ServerTestFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvanth::test
{
namespace
{
const std::string noEditMessage = "No edit is currently loaded. Create a new project or load an existing one first.";

// Fixture for the track requests on the suite's shared server. Each test begins after a fresh
// /daw/init, so tracks added in one test are gone in the next, and indexes and default names start
// again at 0 and "Track 1".
class TrackRequests : public ServerSuite
{
protected:
    // Adds a track with the given frontend id under request id "setup" and requires a success flag
    // of 1 as the reply's first argument, so that later steps can rely on the track being there.
    void addTrack (const std::string& id)
    {
        const auto result = exchange ("/daw/track/add", { std::string ("setup"), id });
        ASSERT_TRUE (result.reply);
        ASSERT_EQ (result.reply->intAt (0), 1);
    }

    // Returns only the /daw/track/info messages of a list request, one per track in index order.
    // The reply with its count is dropped, and since no request id is sent, none is echoed.
    std::vector<OscMessage> listTracks()
    {
        return exchange ("/daw/track/list").messagesOn ("/daw/track/info");
    }
};

// With no arguments the reply is expected to hold just the flag and an empty id, with no trailing
// request id, and the log prints empty id, name and colour fields. The list still reports the
// default name "Track 1".
TEST_F (TrackRequests, AddWithoutArgumentsCreatesATrackWithoutId)
{
    const auto result = exchange ("/daw/track/add");
    ASSERT_TRUE (result.reply);
    EXPECT_EQ (result.reply->arguments, (Args { 1, std::string() }));
    EXPECT_TRUE (result.logged ("Add track command received\nCreated track without frontend ID\n"
                                "Track added successfully, Frontend ID: , Name: , Color: \n"
                                "Sent track add response with frontend ID: \n"
                                "Finished processing OSC message: /daw/track/add\n")) << result.log;

    const auto tracks = listTracks();
    ASSERT_EQ (tracks.size(), 1u);
    EXPECT_EQ (tracks[0].arguments, (Args { std::string ("frontend_id: "), std::string ("track_index: 0"), std::string ("track_name: Track 1") }));
}

// After the request id, the arguments are read in place as id, name, colour and type. The log is
// matched as one block, so these lines must come in exactly this order with nothing between them.
TEST_F (TrackRequests, AddTakesIdNameColourAndType)
{
    const auto result = exchange ("/daw/track/add", { std::string ("r"), std::string ("t1"), std::string ("Drums"),
                                                      std::string ("#ff0000"), std::string ("midi") });
    ASSERT_TRUE (result.reply);
    EXPECT_EQ (result.reply->arguments, (Args { 1, std::string ("t1"), std::string ("r") }));
    EXPECT_TRUE (result.logged ("Add track command received with request ID: r\n"
                                "Frontend ID provided as string: t1\n"
                                "Frontend name provided: Drums\n"
                                "Frontend color provided: #ff0000\n"
                                "Frontend type provided: midi\n"
                                "Stored frontend ID: t1 for EditItem\n"
                                "Created track with frontend ID: t1\n"
                                "Track added successfully, Frontend ID: t1, Name: Drums, Color: #ff0000\n"
                                "Sent track add response with frontend ID: t1\n")) << result.log;
    EXPECT_TRUE (result.finished ("/daw/track/add"));
}

// With two strings, the first is taken as the request id, so {"t1", "Drums"} gives the frontend id
// "Drums" and the reply ends with "t1". A lone int 7 becomes the id "7", and the reply then has no
// request id.
TEST_F (TrackRequests, AddReadsALeadingStringAsTheRequestIdAndAnIntAsTheId)
{
    const auto named = exchange ("/daw/track/add", { std::string ("t1"), std::string ("Drums") });
    ASSERT_TRUE (named.reply);
    EXPECT_EQ (named.reply->arguments, (Args { 1, std::string ("Drums"), std::string ("t1") }));

    const auto numbered = exchange ("/daw/track/add", { 7 });
    ASSERT_TRUE (numbered.reply);
    EXPECT_EQ (numbered.reply->arguments, (Args { 1, std::string ("7") }));
    EXPECT_TRUE (numbered.logged ("Frontend ID provided as integer: 7\n"));

    // Arguments of other types are skipped without an error.
    const auto odd = exchange ("/daw/track/add", { std::string ("r"), 0.5f, 3, std::string ("red") });
    // In {"r", 0.5f, 3, "red"} the float sits in the id's place and the int in the name's place.
    // Both are expected to be dropped, so the reply carries an empty id and no name line is
    // logged, while "red" in the colour's place is still taken.
    ASSERT_TRUE (odd.reply);
    EXPECT_EQ (odd.reply->arguments, (Args { 1, std::string(), std::string ("r") }));
    EXPECT_TRUE (odd.logged ("Frontend color provided: red\n"));
    EXPECT_FALSE (odd.logged ("Frontend name provided"));
}

// Two tracks with ids and one without. The reply is expected as flag, count 3 and request id,
// followed by one info per track that carries id, index and default name as "label: value"
// strings.
TEST_F (TrackRequests, ListSendsTheCountThenOneInfoPerTrack)
{
    addTrack ("a");
    addTrack ("b");
    // Added without arguments, so its info shows an empty frontend id and it takes index 2.
    exchange ("/daw/track/add");

    const auto result = exchange ("/daw/track/list", { std::string ("l") });
    ASSERT_TRUE (result.reply);
    EXPECT_EQ (result.reply->arguments, (Args { 1, 3, std::string ("l") }));

    const auto infos = result.messagesOn ("/daw/track/info");
    ASSERT_EQ (infos.size(), 3u);
    EXPECT_EQ (infos[0].arguments, (Args { std::string ("frontend_id: a"), std::string ("track_index: 0"), std::string ("track_name: Track 1") }));
    EXPECT_EQ (infos[1].arguments, (Args { std::string ("frontend_id: b"), std::string ("track_index: 1"), std::string ("track_name: Track 2") }));
    EXPECT_EQ (infos[2].arguments, (Args { std::string ("frontend_id: "), std::string ("track_index: 2"), std::string ("track_name: Track 3") }));

    // The reply goes before the infos.
    EXPECT_EQ (result.withoutTimerNotices().front().address, "/daw/track/list/response");
    // Only the first track's info line is matched here. The block requires the count line to
    // follow the received line directly.
    EXPECT_TRUE (result.logged ("List tracks command received with request ID: l\nSending list of 3 tracks\n"
                                "Track info - Frontend ID: a, Index: 0, Name: Track 1\n")) << result.log;
    EXPECT_TRUE (result.finished ("/daw/track/list"));
}

// Ids need not be unique. Of a, dup and dup, only the first "dup" is removed, and the log expects
// it to be found through the lookup named there.
TEST_F (TrackRequests, RemoveDeletesTheFirstTrackWithTheId)
{
    addTrack ("a");
    addTrack ("dup");
    addTrack ("dup");

    const auto result = exchange ("/daw/track/remove", { std::string ("r"), std::string ("dup") });
    ASSERT_TRUE (result.reply);
    EXPECT_EQ (result.reply->arguments, (Args { 1, std::string ("dup"), std::string ("r") }));
    EXPECT_TRUE (result.logged ("Remove track command received with request ID: r\n"
                                "Remove track command received with Frontend ID: dup\n"
                                "Found track via ValueTree lookup, Frontend ID: dup\n"
                                "Track removed successfully, Frontend ID: dup\n"
                                "Sent track remove response with frontend ID: dup\n")) << result.log;
    EXPECT_TRUE (result.finished ("/daw/track/remove"));

    // The second track of that id is found now.
    const auto tracks = listTracks();
    ASSERT_EQ (tracks.size(), 2u);
    EXPECT_EQ (tracks[1].stringAt (0), "frontend_id: dup");
    // Default names are not renumbered, so "Track 3" rather than "Track 2" at index 1 shows that
    // the earlier duplicate was the one removed.
    EXPECT_EQ (tracks[1].stringAt (2), "track_name: Track 3");
}

// Failures still answer on the reply address with flag 0, an error code, a message and the request
// id last, and the dispatcher still writes its closing line.
TEST_F (TrackRequests, RemoveRefusesUnknownIdsAndNonStringIds)
{
    const auto missing = exchange ("/daw/track/remove", { std::string ("r"), std::string ("nope") });
    ASSERT_TRUE (missing.reply);
    EXPECT_EQ (missing.reply->arguments, (Args { 0, std::string ("TRACK_NOT_FOUND"),
                                                 std::string ("Track with frontend ID nope not found. Available tracks can be listed with /daw/track/list."),
                                                 std::string ("r") }));
    EXPECT_TRUE (missing.logged ("Track not found for frontend ID: nope\nError: No track found for frontend ID: nope\n")) << missing.log;
    EXPECT_TRUE (missing.finished ("/daw/track/remove"));

    // The int 3 in the id's place is refused with INVALID_MESSAGE_FORMAT rather than being looked
    // up as a track.
    const auto numeric = exchange ("/daw/track/remove", { std::string ("r"), 3 });
    ASSERT_TRUE (numeric.reply);
    EXPECT_EQ (numeric.reply->arguments, (Args { 0, std::string ("INVALID_MESSAGE_FORMAT"),
                                                 std::string ("Invalid message format. Expected: [requestId (optional), trackId (int) OR frontendId (string)]"),
                                                 std::string ("r") }));
    EXPECT_TRUE (numeric.finished ("/daw/track/remove"));
}

// Rename answers with success, yet the list still shows "Track 1". The new name is expected to
// reach only the frontend name, not the track name that the list reports.
TEST_F (TrackRequests, RenameChangesOnlyTheFrontendName)
{
    addTrack ("a");

    const auto result = exchange ("/daw/track/rename", { std::string ("r"), std::string ("a"), std::string ("Bass") });
    ASSERT_TRUE (result.reply);
    EXPECT_EQ (result.reply->arguments, (Args { 1, std::string ("a"), std::string ("r") }));
    EXPECT_TRUE (result.logged ("Track rename command - Frontend ID: a, New name: Bass, Request ID: r\n"
                                "Track renamed successfully - Frontend ID: a\n")) << result.log;
    EXPECT_TRUE (result.finished ("/daw/track/rename"));

    const auto tracks = listTracks();
    ASSERT_EQ (tracks.size(), 1u);
    EXPECT_EQ (tracks[0].stringAt (2), "track_name: Track 1");
}

// An unknown id gets TRACK_NOT_FOUND with a shorter message than remove's. A missing name and an
// int name both get the same format error, and each is still closed by the dispatcher's line.
TEST_F (TrackRequests, RenameRefusesUnknownTracksAndMissingNames)
{
    const auto missing = exchange ("/daw/track/rename", { std::string ("r"), std::string ("x"), std::string ("N") });
    ASSERT_TRUE (missing.reply);
    EXPECT_EQ (missing.reply->arguments, (Args { 0, std::string ("TRACK_NOT_FOUND"), std::string ("Track with frontend ID x not found."), std::string ("r") }));
    EXPECT_TRUE (missing.finished ("/daw/track/rename"));

    const std::string format = "Invalid message format. Expected: [requestId (optional), frontendId (string), newName (string)]";

    for (const auto& arguments : { Args { std::string ("r"), std::string ("x") }, Args { std::string ("r"), std::string ("x"), 5 } })
    {
        const auto result = exchange ("/daw/track/rename", arguments);
        ASSERT_TRUE (result.reply);
        EXPECT_EQ (result.reply->arguments, (Args { 0, std::string ("INVALID_MESSAGE_FORMAT"), format, std::string ("r") }));
        EXPECT_TRUE (result.finished ("/daw/track/rename"));
    }
}

// The reply has five arguments: flag, id, the normalized volume echoed, its decibel value and the
// request id. Normalized 1.0 is expected as +6 dB and 0.0 as -100 dB. The value_or defaults lie
// far from the targets, so a missing float fails the check.
TEST_F (TrackRequests, VolumeSetAnswersWithTheDecibelValue)
{
    addTrack ("a");

    const auto full = exchange ("/daw/track/volume/set", { std::string ("r"), std::string ("a"), 1.0f });
    ASSERT_TRUE (full.reply);
    ASSERT_EQ (full.reply->size(), 5u) << full.reply->toString();
    EXPECT_EQ (full.reply->intAt (0), 1);
    EXPECT_EQ (full.reply->stringAt (1), "a");
    EXPECT_EQ (full.reply->floatAt (2), 1.0f);
    EXPECT_NEAR (full.reply->floatAt (3).value_or (-1000.0f), 6.0f, 1e-4);
    EXPECT_EQ (full.reply->stringAt (4), "r");
    EXPECT_TRUE (full.logged ("Set track volume command received - Frontend Track ID: a, Volume: 1.000000 (normalized), Request ID: r\n"
                              "Set track a volume to 1.000000 (normalized) / 6.000000 dB\n")) << full.log;
    EXPECT_TRUE (full.finished ("/daw/track/volume/set"));

    const auto silent = exchange ("/daw/track/volume/set", { std::string ("r"), std::string ("a"), 0.0f });
    ASSERT_TRUE (silent.reply);
    EXPECT_EQ (silent.reply->intAt (0), 1);
    EXPECT_NEAR (silent.reply->floatAt (3).value_or (0.0f), -100.0f, 1e-3);
}

// Out-of-range and NaN values get INVALID_PARAMETER in a four-argument reply and, unlike the
// format errors, no "Finished processing" line. An empty expected message leaves the NaN texts
// uncompared. -2.0f is expected to print as "-2".
TEST_F (TrackRequests, VolumeAndPanRefuseValuesOutOfRangeWithoutAClosingLine)
{
    addTrack ("a");

    struct Case { std::string address; float value; std::string message; };
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    for (const auto& c : { Case { "/daw/track/volume/set", 1.5f, "Volume value 1.5 is out of range. Must be between 0.0 and 1.0." },
                           Case { "/daw/track/volume/set", -0.25f, "Volume value -0.25 is out of range. Must be between 0.0 and 1.0." },
                           Case { "/daw/track/volume/set", nan, "" },
                           Case { "/daw/track/pan/set", 1.5f, "Pan value 1.5 is out of range. Must be between -1.0 and 1.0." },
                           Case { "/daw/track/pan/set", -2.0f, "Pan value -2 is out of range. Must be between -1.0 and 1.0." },
                           Case { "/daw/track/pan/set", nan, "" } })
    {
        // Tags each failure with its case, because a failing assertion inside the loop would
        // otherwise not say which value it came from.
        SCOPED_TRACE (c.address + " " + std::to_string (c.value));
        const auto result = exchange (c.address, { std::string ("r"), std::string ("a"), c.value });
        ASSERT_TRUE (result.reply);
        ASSERT_EQ (result.reply->size(), 4u);
        EXPECT_EQ (result.reply->stringAt (1), "INVALID_PARAMETER");

        if (! c.message.empty())
        {
            EXPECT_EQ (result.reply->stringAt (2), c.message);
        }

        EXPECT_FALSE (result.finished (c.address)) << result.log;
    }
}

// Both ends, -1 and 1, are accepted. The reply echoes the float exactly, while the log uses
// std::to_string's six decimals, for example "Set pan to 0.250000 for track a".
TEST_F (TrackRequests, PanSetAcceptsBothEnds)
{
    addTrack ("a");

    for (const float pan : { -1.0f, 1.0f, 0.25f })
    {
        const auto result = exchange ("/daw/track/pan/set", { std::string ("r"), std::string ("a"), pan });
        ASSERT_TRUE (result.reply);
        EXPECT_EQ (result.reply->arguments, (Args { 1, std::string ("a"), pan, std::string ("r") }));
        EXPECT_TRUE (result.logged ("Set pan to " + std::to_string (pan) + " for track a\n")) << result.log;
        EXPECT_TRUE (result.finished ("/daw/track/pan/set"));
    }
}

// Any nonzero value counts as set: float 0.5 is expected as 1, and int 0 and float 0.0 as 0. The
// reply carries the flag as an int, and the log writes it as true or false.
TEST_F (TrackRequests, MuteAndSoloTakeIntsOrFloatsAsFlags)
{
    addTrack ("a");

    struct Case { std::string address; std::string name; OscArgument value; int expected; };

    for (const auto& c : { Case { "/daw/track/mute/set", "mute", 0.5f, 1 }, Case { "/daw/track/mute/set", "mute", 0, 0 },
                           Case { "/daw/track/solo/set", "solo", 1, 1 }, Case { "/daw/track/solo/set", "solo", 0.0f, 0 } })
    {
        SCOPED_TRACE (c.address);
        const auto result = exchange (c.address, { std::string ("r"), std::string ("a"), c.value });
        ASSERT_TRUE (result.reply);
        EXPECT_EQ (result.reply->arguments, (Args { 1, std::string ("a"), c.expected, std::string ("r") }));

        const auto word = c.expected ? std::string ("true") : std::string ("false");
        auto label = c.name;
        // Capitalizes the first letter to build the log's field label, so "mute" gives "Mute:
        // true".
        label[0] = (char) std::toupper (label[0]);
        EXPECT_TRUE (result.logged ("Set track " + c.name + " command received - Frontend Track ID: a, " + label + ": " + word + ", Request ID: r\n"
                                    "Set track a " + c.name + " to " + word + "\n")) << result.log;
        EXPECT_TRUE (result.finished (c.address));
    }
}

// An unknown track id "zz" is answered with INVALID_MESSAGE_FORMAT, not TRACK_NOT_FOUND. It
// differs from the type errors only by the log line about the missing track, and logsMissingTrack
// says which cases must have that line.
TEST_F (TrackRequests, MixerRequestsTreatAnUnknownTrackOrWrongTypesAsMalformed)
{
    addTrack ("a");

    struct Case { std::string address; Args arguments; std::string message; bool logsMissingTrack; };
    const std::string volume = "Invalid message format. Expected: [requestId (optional), frontendTrackId (string), volume (float 0.0-1.0)]";
    const std::string pan = "Invalid message format. Expected: [requestId (optional), frontendTrackId (string), pan (float -1.0 to 1.0)]";
    const std::string mute = "Invalid message format. Expected: [requestId (optional), frontendTrackId (string), mute (boolean as int or float)]";
    const std::string solo = "Invalid message format. Expected: [requestId (optional), frontendTrackId (string), solo (boolean as int or float)]";

    for (const auto& c : { Case { "/daw/track/volume/set", { std::string ("r"), std::string ("zz"), 0.5f }, volume, true },
                           Case { "/daw/track/volume/set", { std::string ("r"), std::string ("a"), 1 }, volume, false },
                           Case { "/daw/track/pan/set", { std::string ("r"), std::string ("zz"), 0.5f }, pan, true },
                           Case { "/daw/track/pan/set", { std::string ("r"), std::string ("a") }, pan, false },
                           Case { "/daw/track/mute/set", { std::string ("r"), std::string ("zz"), 1 }, mute, true },
                           Case { "/daw/track/mute/set", { std::string ("r"), std::string ("a"), std::string ("1") }, mute, false },
                           Case { "/daw/track/solo/set", { std::string ("r"), std::string ("zz"), 1 }, solo, true },
                           Case { "/daw/track/solo/set", { std::string ("r"), 5, 1 }, solo, false } })
    {
        SCOPED_TRACE (c.address + " " + c.message);
        const auto result = exchange (c.address, c.arguments);
        ASSERT_TRUE (result.reply);
        EXPECT_EQ (result.reply->arguments, (Args { 0, std::string ("INVALID_MESSAGE_FORMAT"), c.message, std::string ("r") }));
        // Comparing the bool checks both ways: the missing-track line must appear for "zz" and
        // must be absent for the type errors.
        EXPECT_EQ (result.logged ("Error: No track found for frontend ID: zz\n"), c.logsMissingTrack) << result.log;
        EXPECT_TRUE (result.finished (c.address));
    }
}
} // namespace
} // namespace orvanth::test
