// The plugin requests on the server object in this process, with the test wrapper types: requests
// go straight to its dispatcher, replies come back over real UDP, and the wrappers and engine
// plugins behind them are inspected directly. This shows what the wire cannot: which wrapper
// answers, that a removed plugin's wrapper is gone and cut off from its engine plugin, and that
// replacing the edit or removing a track leaves no wrapper of what went.

#include "logging/DAWLogger.h"
#include "plugins/framework/PluginManager.h"
#include "server/Orvanth.h"
#include "tests/plugins/wrappers/TestEnginePlugins.h"
#include "tests/plugins/wrappers/TestSynthPlugin.h"
#include "tests/server/ServerTestFixture.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestWav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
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
    PrivateEnvironment()
    {
        ::setenv ("HOME", (folder.path() / "home").c_str(), 1);
        ::setenv ("TMPDIR", (folder.path() / "tmp").c_str(), 1);
        ::setenv ("JACK_NO_START_SERVER", "1", 1);
        ::unsetenv ("NODE_ENV");
        std::filesystem::create_directories (folder.path() / "home");
        std::filesystem::create_directories (folder.path() / "tmp");
    }

    TemporaryFolder folder { "orvanth-plugin-inprocess" };
};

const PrivateEnvironment privateEnvironment;

const std::string req = "req";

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

std::string readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

class InProcessPlugins : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (client == nullptr)
        {
            client = std::make_unique<OscTestClient>();
            server = std::make_unique<Orvanth>();
        }
    }

    static void TearDownTestSuite() {}

    // The last suite ends the shared server (before the process's own statics, the logger among
    // them, go).
    static void endServer()
    {
        server.reset();
        client.reset();
    }

    void SetUp() override
    {
        ASSERT_TRUE (client->isListening());
        client->clear();
        logMark = currentLog().size();
    }

    static std::string currentLog()
    {
        return readFile (DAWLogger::getInstance().getLogFilePath());
    }

    // The log written since the test began (or since the last call), without timestamps.
    std::string newLog()
    {
        const auto log = currentLog();
        const auto text = logMark < log.size() ? log.substr (logMark) : std::string();
        logMark = log.size();
        return withoutTimestamps (text);
    }

    // Runs a request through the dispatcher; every send is done when it returns. Position
    // notices of the timer are left out.
    std::vector<OscMessage> request (const std::string& address, const Args& arguments = {})
    {
        server->oscMessageReceived (toJuce (address, arguments));
        std::vector<OscMessage> messages;

        for (auto& message : client->collectUntilQuiet (50ms, 2s))
            if (message.address != "/daw/position/update" && message.address != "/daw/bpm/update")
                messages.push_back (std::move (message));

        return messages;
    }

    std::optional<OscMessage> reply (const std::string& address, const Args& arguments = {})
    {
        for (const auto& message : request (address, arguments))
            if (message.address == address + "/response")
                return message;

        return std::nullopt;
    }

    static PluginManager& manager()     { return server->getPluginManager(); }

    static inline std::unique_ptr<OscTestClient> client;
    static inline std::unique_ptr<Orvanth> server;
    size_t logMark = 0;
};

//==============================================================================
// The server as constructed, before it has an edit.
class PluginsWithoutEdit : public InProcessPlugins {};

TEST_F (PluginsWithoutEdit, EveryRequestAnswersAsItDoesForAMissingPlugin)
{
    ASSERT_EQ (server->getEdit(), nullptr);

    struct Case { std::string address; Args arguments; Args expected; std::string logLine; };

    for (const auto& c : {
             Case { "/daw/plugin/add", { req, std::string ("t"), std::string ("TestEffect"), std::string ("p") },
                    { 0, std::string ("PLUGIN_ADD_ERROR"),
                      std::string ("Failed to add plugin 'TestEffect' to track t. The plugin may not be available or the track may be full."), req },
                    "Error: No edit loaded\n" },
             Case { "/daw/plugin/remove", { req, std::string ("p") },
                    { 0, std::string ("PLUGIN_NOT_FOUND"),
                      std::string ("Plugin with frontend ID p not found. Available plugins can be listed with /daw/plugin/list."), req }, "" },
             Case { "/daw/plugin/enable", { req, std::string ("p"), 1 },
                    { 0, std::string ("PLUGIN_NOT_FOUND"),
                      std::string ("Plugin with frontend ID p not found. Use /daw/plugin/list to see available plugins."), req }, "" },
             Case { "/daw/plugin/list", { std::string ("t") }, { 0 }, "Error: Track with frontend ID t not found\n" } })
    {
        SCOPED_TRACE (c.address);
        const auto answer = reply (c.address, c.arguments);
        ASSERT_TRUE (answer);
        EXPECT_EQ (answer->arguments, c.expected);

        const auto log = newLog();
        EXPECT_TRUE (c.logLine.empty() || log.find (c.logLine) != std::string::npos) << log;
        // Lookups stay silent without an edit.
        EXPECT_EQ (log.find ("not found for frontend ID"), std::string::npos) << log;
        EXPECT_NE (log.find ("Finished processing OSC message: " + c.address + "\n"), std::string::npos) << log;
    }
}

//==============================================================================
// A fresh edit with a track "t" in every test.
class PluginDocument : public InProcessPlugins
{
protected:
    void SetUp() override
    {
        InProcessPlugins::SetUp();
        server->createNewEdit();
        ASSERT_EQ (manager().getPluginCountByType ("TestEffect") + manager().getPluginCountByType ("TestSynth"), 0);

        auto& enginePlugins = server->getEdit()->engine.getPluginManager();
        enginePlugins.createBuiltInType<TestSynthEnginePlugin>();
        enginePlugins.createBuiltInType<TestEffectEnginePlugin>();

        track = server->addTrack ("t");
        ASSERT_NE (track, nullptr);
        client->clear();
        newLog();
    }

    static void TearDownTestSuite()     { endServer(); }

    // Adds through the request and checks that it succeeded.
    void add (const std::string& type, const std::string& id, const std::string& trackId = "t")
    {
        const auto answer = reply ("/daw/plugin/add", { req, trackId, type, id });
        ASSERT_TRUE (answer);
        ASSERT_EQ (answer->intAt (0), 1) << answer->toString();
    }

    static std::unique_ptr<juce::XmlElement> stateIn (const OscMessage& message)
    {
        return juce::parseXML (juce::String (message.stringAt (1).value_or ("")));
    }

    engine::AudioTrack::Ptr track;
};

TEST_F (PluginDocument, AddSendsTheNewWrappersStateBeforeTheReply)
{
    const auto messages = request ("/daw/plugin/add", { req, std::string ("t"), std::string ("TestEffect"), std::string ("fx"),
                                                        std::string ("/samples/ignored.wav") });
    ASSERT_EQ (messages.size(), 2u);
    EXPECT_EQ (messages[0].address, "/daw/plugin/state");
    EXPECT_EQ (messages[0].stringAt (0), "fx");
    EXPECT_EQ (messages[1], (OscMessage { "/daw/plugin/add/response", { 1, std::string ("fx"), req } }));

    // The wrapper's state: the engine plugin's tree with the type name and the id.
    const auto state = stateIn (messages[0]);
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getStringAttribute ("type"), "testEffect");
    EXPECT_EQ (state->getStringAttribute ("pluginType"), "TestEffect");
    EXPECT_EQ (state->getStringAttribute ("frontendId"), "fx");

    // The engine plugin is the track's last one, tagged with the id: the requests that work on
    // engine plugins find it.
    auto* wrapper = manager().getPlugin ("fx");
    ASSERT_NE (wrapper, nullptr);
    ASSERT_EQ (track->pluginList.size(), 3);
    EXPECT_EQ (track->pluginList[2], wrapper->getJucePlugin().get());
    EXPECT_EQ (server->getPluginByFrontendIdValueTree ("fx"), wrapper->getJucePlugin());

    // The sample path of a type other than the sampler leaves no note.
    const auto log = newLog();
    EXPECT_TRUE (containsInOrder (log, {
        "Received plugin add command for track t, plugin: TestEffect, frontend ID: fx, Request ID: req\n",
        "PluginManager: Added TestEffect plugin with ID: fx\n",
        "Added TestEffect plugin to track t with frontend ID fx\n",
        "Plugin added successfully - Frontend ID: fx\n",
        "Finished processing OSC message: /daw/plugin/add\n" })) << log;
    EXPECT_EQ (log.find ("Note: Sample loading"), std::string::npos) << log;
}

TEST_F (PluginDocument, AddOfAnIdTheManagerHoldsIsRefusedAndTheTrackGainsNothing)
{
    add ("TestEffect", "fx");
    newLog();

    // Also on another track, and for another type.
    ASSERT_NE (server->addTrack ("u"), nullptr);

    for (const auto& [trackId, type] : { std::pair<std::string, std::string> { "t", "TestEffect" }, { "u", "TestSynth" } })
    {
        const auto messages = request ("/daw/plugin/add", { req, trackId, type, std::string ("fx") });
        ASSERT_EQ (messages.size(), 1u);
        EXPECT_EQ (messages[0].stringAt (1), "PLUGIN_ADD_ERROR");
        EXPECT_NE (newLog().find ("PluginManager: Plugin with frontendId already exists: fx\n"), std::string::npos);
    }

    EXPECT_EQ (track->pluginList.size(), 3);
    EXPECT_EQ (server->getTrackByFrontendId ("u")->pluginList.size(), 2);
}

TEST_F (PluginDocument, ParameterNamesJoinTheCategoryAndValuesAreFloats)
{
    add ("TestEffect", "fx");
    auto enginePlugin = manager().getPlugin ("fx")->getJucePlugin();
    const auto gain = [&] { return (float) enginePlugin->state.getProperty ("gain", -1.0f); };

    struct Case { std::string category; std::string name; OscArgument value; int outcome; float gainAfter; std::string logLine; };

    for (const auto& c : {
             Case { "", "gain", 0.25f, 1, 0.25f, "Set plugin parameter gain to 0.250000\n" },
             // Clamped by the wrapper; the log shows the value as sent.
             Case { "", "gain", 5.0f, 1, 2.0f, "Set plugin parameter gain to 5.000000\n" },
             // With a category the name is category.name, which this plugin does not know.
             Case { "mix", "gain", 0.5f, 0, 2.0f, "TestEffectPlugin: Unknown parameter: mix.gain\nError: Failed to set plugin parameter mix.gain\n" },
             Case { "", "width", 0.5f, 0, 2.0f, "Error: Failed to set plugin parameter width\n" },
             // Not a number: refused before any plugin sees it.
             Case { "", "gain", std::numeric_limits<float>::quiet_NaN(), 0, 2.0f,
                    "Error: Parameter 'gain' value is not a finite number\nError: Failed to set plugin parameter gain\n" },
             Case { "", "gain", std::numeric_limits<float>::infinity(), 0, 2.0f, "Error: Failed to set plugin parameter gain\n" } })
    {
        SCOPED_TRACE (c.category + "." + c.name);
        const auto messages = request ("/daw/plugin/param/set", { req, std::string ("fx"), c.category, c.name, c.value });
        ASSERT_FALSE (messages.empty());
        EXPECT_EQ (messages.back(), (OscMessage { "/daw/plugin/param/set/response", { c.outcome, req } }));

        // The state goes out only when the parameter was set, and before the reply.
        ASSERT_EQ (messages.size(), c.outcome == 1 ? 2u : 1u);

        if (c.outcome == 1)
        {
            const auto state = stateIn (messages[0]);
            ASSERT_NE (state, nullptr);
            EXPECT_FLOAT_EQ ((float) state->getDoubleAttribute ("gain"), c.gainAfter);
        }

        EXPECT_FLOAT_EQ (gain(), c.gainAfter);

        const auto log = newLog();
        EXPECT_NE (log.find (c.logLine), std::string::npos) << log;
        EXPECT_NE (log.find ("Finished processing OSC message: /daw/plugin/param/set\n"), std::string::npos) << log;
    }

    // An int32 is no float, and a number is no file path.
    for (const auto& [name, value, message] : { std::tuple<std::string, OscArgument, std::string> { "gain", 1, "Parameter requires float value" },
                                                { "sample", 0.5f, "String parameter requires string value" },
                                                { "soundfont", 1, "String parameter requires string value" } })
    {
        SCOPED_TRACE (name);
        const auto messages = request ("/daw/plugin/param/set", { req, std::string ("fx"), std::string (""), name, value });
        ASSERT_EQ (messages.size(), 1u);
        EXPECT_EQ (messages[0].arguments, (Args { 0, std::string ("INVALID_VALUE_TYPE"), message, req }));
        EXPECT_EQ (newLog().find ("Finished processing OSC message"), std::string::npos);
    }

    EXPECT_FLOAT_EQ (gain(), 2.0f);
}

TEST_F (PluginDocument, FileParametersGoToTheLoadersWhateverTheCategory)
{
    add ("TestEffect", "fx");

    // Neither loader takes a file into a wrapper of another kind: flag 0, no code, no state.
    struct Case { std::string name; std::string managerLine; std::string serverLine; };

    for (const auto& c : { Case { "sample", "PluginManager: Plugin is not a sampler: fx\n", "Failed to load sample: /s/kick.wav\n" },
                           Case { "soundfont", "PluginManager: Plugin is not a FluidSynth: fx\n", "Failed to load soundfont: /s/kick.wav\n" } })
    {
        SCOPED_TRACE (c.name);
        const auto messages = request ("/daw/plugin/param/set",
                                       { req, std::string ("fx"), std::string ("osc0"), c.name, std::string ("/s/kick.wav") });
        EXPECT_EQ (messages, (std::vector<OscMessage> { { "/daw/plugin/param/set/response", { 0, req } } }));

        const auto log = newLog();
        EXPECT_TRUE (containsInOrder (log, { c.managerLine, c.serverLine, "Finished processing OSC message: /daw/plugin/param/set\n" })) << log;
    }

    const auto messages = request ("/daw/plugin/soundfont/load", { req, std::string ("fx"), std::string ("/sf/piano.sf2") });
    EXPECT_EQ (messages, (std::vector<OscMessage> { { "/daw/plugin/soundfont/load/response", { 0, req } } }));
    EXPECT_TRUE (containsInOrder (newLog(), { "PluginManager: Plugin is not a FluidSynth: fx\n", "Failed to load soundfont: /sf/piano.sf2\n" }));
}

TEST_F (PluginDocument, PresetsReachTheWrapperByItsLowerCaseName)
{
    add ("TestEffect", "fx");

    const auto applied = request ("/daw/plugin/preset/apply", { req, std::string ("fx"), std::string ("HALF") });
    ASSERT_EQ (applied.size(), 2u);
    EXPECT_EQ (applied[0].address, "/daw/plugin/state");
    EXPECT_EQ (applied[1], (OscMessage { "/daw/plugin/preset/apply/response", { 1, req } }));
    const auto state = stateIn (applied[0]);
    ASSERT_NE (state, nullptr);
    EXPECT_FLOAT_EQ ((float) state->getDoubleAttribute ("gain"), 0.5f);
    EXPECT_TRUE (containsInOrder (newLog(), { "Apply preset command received - Frontend Plugin ID: fx, Preset: HALF\n",
                                              "Applied preset 'HALF' to plugin fx\n",
                                              "Finished processing OSC message: /daw/plugin/preset/apply\n" }));

    const auto refused = request ("/daw/plugin/preset/apply", { req, std::string ("fx"), std::string ("cathedral") });
    EXPECT_EQ (refused, (std::vector<OscMessage> { { "/daw/plugin/preset/apply/response",
                                                     { 0, std::string ("PRESET_NOT_FOUND"),
                                                       std::string ("Preset 'cathedral' not found or could not be applied"), req } } }));
    const auto log = newLog();
    EXPECT_NE (log.find ("Error: Preset 'cathedral' not found or could not be applied\n"), std::string::npos) << log;
    EXPECT_EQ (log.find ("Finished processing OSC message"), std::string::npos) << log;
}

TEST_F (PluginDocument, RemoveDropsTheWrapperSoTheIdIsFreeAndNothingAnswersForIt)
{
    add ("TestSynth", "synth");
    auto* wrapper = manager().getPlugin ("synth");
    ASSERT_NE (wrapper, nullptr);
    const auto enginePlugin = wrapper->getJucePlugin();
    auto* synth = dynamic_cast<TestSynthEnginePlugin*> (enginePlugin.get());
    ASSERT_NE (synth, nullptr);
    ASSERT_TRUE (synth->isLinkedToWrapper());

    const auto removed = reply ("/daw/plugin/remove", { req, std::string ("synth") });
    ASSERT_TRUE (removed);
    EXPECT_EQ (removed->arguments, (Args { 1, std::string ("synth"), req }));

    // Off the track, cut off from its wrapper, and the wrapper gone.
    EXPECT_FALSE (track->pluginList.contains (enginePlugin.get()));
    EXPECT_FALSE (synth->isLinkedToWrapper());
    EXPECT_FALSE (manager().hasPlugin ("synth"));
    EXPECT_TRUE (manager().getPluginsForTrack (track.get()).isEmpty());
    EXPECT_TRUE (containsInOrder (newLog(), { "PluginManager: Removed plugin: synth\n",
                                              "Plugin removed successfully - Frontend ID: synth from track t\n" }));

    // No request answers from it; the id can be added again.
    const auto param = reply ("/daw/plugin/param/set", { req, std::string ("synth"), std::string (""), std::string ("level"), 0.5f });
    ASSERT_TRUE (param);
    EXPECT_EQ (param->stringAt (1), "PLUGIN_NOT_FOUND");

    add ("TestSynth", "synth");
    EXPECT_EQ (track->pluginList.size(), 3);
    EXPECT_NE (manager().getPlugin ("synth")->getJucePlugin(), enginePlugin);
}

TEST_F (PluginDocument, RemoveByIdTakesTheFirstCarrierAndKeepsAWrapperOfAnother)
{
    // A plugin as a loaded project holds it (no wrapper), then a wrapper under the same id: the
    // manager compares ids with its own wrappers only.
    auto loaded = server->getEdit()->getPluginCache().createNewPlugin (TestEffectEnginePlugin::xmlTypeName);
    ASSERT_NE (loaded, nullptr);
    loaded->state.setProperty ("frontendId", "dup", nullptr);
    track->pluginList.insertPlugin (loaded, -1);
    add ("TestEffect", "dup");
    const auto wrapped = manager().getPlugin ("dup")->getJucePlugin();

    ASSERT_EQ (reply ("/daw/plugin/remove", { req, std::string ("dup") })->intAt (0), 1);
    EXPECT_FALSE (track->pluginList.contains (loaded.get()));
    EXPECT_TRUE (track->pluginList.contains (wrapped.get()));
    EXPECT_TRUE (manager().hasPlugin ("dup"));

    // The wrapper's own engine plugin goes next, and the wrapper with it.
    ASSERT_EQ (reply ("/daw/plugin/remove", { req, std::string ("dup") })->intAt (0), 1);
    EXPECT_FALSE (track->pluginList.contains (wrapped.get()));
    EXPECT_FALSE (manager().hasPlugin ("dup"));
}

TEST_F (PluginDocument, EnableWorksOnTheEnginePluginThatTheWrapperHolds)
{
    add ("TestEffect", "fx");
    auto* wrapper = manager().getPlugin ("fx");

    ASSERT_EQ (reply ("/daw/plugin/enable", { req, std::string ("fx"), 0 })->arguments, (Args { 1, std::string ("fx"), 0, req }));
    EXPECT_FALSE (wrapper->isEnabled());
    ASSERT_EQ (reply ("/daw/plugin/enable", { req, std::string ("fx"), 1.0f })->arguments, (Args { 1, std::string ("fx"), 1, req }));
    EXPECT_TRUE (wrapper->isEnabled());
}

TEST_F (PluginDocument, ReplacingTheEditOrRemovingATrackLeavesNoWrapperOfWhatWent)
{
    add ("TestSynth", "old");
    const auto oldPlugin = manager().getPlugin ("old")->getJucePlugin();
    auto* oldSynth = dynamic_cast<TestSynthEnginePlugin*> (oldPlugin.get());
    ASSERT_NE (oldSynth, nullptr);

    ASSERT_TRUE (reply ("/daw/init", { req }));
    EXPECT_FALSE (manager().hasPlugin ("old"));
    EXPECT_FALSE (oldSynth->isLinkedToWrapper());
    EXPECT_FALSE (oldPlugin->isEditAlive());
    EXPECT_NE (newLog().find ("PluginManager: Cleared 1 plugins\n"), std::string::npos);

    // Nothing reaches into the edit that went.
    const auto preset = reply ("/daw/plugin/preset/apply", { req, std::string ("old"), std::string ("loud") });
    ASSERT_TRUE (preset);
    EXPECT_EQ (preset->stringAt (1), "PLUGIN_NOT_FOUND");

    // A removed track takes the wrappers of its plugins with it; other tracks keep theirs.
    auto& enginePlugins = server->getEdit()->engine.getPluginManager();
    enginePlugins.createBuiltInType<TestSynthEnginePlugin>();
    enginePlugins.createBuiltInType<TestEffectEnginePlugin>();
    ASSERT_NE (server->addTrack ("doomed"), nullptr);
    ASSERT_NE (server->addTrack ("kept"), nullptr);
    add ("TestSynth", "s1", "doomed");
    add ("TestEffect", "e1", "doomed");
    add ("TestEffect", "e2", "kept");
    const auto doomedPlugin = manager().getPlugin ("s1")->getJucePlugin();
    auto* doomedSynth = dynamic_cast<TestSynthEnginePlugin*> (doomedPlugin.get());
    ASSERT_NE (doomedSynth, nullptr);
    newLog();

    ASSERT_EQ (reply ("/daw/track/remove", { req, std::string ("doomed") })->intAt (0), 1);
    EXPECT_FALSE (manager().hasPlugin ("s1"));
    EXPECT_FALSE (manager().hasPlugin ("e1"));
    EXPECT_TRUE (manager().hasPlugin ("e2"));
    EXPECT_FALSE (doomedSynth->isLinkedToWrapper());
    EXPECT_NE (newLog().find ("PluginManager: Removed 2 plugins from track\n"), std::string::npos);

    // Their ids are free again.
    add ("TestEffect", "s1", "kept");
}

TEST_F (PluginDocument, AnExportWhosePluginThrowsAnswersExportErrorAndTheServerServesOn)
{
    // One track renders on this thread; several render on the engine's workers beside it.
    for (const int numTracks : { 1, 4 })
    {
        SCOPED_TRACE (testing::Message() << numTracks << " tracks");
        server->createNewEdit();
        std::vector<TestSynthPlugin*> synths;

        for (int i = 0; i < numTracks; ++i)
        {
            const auto number = std::to_string (i);
            const auto trackId = "t" + number;
            const auto synthId = "synth-" + number;
            ASSERT_NE (server->addTrack (trackId), nullptr);
            add ("TestSynth", synthId, trackId);
            synths.push_back (dynamic_cast<TestSynthPlugin*> (manager().getPlugin (synthId)));
            ASSERT_NE (synths.back(), nullptr);
            ASSERT_TRUE (synths.back()->setParameter ("level", 0.25f));
        }

        // A clip gives the edit its length.
        const auto clip = reply ("/daw/midi/add", { req, std::string ("t0"), std::string ("Notes"), 0, 2, std::string ("m1") });
        ASSERT_TRUE (clip && clip->intAt (0) == 1);

        // The last track's synth throws what an allocation that fails throws.
        synths.back()->onRender = [] { throw std::bad_alloc(); };
        TemporaryFolder exports ("orvanth-throwing-export");
        const auto path = (exports / "song.wav").string();
        newLog();

        const auto failed = reply ("/daw/export", { req, path, std::string ("wav"), 44100, 0.0f, 0.5f });
        ASSERT_TRUE (failed);
        EXPECT_EQ (failed->arguments, (Args { 0, std::string ("EXPORT_ERROR"), "Failed to export audio to " + path, req }));
        EXPECT_FALSE (std::filesystem::exists (path));
        const auto log = newLog();
        EXPECT_NE (log.find ("Exception during audio export: std::bad_alloc\n"), std::string::npos) << log;

        // The server answers the next requests, and the same edit exports once nothing throws.
        const auto listed = reply ("/daw/plugin/list", { std::string ("t0") });
        ASSERT_TRUE (listed);
        EXPECT_EQ (listed->intAt (0), 1);

        synths.back()->onRender = nullptr;
        const auto exported = reply ("/daw/export", { req, path, std::string ("wav"), 44100, 0.0f, 0.5f });
        ASSERT_TRUE (exported);
        EXPECT_EQ (exported->arguments, (Args { 1, path, req }));
        const auto audio = readWav (path);
        ASSERT_TRUE (audio);
        EXPECT_GT (std::abs (audio->samples.getSample (0, 100)), 0.1f * (float) numTracks);
    }
}

TEST_F (PluginDocument, RemovePluginMethodGoesThroughTheManager)
{
    add ("TestEffect", "fx");
    const auto enginePlugin = manager().getPlugin ("fx")->getJucePlugin();

    EXPECT_TRUE (server->removePlugin ("fx"));
    EXPECT_FALSE (track->pluginList.contains (enginePlugin.get()));
    EXPECT_FALSE (manager().hasPlugin ("fx"));
    EXPECT_FALSE (server->removePlugin ("fx"));
    EXPECT_TRUE (containsInOrder (newLog(), { "Removed plugin fx\n", "PluginManager: Cannot remove - plugin not found: fx\n",
                                              "Error: Failed to remove plugin fx\n" }));
}
} // namespace
} // namespace orvanth::test
