// The plugin requests against the real server over UDP. Plugins that no request can make (engine
// plugins of any type, with or without ids, as a loaded project holds them) come from project
// files edited as XML.

#include "tests/server_project/ProjectSuite.h"

#include <algorithm>
#include <memory>

namespace orvanth::test
{
namespace
{
// Request id placed first in most requests below; each reply checked here carries it back as its
// last argument.
const std::string req = "req";

// Fixture for the plugin requests. It builds on ProjectSuite's server exchange and project-file
// helpers, and adds three things: loading a track whose plugins were written into the project XML,
// listing a track's plugins, and pulling the ids out of a listing.
class PluginRequests : public ProjectSuite
{
protected:
    // Loads a project whose track "t" holds the given plugins after its own volume and meter.
    void loadTrackWithPlugins (const std::vector<std::pair<std::string, bool>>& idsAndEnabled,
                               const std::string& engineType = "tapeEcho")
    {
        // Track "t" is created by request so that the saved project holds it with its own volume
        // and meter, which are the first two entries in every listing.
        addTrack ({ std::string ("t") });
        // The project is saved and reopened as XML because no request can place an engine plugin
        // with an arbitrary id, or with no id, on a track.
        auto project = saveAndOpen ("base.orv");
        auto* track = project.track ("t");
        ASSERT_NE (track, nullptr);

        // Plugins are appended in vector order, so they list at indexes 2, 3, 4 and so on after
        // the volume and meter. An empty id is written as given; the listing test uses one to show
        // a plugin without an id.
        for (const auto& [id, enabled] : idsAndEnabled)
            ProjectXml::addPlugin (*track, id, engineType, enabled);

        // The edited project is saved to a second file, which leaves "base.orv" as the plain saved
        // state.
        const auto path = pathOf ("with-plugins.orv");
        ASSERT_TRUE (project.saveAs (path));
        const auto result = load (path);
        // A first reply argument of 1 is a successful load. Because this is an ASSERT inside a
        // void helper, a failure returns only from the helper, not from the calling test.
        ASSERT_TRUE (result.reply && result.reply->intAt (0) == 1) << result.log;
    }

    // "/daw/plugin/list" for the track: the head of the reply and the info messages after it.
    struct Listing
    {
        // The list request's own exchange; its reply is the "/daw/plugin/list/response" head
        // carrying the success flag, the track id and the count.
        Exchange exchange;
        // One message per plugin, each laid out as [frontend id, name, type, index, enabled].
        std::vector<OscMessage> infos;
    };

    // Only the track id is sent, because the list request takes no request id; a leading one would
    // be read as the track id, as the ListWithoutAUsableTrackId test shows.
    Listing list (const std::string& trackId)
    {
        Listing listing { exchange ("/daw/plugin/list", { trackId }), {} };
        listing.infos = listing.exchange.messagesOn ("/daw/plugin/info");
        return listing;
    }

    // Returns the first string of each info message. A missing or non-string first argument
    // becomes "?" so that a malformed info message shows up in the comparison instead of ending
    // the test.
    static std::vector<std::string> idsOf (const std::vector<OscMessage>& infos)
    {
        std::vector<std::string> ids;

        for (const auto& info : infos)
            ids.push_back (info.stringAt (0).value_or ("?"));

        return ids;
    }
};

//==============================================================================
TEST_F (PluginRequests, MalformedRequestsAnswerTheirFormatErrorAndFinish)
{
    // The format messages the server answers for each address. Each message names the full
    // argument list, including the optional request id in front.
    const std::string addFormat = "Invalid message format. Expected: [requestId (optional), frontendTrackId (string), pluginName (string), frontendPluginId (string), defaultSamplePath (optional string)]";
    const std::string removeFormat = "Invalid message format. Expected: [requestId (optional), frontendPluginId (string)]";
    const std::string enableFormat = "Invalid message format. Expected: [requestId (optional), frontendPluginId (string), enabled (int 0/1)]";
    const std::string presetFormat = "Invalid message format. Expected: [requestId (optional), frontendPluginId (string), presetName (string)]";
    const std::string paramFormat = "Invalid message format. Expected: [requestId (optional), frontendPluginId (string), category (string), paramName (string), value (float/string)]";
    const std::string soundFontFormat = "Invalid message format. Expected: [requestId (optional), frontendPluginId (string), soundFontPath (string)]";

    // extraLogLine is empty where the handler logs no error line of its own; otherwise that line
    // must appear in the log as well.
    struct Case { std::string address; Args arguments; std::string message; std::string extraLogLine; };

    // Each case drops an argument or gives one the wrong type. Examples: the add without a plugin
    // id, the add with 7 where the plugin name belongs, the enable with the string "1" instead of
    // an int, and the param set with an int category.
    for (const auto& c : {
             Case { "/daw/plugin/add", { req, std::string ("t"), std::string ("Reverb") }, addFormat, "" },
             Case { "/daw/plugin/add", { req, std::string ("t"), 7, std::string ("p") }, addFormat, "" },
             Case { "/daw/plugin/remove", { req }, removeFormat, "" },
             Case { "/daw/plugin/remove", { req, 3 }, removeFormat, "" },
             Case { "/daw/plugin/enable", { req, std::string ("p") }, enableFormat, "" },
             Case { "/daw/plugin/enable", { req, std::string ("p"), std::string ("1") }, enableFormat, "" },
             Case { "/daw/plugin/preset/apply", { req, std::string ("p") }, presetFormat,
                    "Error: Invalid preset apply message format - Expected frontendPluginId, presetName\n" },
             Case { "/daw/plugin/preset/apply", { req, std::string ("p"), 1 }, presetFormat,
                    "Error: Invalid preset apply message format - Expected frontendPluginId, presetName\n" },
             Case { "/daw/plugin/param/set", { req, std::string ("p"), std::string (""), std::string ("wetLevel") }, paramFormat,
                    "Error: Invalid plugin parameter set message format - Expected frontendPluginId, category, paramName, value\n" },
             Case { "/daw/plugin/param/set", { req, std::string ("p"), 1, std::string ("wetLevel"), 0.5f }, paramFormat,
                    "Error: Invalid plugin parameter set message format - Expected frontendPluginId, category, paramName, value\n" },
             Case { "/daw/plugin/soundfont/load", { req, std::string ("p") }, soundFontFormat,
                    "Error: Invalid soundfont load message format\n" } })
    {
        // The trace prints the message as it was sent, so a failure shows which of the eleven
        // cases broke.
        SCOPED_TRACE (c.address + " " + OscMessage (c.address, c.arguments).toString());
        const auto result = exchange (c.address, c.arguments);
        ASSERT_TRUE (result.reply) << result.log;
        // Format errors answer [0, code, message, request id]. The request id is still echoed even
        // though the arguments around it were rejected.
        EXPECT_EQ (result.reply->arguments, (Args { 0, std::string ("INVALID_MESSAGE_FORMAT"), c.message, req }));
        // Unlike the empty-argument refusals in the next test, a format error still reaches the
        // closing "Finished processing" line.
        EXPECT_TRUE (result.finished (c.address)) << result.log;
        // Passes when no extra line is expected, or when the expected line is in the log.
        EXPECT_TRUE (c.extraLogLine.empty() || result.logged (c.extraLogLine)) << result.log;
    }
}

// Empty strings pass the format check but are refused one field at a time, in argument order. With
// everything empty, only the track id is named; with a track id but no name, the name is named;
// and so on.
TEST_F (PluginRequests, AddRefusesEmptyArgumentsInOrderWithoutTheClosingLine)
{
    struct Case { std::string trackId, pluginName, pluginId, message; };

    for (const auto& c : {
             Case { "", "", "", "Frontend track ID cannot be empty. Please specify a valid track ID." },
             Case { "t", "", "", "Plugin name cannot be empty. Please specify a valid plugin name." },
             Case { "t", "Reverb", "", "Frontend plugin ID cannot be empty. Please specify a valid plugin ID." } })
    {
        // The refusal message serves as the trace because it tells the three cases apart.
        SCOPED_TRACE (c.message);
        const auto result = exchange ("/daw/plugin/add", { req, c.trackId, c.pluginName, c.pluginId });
        ASSERT_TRUE (result.reply);
        EXPECT_EQ (result.reply->arguments, (Args { 0, std::string ("INVALID_PARAMETER"), c.message, req }));
        // The arrival line is logged before the refusal, with the empty values left blank, for
        // example "track t, plugin: Reverb, frontend ID: ,".
        EXPECT_TRUE (result.logged ("Received plugin add command for track " + c.trackId + ", plugin: " + c.pluginName
                                    + ", frontend ID: " + c.pluginId + ", Request ID: req\n")) << result.log;
        // These refusals end the request without the closing line.
        EXPECT_FALSE (result.finished ("/daw/plugin/add")) << result.log;
    }
}

TEST_F (PluginRequests, AddThatCannotSucceedAnswersPluginAddErrorWithoutState)
{
    // A real track is needed so that two of the three cases fail on the plugin type rather than on
    // the track.
    addTrack ({ std::string ("t") });

    struct Case { std::string trackId, pluginName, why; };

    // A type is matched exactly: "reverb" is not "Reverb", and the engine's own types are no
    // plugin names. With a fourth argument that is no string the request is still read.
    for (const auto& c : { Case { "t", "reverb", "PluginFactory: Unknown plugin type requested: reverb\n" },
                           Case { "t", "volume", "PluginManager: Failed to create plugin of type: volume\n" },
                           Case { "nowhere", "Reverb", "Error: Track with frontend ID nowhere not found\n" } })
    {
        SCOPED_TRACE (c.trackId + " " + c.pluginName);
        // The trailing int 5 sits where the optional default sample path goes. It does not make
        // the request malformed.
        const auto result = exchange ("/daw/plugin/add", { req, c.trackId, c.pluginName, std::string ("p1"), 5 });
        ASSERT_TRUE (result.reply);
        EXPECT_EQ (result.reply->arguments,
                   (Args { 0, std::string ("PLUGIN_ADD_ERROR"),
                           "Failed to add plugin '" + c.pluginName + "' to track " + c.trackId
                               + ". The plugin may not be available or the track may be full.",
                           req }));
        // A failed add sends no state message, so the front end gets only the error reply.
        EXPECT_TRUE (result.messagesOn ("/daw/plugin/state").empty());
        EXPECT_TRUE (result.logged (c.why)) << result.log;
        EXPECT_TRUE (result.finished ("/daw/plugin/add")) << result.log;
    }

    // Nothing reached the track.
    EXPECT_EQ (list ("t").infos.size(), 2u);
}

// A project holds at most 256 plugins on one track, its volume and meter among them, and 4096 in
// all; its loader refuses more. An add stays within both, so whatever the adds made saves and
// loads back.
const std::string trackMayBeFull = ". The plugin may not be available or the track may be full.";

// Filling a track: the track already holds 2 of its 256 slots, so 254 delays fill it exactly and
// the 255th is refused with the count 257 in the log.
TEST_F (PluginRequests, AddFillsATrackUpToItsLimitAndRefusesTheNextAndTheFullTrackLoadsBack)
{
    addTrack ({ std::string ("t") });
    // Builds the add for delay number n with frontend id "d" followed by n, for example "d7".
    auto addDelay = [] (int n) { return Args { req, std::string ("t"), std::string ("Delay"), "d" + std::to_string (n) }; };

    // Its own two and 254 delays.
    for (int n = 1; n < 254; ++n)
        server().client.send ("/daw/plugin/add", addDelay (n));

    // Delays 1 to 253 are sent without waiting. Collecting the exchange of the 254th gathers the
    // replies to all 254 adds, which is why 254 responses are counted here.
    const auto added = exchange ("/daw/plugin/add", addDelay (254));
    const auto replies = added.messagesOn ("/daw/plugin/add/response");
    ASSERT_EQ (replies.size(), 254u);
    // Every one of the 254 adds must have succeeded; a single failure would leave the track short
    // of full.
    EXPECT_EQ (std::count_if (replies.begin(), replies.end(), [] (const auto& r) { return r.intAt (0) == 1; }), 254);

    // Delay 255 would give 2 + 255 = 257 plugins, one more than 256.
    const auto refused = exchange ("/daw/plugin/add", addDelay (255));
    ASSERT_TRUE (refused.reply);
    EXPECT_EQ (refused.reply->arguments, (Args { 0, std::string ("PLUGIN_ADD_ERROR"), "Failed to add plugin 'Delay' to track t" + trackMayBeFull, req }));
    // The refusal leaves no trace: no state message is sent, and the listing below still counts
    // 256.
    EXPECT_TRUE (refused.messagesOn ("/daw/plugin/state").empty());
    EXPECT_TRUE (refused.logged ("Error: Track t has no room for another plugin: with it, a track holds 257 plugins, more than 256\n"))
        << refused.log;
    EXPECT_TRUE (refused.finished ("/daw/plugin/add")) << refused.log;
    EXPECT_EQ (list ("t").infos.size(), 256u);

    // A removal makes room again, and the refused id was left free.
    ASSERT_EQ (exchange ("/daw/plugin/remove", { req, std::string ("d1") }).reply->intAt (0), 1);
    ASSERT_EQ (exchange ("/daw/plugin/add", addDelay (255)).reply->intAt (0), 1);

    // A track at exactly 256 plugins is within the loader's limit, so the saved file must load
    // back whole.
    const auto path = pathOf ("full-track.orv");
    saveOrFail (path);
    const auto loaded = load (path);
    ASSERT_TRUE (loaded.reply);
    EXPECT_EQ (loaded.reply->intAt (0), 1) << loaded.log;
    EXPECT_EQ (list ("t").infos.size(), 256u);
}

// Filling the project: 15 × 256 = 3840, plus 253 on "t" and 2 on "roomy", gives 4095 plugins. One
// more add reaches 4096, and the add after that is refused on whichever track it targets.
TEST_F (PluginRequests, AddRefusesThePluginThatWouldTakeTheProjectBeyondItsLimitOnAnyTrack)
{
    // Fifteen full tracks, "t" with 253 and "roomy" with its own two: 4095 in all.
    addTrack ({ std::string ("t") });
    // "roomy" keeps only its own two plugins, so any refusal on it can come only from the
    // project-wide limit.
    addTrack ({ std::string ("roomy") });
    auto project = saveAndOpen ("base.orv");

    for (int t = 0; t < 15; ++t)
    {
        // Tracks added straight into the XML; each one gets 256 plugins without ids below.
        auto& full = project.addTrack ("full" + juce::String (t), "Full");

        for (int p = 0; p < 256; ++p)
            ProjectXml::addPlugin (full, {}, "volume");
    }

    // Starting at 2 counts the two plugins "t" already holds: p = 2 to 252 adds 251, for 253 in
    // all.
    for (int p = 2; p < 253; ++p)
        ProjectXml::addPlugin (*project.track ("t"), {}, "volume");

    const auto path = pathOf ("almost-full.orv");
    ASSERT_TRUE (project.saveAs (path));
    const auto loaded = load (path);
    // The loader must accept 4095 plugins; otherwise the limit checks below would not be
    // exercised.
    ASSERT_TRUE (loaded.reply && loaded.reply->intAt (0) == 1) << loaded.log;

    // The 4096th is taken; the next is not, even on the track with room.
    const auto last = exchange ("/daw/plugin/add", { req, std::string ("t"), std::string ("Delay"), std::string ("last") });
    ASSERT_TRUE (last.reply);
    EXPECT_EQ (last.reply->intAt (0), 1) << last.log;

    // Both a track with room and the nearly full track are refused, and the log names the
    // project-wide limit rather than the track limit.
    for (const auto& trackId : { std::string ("roomy"), std::string ("t") })
    {
        SCOPED_TRACE (trackId);
        const auto refused = exchange ("/daw/plugin/add", { req, trackId, std::string ("Delay"), std::string ("over") });
        ASSERT_TRUE (refused.reply);
        EXPECT_EQ (refused.reply->arguments, (Args { 0, std::string ("PLUGIN_ADD_ERROR"), "Failed to add plugin 'Delay' to track " + trackId + trackMayBeFull, req }));
        EXPECT_TRUE (refused.logged ("Error: Track " + trackId + " has no room for another plugin: with it, the edit holds more than 4096 plugins\n"))
            << refused.log;
    }

    // The refusal on "roomy" added nothing to it.
    EXPECT_EQ (list ("roomy").infos.size(), 2u);

    // Nor does a new track, which would bring a volume and a meter of its own.
    const auto track = exchange ("/daw/track/add", { req, std::string ("one-too-many") });
    ASSERT_TRUE (track.reply);
    EXPECT_EQ (track.reply->intAt (0), 0) << track.log;
    EXPECT_EQ (track.reply->stringAt (1), "TRACK_CREATION_ERROR");
    EXPECT_TRUE (track.logged ("Error: No room for another track: with it, the edit holds more than 4096 plugins\n")) << track.log;

    // A project at exactly 4096 plugins saves and loads back.
    const auto full = pathOf ("full.orv");
    saveOrFail (full);
    const auto reloaded = load (full);
    ASSERT_TRUE (reloaded.reply);
    EXPECT_EQ (reloaded.reply->intAt (0), 1) << reloaded.log;
}

//==============================================================================
TEST_F (PluginRequests, ListReportsEveryEnginePluginOfTheTrackInOrder)
{
    // The three plugins cover an id, no id, and a disabled plugin, all of one engine type.
    loadTrackWithPlugins ({ { "echo", true }, { "", true }, { "muted", false } });

    const auto listing = list ("t");
    ASSERT_TRUE (listing.exchange.reply);
    // The head is [1, track id, count], and the count of 5 includes the track's own two plugins.
    EXPECT_EQ (listing.exchange.reply->arguments, (Args { 1, std::string ("t"), 5 }));

    // The volume and meter have empty ids and report their own names. The disabled plugin shows 0
    // in the last field, and the index field counts from 0 across all five.
    EXPECT_EQ (listing.infos, (std::vector<OscMessage> {
        { "/daw/plugin/info", { std::string (""), std::string ("Volume & Pan"), std::string ("volume"), 0, 1 } },
        { "/daw/plugin/info", { std::string (""), std::string ("Level Meter"), std::string ("level"), 1, 1 } },
        { "/daw/plugin/info", { std::string ("echo"), std::string ("tapeEcho"), std::string ("tapeEcho"), 2, 1 } },
        { "/daw/plugin/info", { std::string (""), std::string ("tapeEcho"), std::string ("tapeEcho"), 3, 1 } },
        { "/daw/plugin/info", { std::string ("muted"), std::string ("tapeEcho"), std::string ("tapeEcho"), 4, 0 } } }));

    // The head reaches the front end before the entries.
    const auto messages = listing.exchange.withoutTimerNotices();
    // After timer notices are dropped, the first message must be the list response, ahead of every
    // info message.
    ASSERT_FALSE (messages.empty());
    EXPECT_EQ (messages.front().address, "/daw/plugin/list/response");

    // The log shows the same order: the arrival line, the count, each info line and then the
    // closing line. Only the first and last info lines are checked here.
    EXPECT_TRUE (containsInOrder (listing.exchange.log, {
        "Plugin list request received for frontend track ID: t\n",
        "Sending list of 5 plugins\n",
        "Plugin info - Frontend ID: , Name: Volume & Pan, Type: volume\n",
        "Plugin info - Frontend ID: muted, Name: tapeEcho, Type: tapeEcho\n",
        "Finished processing OSC message: /daw/plugin/list\n" })) << listing.exchange.log;
}

TEST_F (PluginRequests, ListWithoutAUsableTrackIdAnswersABareZero)
{
    // A real track "t" exists, so the request-id case below fails on the track lookup and not
    // because no track exists at all.
    addTrack ({ std::string ("t") });

    struct Case { std::string name; Args arguments; std::string logLine; };

    // The list takes no request id: one sent in front is read as the track id.
    for (const auto& c : {
             // Missing, non-string and empty track ids all produce the same format error. A
             // leading request id is taken as the track id "req", which is then not found.
             Case { "no arguments", {}, "Error: Invalid plugin list request format - Expected frontend track ID (string)\n" },
             Case { "a number", { 1 }, "Error: Invalid plugin list request format - Expected frontend track ID (string)\n" },
             Case { "an empty id", { std::string ("") }, "Error: Invalid plugin list request format - Expected frontend track ID (string)\n" },
             Case { "a request id in front", { req, std::string ("t") }, "Error: Track with frontend ID req not found\n" },
             Case { "an unknown track", { std::string ("nowhere") }, "Error: Track with frontend ID nowhere not found\n" } })
    {
        SCOPED_TRACE (c.name);
        const auto result = exchange ("/daw/plugin/list", c.arguments);
        ASSERT_TRUE (result.reply);
        // These failures answer a single 0, with no error code and no request id.
        EXPECT_EQ (result.reply->arguments, (Args { 0 }));
        EXPECT_TRUE (result.messagesOn ("/daw/plugin/info").empty());
        EXPECT_TRUE (result.logged (c.logLine)) << result.log;
        EXPECT_TRUE (result.finished ("/daw/plugin/list")) << result.log;
    }
}

//==============================================================================
TEST_F (PluginRequests, RemoveTakesALoadedPluginOffItsTrackByItsId)
{
    // Two plugins with ids, so that removing one must leave the other in place.
    loadTrackWithPlugins ({ { "first", true }, { "second", true } });

    const auto result = exchange ("/daw/plugin/remove", { req, std::string ("first") });
    ASSERT_TRUE (result.reply);
    // A successful removal answers [1, plugin id, request id].
    EXPECT_EQ (result.reply->arguments, (Args { 1, std::string ("first"), req }));
    EXPECT_TRUE (containsInOrder (result.log, {
        "Remove plugin command received for frontend plugin ID: first, Request ID: req\n",
        "Plugin removed successfully - Frontend ID: first from track t\n",
        "Finished processing OSC message: /daw/plugin/remove\n" })) << result.log;

    // Only "second" remains after the track's own two plugins, whose ids are empty.
    EXPECT_EQ (idsOf (list ("t").infos), (std::vector<std::string> { "", "", "second" }));

    // Gone for every request that finds engine plugins by id.
    const auto again = exchange ("/daw/plugin/remove", { req, std::string ("first") });
    ASSERT_TRUE (again.reply);
    EXPECT_EQ (again.reply->arguments,
               (Args { 0, std::string ("PLUGIN_NOT_FOUND"),
                       std::string ("Plugin with frontend ID first not found. Available plugins can be listed with /daw/plugin/list."), req }));
    EXPECT_TRUE (again.finished ("/daw/plugin/remove"));

    // The enable request also no longer finds the removed plugin.
    const auto enable = exchange ("/daw/plugin/enable", { req, std::string ("first"), 1 });
    ASSERT_TRUE (enable.reply);
    EXPECT_EQ (enable.reply->stringAt (1), "PLUGIN_NOT_FOUND");

    // The removal is part of the project: saved without the plugin.
    auto saved = saveAndOpen ("after-remove.orv");
    // The saved project is read as XML: the frontendId attribute of each PLUGIN child of track
    // "t", in order.
    std::vector<std::string> savedIds;

    for (auto* plugin : saved.track ("t")->getChildWithTagNameIterator ("PLUGIN"))
        savedIds.push_back (plugin->getStringAttribute ("frontendId").toStdString());

    // The track's own two plugins save with empty frontend ids; getStringAttribute yields an empty
    // string for a missing attribute.
    EXPECT_EQ (savedIds, (std::vector<std::string> { "", "", "second" }));
}

TEST_F (PluginRequests, RemoveAndEnableReachNoPluginWithoutTheirId)
{
    // The single plugin "echo" sits after the unnamed volume and meter, so an empty id could
    // otherwise match those two.
    loadTrackWithPlugins ({ { "echo", true } });

    // closingLine states whether the closing "Finished processing" line is expected: refusals of
    // an empty id end without it, and not-found answers end with it.
    struct Case { std::string address; Args arguments; Args expected; bool closingLine; };

    const auto emptyId = std::string ("Frontend plugin ID cannot be empty. Please specify a valid plugin ID.");

    // The track's own volume and meter plugins carry no id, and an empty id is refused before
    // any search; ids are matched exactly.
    for (const auto& c : {
             // Empty ids are refused as INVALID_PARAMETER before any lookup. "Echo" shows that
             // case matters, and "echo " shows that a trailing space is not trimmed. The remove
             // and enable not-found messages are worded differently.
             Case { "/daw/plugin/remove", { req, std::string ("") }, { 0, std::string ("INVALID_PARAMETER"), emptyId, req }, false },
             Case { "/daw/plugin/enable", { req, std::string (""), 0 }, { 0, std::string ("INVALID_PARAMETER"), emptyId, req }, false },
             Case { "/daw/plugin/remove", { req, std::string ("Echo") },
                    { 0, std::string ("PLUGIN_NOT_FOUND"),
                      std::string ("Plugin with frontend ID Echo not found. Available plugins can be listed with /daw/plugin/list."), req }, true },
             Case { "/daw/plugin/enable", { req, std::string ("echo "), 0 },
                    { 0, std::string ("PLUGIN_NOT_FOUND"),
                      std::string ("Plugin with frontend ID echo  not found. Use /daw/plugin/list to see available plugins."), req }, true } })
    {
        SCOPED_TRACE (OscMessage (c.address, c.arguments).toString());
        const auto result = exchange (c.address, c.arguments);
        ASSERT_TRUE (result.reply);
        EXPECT_EQ (result.reply->arguments, c.expected);
        EXPECT_EQ (result.finished (c.address), c.closingLine) << result.log;
    }

    // None of the four requests changed anything: the ids are the same and every plugin is still
    // enabled, including the volume and meter, which the empty-id enable to 0 did not reach.
    const auto listing = list ("t");
    EXPECT_EQ (idsOf (listing.infos), (std::vector<std::string> { "", "", "echo" }));

    for (const auto& info : listing.infos)
        EXPECT_EQ (info.intAt (4), 1) << info.toString();
}

TEST_F (PluginRequests, EnableTakesZeroOrOneAsIntOrTruncatedFloat)
{
    loadTrackWithPlugins ({ { "echo", true } });

    // value is sent as the enable argument, loggedAs is how the arrival line shows it, and
    // answered is the state echoed in the reply and then seen in the listing.
    struct Case { OscArgument value; std::string loggedAs; int answered; };

    // A float is truncated toward zero: 0.9 disables, 1.7 enables.
    for (const auto& c : { Case { 0, "false", 0 }, Case { 1, "true", 1 }, Case { 0.9f, "false", 0 }, Case { 1.7f, "true", 1 },
                           Case { -0.5f, "false", 0 } })
    {
        SCOPED_TRACE (OscMessage ("value", { c.value }).toString());
        const auto result = exchange ("/daw/plugin/enable", { req, std::string ("echo"), c.value });
        ASSERT_TRUE (result.reply);
        // A successful enable answers [1, plugin id, new state, request id].
        EXPECT_EQ (result.reply->arguments, (Args { 1, std::string ("echo"), c.answered, req }));
        EXPECT_TRUE (containsInOrder (result.log, {
            "Received plugin enable command - Frontend Plugin ID: echo, Enable: " + c.loggedAs + ", Request ID: req\n",
            std::string ("Plugin echo ") + (c.answered == 1 ? "enabled" : "disabled") + " successfully\n",
            "Finished processing OSC message: /daw/plugin/enable\n" })) << result.log;

        // Index 2 is "echo", the first entry after the track's volume and meter.
        const auto listing = list ("t");
        ASSERT_EQ (listing.infos.size(), 3u);
        EXPECT_EQ (listing.infos[2].intAt (4), c.answered);
    }

    // Out of range: refused after the arrival line has reported it; the plugin keeps its state.
    for (const auto& [value, shown, loggedAs] : { std::tuple<OscArgument, std::string, std::string> { 2, "2", "true" },
                                                  { -1, "-1", "true" }, { 2.5f, "2", "true" } })
    {
        const auto result = exchange ("/daw/plugin/enable", { req, std::string ("echo"), value });
        ASSERT_TRUE (result.reply);
        // The refusal shows the value after truncation, so 2.5 is reported as "2".
        EXPECT_EQ (result.reply->arguments,
                   (Args { 0, std::string ("INVALID_PARAMETER"),
                           "Enabled state " + shown + " is invalid. Must be 0 (disable) or 1 (enable).", req }));
        EXPECT_TRUE (result.logged ("Enable: " + loggedAs + ", Request ID: req\n")) << result.log;
        // Out-of-range refusals end without the closing line.
        EXPECT_FALSE (result.finished ("/daw/plugin/enable")) << result.log;
    }

    // Still 0, left by the -0.5 case; none of the three refused requests changed the state.
    EXPECT_EQ (list ("t").infos[2].intAt (4), 0);

    // The flag is part of the project: it survives a save and a load.
    const auto path = pathOf ("disabled.orv");
    saveOrFail (path);
    // A new edit between the save and the load, so the flag read afterwards can only come from the
    // file.
    exchange ("/daw/init");
    ASSERT_EQ (load (path).reply->intAt (0), 1);
    EXPECT_EQ (list ("t").infos[2].intAt (4), 0);
}

//==============================================================================
TEST_F (PluginRequests, WrapperRequestsDoNotReachPluginsWithoutAWrapper)
{
    // A loaded plugin has an engine plugin but no wrapper: presets, parameters and file loads
    // go through the wrappers only.
    loadTrackWithPlugins ({ { "echo", true } });

    // The prefix of the not-found message; the preset and param cases below both answer with it.
    const auto notFound = std::string ("Plugin with frontend ID echo not found");

    // logLine may hold several consecutive lines; logged must find them in that order.
    struct Case { std::string address; Args arguments; Args expected; bool closingLine; std::string logLine; };

    // The preset and param cases answer PLUGIN_NOT_FOUND without the closing line. The soundfont
    // load answers [0, request id] with the closing line, the same as a failed load.
    for (const auto& c : {
             Case { "/daw/plugin/preset/apply", { req, std::string ("echo"), std::string ("default") },
                    { 0, std::string ("PLUGIN_NOT_FOUND"), notFound, req }, false,
                    "Apply preset command received - Frontend Plugin ID: echo, Preset: default\n"
                    "PluginManager: Cannot apply preset - plugin not found: echo\n"
                    "Error: Plugin with frontend ID echo not found\n" },
             Case { "/daw/plugin/param/set", { req, std::string ("echo"), std::string (""), std::string ("wetLevel"), 0.5f },
                    { 0, std::string ("PLUGIN_NOT_FOUND"), notFound, req }, false,
                    "Set plugin parameter command received - Frontend Plugin ID: echo, Category: , Param: wetLevel\n"
                    "Error: Plugin with frontend ID echo not found\n" },
             // The value's type is not looked at before the plugin is found.
             Case { "/daw/plugin/param/set", { req, std::string ("echo"), std::string ("x"), std::string ("sample"), 1 },
                    { 0, std::string ("PLUGIN_NOT_FOUND"), notFound, req }, false, "Error: Plugin with frontend ID echo not found\n" },
             // Not told apart from a failed load.
             Case { "/daw/plugin/soundfont/load", { req, std::string ("echo"), std::string ("/sf/piano.sf2") }, { 0, req }, true,
                    "Load soundfont command received - Frontend Plugin ID: echo, Path: /sf/piano.sf2\n"
                    "PluginManager: Cannot load soundfont - plugin not found: echo\n"
                    "Failed to load soundfont: /sf/piano.sf2\n" } })
    {
        SCOPED_TRACE (OscMessage (c.address, c.arguments).toString());
        const auto result = exchange (c.address, c.arguments);
        ASSERT_TRUE (result.reply);
        EXPECT_EQ (result.reply->arguments, c.expected);
        // No state is sent in any case, because no wrapper was found to produce one.
        EXPECT_TRUE (result.messagesOn ("/daw/plugin/state").empty());
        EXPECT_TRUE (result.logged (c.logLine)) << result.log;
        EXPECT_EQ (result.finished (c.address), c.closingLine) << result.log;
    }
}
//==============================================================================
// A reverb put on a track by request: the wrapper road end to end.
class ReverbRequests : public PluginRequests
{
protected:
    // The base setup runs first so that the server is ready, and then every test starts with track
    // "t".
    void SetUp() override
    {
        PluginRequests::SetUp();
        addTrack ({ std::string ("t") });
    }

    // Extra arguments are appended after the plugin id, where the add request takes its optional
    // default sample path.
    Exchange addReverb (const std::string& id, Args tail = {})
    {
        // The add always targets track "t" with the plugin name "Reverb" and the given frontend
        // id.
        Args arguments { req, std::string ("t"), std::string ("Reverb"), id };
        arguments.insert (arguments.end(), tail.begin(), tail.end());
        return exchange ("/daw/plugin/add", arguments);
    }

    // The "/daw/plugin/state" messages of an exchange, parsed.
    static std::vector<std::unique_ptr<juce::XmlElement>> statesIn (const Exchange& result)
    {
        // Parses the second string of each state message as XML; the first string is the plugin
        // id.
        std::vector<std::unique_ptr<juce::XmlElement>> states;

        // A missing or unparsable state gives a null pointer in the vector, and callers check for
        // that before reading attributes.
        for (const auto& message : result.messagesOn ("/daw/plugin/state"))
            states.push_back (juce::parseXML (juce::String (message.stringAt (1).value_or (""))));

        return states;
    }
};

TEST_F (ReverbRequests, AddSendsTheStateThenTheReplyAndTheListShowsThePlugin)
{
    // A fourth argument of another type is read as no sample path.
    const auto result = addReverb ("rv", { 1.5f });
    // On success, exactly two messages arrive apart from timer notices: the state first, then the
    // reply.
    const auto messages = result.withoutTimerNotices();
    ASSERT_EQ (messages.size(), 2u) << result.log;
    EXPECT_EQ (messages[0].address, "/daw/plugin/state");
    EXPECT_EQ (messages[0].stringAt (0), "rv");
    // The reply to a successful add is [1, plugin id, request id].
    EXPECT_EQ (messages[1], (OscMessage { "/daw/plugin/add/response", { 1, std::string ("rv"), req } }));

    const auto states = statesIn (result);
    ASSERT_TRUE (states.size() == 1 && states[0] != nullptr);
    // The state carries the requested name "Reverb" as pluginType and the engine type "reverb" as
    // type, which the listing reports as well.
    EXPECT_EQ (states[0]->getStringAttribute ("pluginType"), "Reverb");
    EXPECT_EQ (states[0]->getStringAttribute ("frontendId"), "rv");
    EXPECT_EQ (states[0]->getStringAttribute ("type"), "reverb");

    // The log shows the plugin manager registering the wrapper before the track receives the
    // plugin.
    EXPECT_TRUE (containsInOrder (result.log, {
        "Received plugin add command for track t, plugin: Reverb, frontend ID: rv, Request ID: req\n",
        "PluginManager: Added Reverb plugin with ID: rv\n",
        "Added Reverb plugin to track t with frontend ID rv\n",
        "Plugin added successfully - Frontend ID: rv\n",
        "Finished processing OSC message: /daw/plugin/add\n" })) << result.log;

    const auto listing = list ("t");
    ASSERT_TRUE (listing.exchange.reply);
    // The count of 3 is the track's own two plugins plus the reverb.
    EXPECT_EQ (listing.exchange.reply->arguments, (Args { 1, std::string ("t"), 3 }));
    ASSERT_EQ (listing.infos.size(), 3u);
    EXPECT_EQ (listing.infos[2], (OscMessage { "/daw/plugin/info", { std::string ("rv"), std::string ("Reverb"), std::string ("reverb"), 2, 1 } }));

    // The id is taken: a second add is refused and sends no state.
    const auto again = addReverb ("rv");
    // A duplicate frontend id is refused by the plugin manager, and the track still counts 3.
    ASSERT_TRUE (again.reply);
    EXPECT_EQ (again.reply->stringAt (1), "PLUGIN_ADD_ERROR");
    EXPECT_TRUE (again.messagesOn ("/daw/plugin/state").empty());
    EXPECT_TRUE (again.logged ("PluginManager: Plugin with frontendId already exists: rv\n")) << again.log;
    EXPECT_EQ (list ("t").infos.size(), 3u);
}

TEST_F (ReverbRequests, ParametersAndPresetsAnswerWithTheNewState)
{
    // Adding the reverb must succeed, since every case below depends on it.
    ASSERT_EQ (addReverb ("rv").reply->intAt (0), 1);

    // outcome is the reply's first value, and wetAfter is the "wet" attribute expected in the
    // state sent back on success.
    struct Case { std::string category; std::string name; float value; int outcome; float wetAfter; std::string logLine; };

    // "wetLevel" at 0.8 reads back as wet 0.8. "wet" at 1.5 is logged as 1.5 but the state reports
    // 1.0. The category "room" fails with 0 and sends no state.
    for (const auto& c : { Case { "", "wetLevel", 0.8f, 1, 0.8f, "Set plugin parameter wetLevel to 0.800000\n" },
                           Case { "", "wet", 1.5f, 1, 1.0f, "Set plugin parameter wet to 1.500000\n" },
                           Case { "room", "wetLevel", 0.2f, 0, 0.0f, "Error: Failed to set plugin parameter room.wetLevel\n" } })
    {
        SCOPED_TRACE (c.category + "." + c.name);
        const auto result = exchange ("/daw/plugin/param/set", { req, std::string ("rv"), c.category, c.name, c.value });
        const auto messages = result.withoutTimerNotices();
        ASSERT_FALSE (messages.empty());
        // The param reply is only [outcome, request id], even on failure; the reason appears only
        // in the log.
        EXPECT_EQ (messages.back(), (OscMessage { "/daw/plugin/param/set/response", { c.outcome, req } }));
        // Success sends the state before the reply, which makes two messages; failure sends the
        // reply alone.
        EXPECT_EQ (messages.size(), c.outcome == 1 ? 2u : 1u);

        if (c.outcome == 1)
        {
            const auto states = statesIn (result);
            ASSERT_TRUE (states.size() == 1 && states[0] != nullptr);
            EXPECT_FLOAT_EQ ((float) states[0]->getDoubleAttribute ("wet"), c.wetAfter);
        }

        EXPECT_TRUE (result.logged (c.logLine)) << result.log;
        EXPECT_TRUE (result.finished ("/daw/plugin/param/set")) << result.log;
    }

    // Applying the "Hall" preset answers [1, request id] and sends the new state, whose roomSize
    // is 0.75.
    const auto hall = exchange ("/daw/plugin/preset/apply", { req, std::string ("rv"), std::string ("Hall") });
    ASSERT_TRUE (hall.reply);
    EXPECT_EQ (hall.reply->arguments, (Args { 1, req }));
    const auto states = statesIn (hall);
    ASSERT_TRUE (states.size() == 1 && states[0] != nullptr);
    EXPECT_FLOAT_EQ ((float) states[0]->getDoubleAttribute ("roomSize"), 0.75f);
    EXPECT_TRUE (hall.logged ("Applied preset 'Hall' to plugin rv\n")) << hall.log;

    // An unknown preset answers PRESET_NOT_FOUND, sends no state and ends without the closing
    // line.
    const auto unknown = exchange ("/daw/plugin/preset/apply", { req, std::string ("rv"), std::string ("stadium") });
    ASSERT_TRUE (unknown.reply);
    EXPECT_EQ (unknown.reply->arguments, (Args { 0, std::string ("PRESET_NOT_FOUND"),
                                                 std::string ("Preset 'stadium' not found or could not be applied"), req }));
    EXPECT_TRUE (unknown.messagesOn ("/daw/plugin/state").empty());
    EXPECT_FALSE (unknown.finished ("/daw/plugin/preset/apply")) << unknown.log;

    // An int32 is not a float.
    const auto integer = exchange ("/daw/plugin/param/set", { req, std::string ("rv"), std::string (""), std::string ("wetLevel"), 1 });
    // A numeric parameter accepts only an OSC float: the int 1 is refused as INVALID_VALUE_TYPE
    // without the closing line.
    ASSERT_TRUE (integer.reply);
    EXPECT_EQ (integer.reply->arguments, (Args { 0, std::string ("INVALID_VALUE_TYPE"), std::string ("Parameter requires float value"), req }));
    EXPECT_TRUE (integer.logged ("Error: Parameter 'wetLevel' requires float value\n")) << integer.log;
    EXPECT_FALSE (integer.finished ("/daw/plugin/param/set"));
}

TEST_F (ReverbRequests, FileLoadsIntoAReverbAnswerZeroWithoutCodeOrState)
{
    // The reverb must exist; otherwise every case would fail with not found before reaching the
    // type check.
    ASSERT_EQ (addReverb ("rv").reply->intAt (0), 1);

    struct Case { std::string address; Args arguments; std::string managerLine; };

    for (const auto& c : {
             // A sample path and two soundfont paths sent to a reverb. Each answers [0, request
             // id] with no error code, and only the plugin manager's log line names the reason.
             Case { "/daw/plugin/param/set", { req, std::string ("rv"), std::string ("osc0"), std::string ("sample"), std::string ("/s/kick.wav") },
                    "PluginManager: Plugin is not a sampler: rv\n" },
             Case { "/daw/plugin/param/set", { req, std::string ("rv"), std::string (""), std::string ("soundfont"), std::string ("/sf/a.sf2") },
                    "PluginManager: Plugin is not a FluidSynth: rv\n" },
             Case { "/daw/plugin/soundfont/load", { req, std::string ("rv"), std::string ("/sf/a.sf2") },
                    "PluginManager: Plugin is not a FluidSynth: rv\n" } })
    {
        SCOPED_TRACE (OscMessage (c.address, c.arguments).toString());
        const auto result = exchange (c.address, c.arguments);
        ASSERT_TRUE (result.reply);
        // The reply gives no code that would tell these refusals apart.
        EXPECT_EQ (result.reply->arguments, (Args { 0, req }));
        EXPECT_TRUE (result.messagesOn ("/daw/plugin/state").empty());
        EXPECT_TRUE (result.logged (c.managerLine)) << result.log;
        EXPECT_TRUE (result.finished (c.address)) << result.log;
    }

    // A string where a number belongs, and a number where a path belongs.
    const auto stringValue = exchange ("/daw/plugin/param/set", { req, std::string ("rv"), std::string (""), std::string ("wetLevel"), std::string ("0.5") });
    // A numeric string is refused with the same message as an int.
    ASSERT_TRUE (stringValue.reply);
    EXPECT_EQ (stringValue.reply->stringAt (2), "Parameter requires float value");

    // "sample" is a string parameter, so the float is refused with the string-type message.
    const auto numberPath = exchange ("/daw/plugin/param/set", { req, std::string ("rv"), std::string (""), std::string ("sample"), 0.5f });
    ASSERT_TRUE (numberPath.reply);
    EXPECT_EQ (numberPath.reply->arguments, (Args { 0, std::string ("INVALID_VALUE_TYPE"), std::string ("String parameter requires string value"), req }));
    EXPECT_TRUE (numberPath.logged ("Error: String parameter 'sample' requires string value\n")) << numberPath.log;
}

TEST_F (ReverbRequests, RemovedReverbAnswersNothingAndItsIdCanBeAddedAgain)
{
    // The reverb is registered both as an engine plugin and as a wrapper before the removal.
    ASSERT_EQ (addReverb ("rv").reply->intAt (0), 1);

    // The removal answers [1, id, request id], and the listing falls back to the track's own two
    // plugins.
    const auto removed = exchange ("/daw/plugin/remove", { req, std::string ("rv") });
    ASSERT_TRUE (removed.reply);
    EXPECT_EQ (removed.reply->arguments, (Args { 1, std::string ("rv"), req }));
    EXPECT_TRUE (removed.logged ("Plugin removed successfully - Frontend ID: rv from track t\n")) << removed.log;
    EXPECT_EQ (list ("t").infos.size(), 2u);

    // Neither road reaches it any more.
    for (const auto& [address, arguments] : std::vector<std::pair<std::string, Args>> {
             { "/daw/plugin/param/set", { req, std::string ("rv"), std::string (""), std::string ("wetLevel"), 0.5f } },
             { "/daw/plugin/preset/apply", { req, std::string ("rv"), std::string ("hall") } },
             { "/daw/plugin/enable", { req, std::string ("rv"), 1 } },
             { "/daw/plugin/remove", { req, std::string ("rv") } } })
    {
        // The wrapper requests (param, preset) and the engine requests (enable, remove) all answer
        // PLUGIN_NOT_FOUND and send no state.
        SCOPED_TRACE (address);
        const auto result = exchange (address, arguments);
        ASSERT_TRUE (result.reply);
        EXPECT_EQ (result.reply->stringAt (1), "PLUGIN_NOT_FOUND");
        EXPECT_TRUE (result.messagesOn ("/daw/plugin/state").empty());
    }

    // The id "rv" was released along with the plugin, so adding it again succeeds and lists after
    // the own two.
    const auto again = addReverb ("rv");
    ASSERT_TRUE (again.reply);
    EXPECT_EQ (again.reply->intAt (0), 1) << again.log;
    EXPECT_EQ (idsOf (list ("t").infos), (std::vector<std::string> { "", "", "rv" }));
}

TEST_F (ReverbRequests, ANewEditDropsTheWrappersOfTheOldOne)
{
    // Adding the reverb leaves exactly one registered wrapper for the init below to clear.
    ASSERT_EQ (addReverb ("rv").reply->intAt (0), 1);

    // The init logs the count of wrappers it dropped, which is 1 here.
    const auto init = exchange ("/daw/init", { req });
    EXPECT_TRUE (init.logged ("PluginManager: Cleared 1 plugins\n")) << init.log;

    // After the init, the old id no longer reaches a wrapper.
    const auto param = exchange ("/daw/plugin/param/set", { req, std::string ("rv"), std::string (""), std::string ("wetLevel"), 0.5f });
    ASSERT_TRUE (param.reply);
    EXPECT_EQ (param.reply->stringAt (1), "PLUGIN_NOT_FOUND");

    // A fresh "t" is created in the new edit, and the id "rv" is accepted on it again.
    addTrack ({ std::string ("t") });
    const auto again = addReverb ("rv");
    ASSERT_TRUE (again.reply);
    EXPECT_EQ (again.reply->intAt (0), 1) << again.log;
}

TEST_F (ReverbRequests, ARemovedTrackTakesTheWrappersOfItsPluginsWithIt)
{
    // The reverb is on "t", so removing "t" must also drop its single wrapper.
    ASSERT_EQ (addReverb ("rv").reply->intAt (0), 1);
    const auto removed = exchange ("/daw/track/remove", { req, std::string ("t") });
    ASSERT_TRUE (removed.reply && removed.reply->intAt (0) == 1);
    // The plugin manager logs how many wrappers went with the track.
    EXPECT_TRUE (removed.logged ("PluginManager: Removed 1 plugins from track\n")) << removed.log;

    const auto preset = exchange ("/daw/plugin/preset/apply", { req, std::string ("rv"), std::string ("hall") });
    ASSERT_TRUE (preset.reply);
    EXPECT_EQ (preset.reply->stringAt (1), "PLUGIN_NOT_FOUND");

    // The same id "rv" is now free to be added on a different track, "u".
    addTrack ({ std::string ("u") });
    const auto again = exchange ("/daw/plugin/add", { req, std::string ("u"), std::string ("Reverb"), std::string ("rv") });
    ASSERT_TRUE (again.reply);
    EXPECT_EQ (again.reply->intAt (0), 1) << again.log;
}
} // namespace
} // namespace orvanth::test
