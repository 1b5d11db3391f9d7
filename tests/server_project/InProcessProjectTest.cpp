// Save and load on the server object in this process: requests go straight to its dispatcher,
// replies come back over real UDP, and the documents and plugin wrappers behind them are inspected
// directly. This shows what the wire cannot: which objects the lookups return after a load, that a
// failed load keeps the very same edit, and what becomes of the old edit's wrappers.

#include "logging/DAWLogger.h"
#include "plugins/framework/PluginManager.h"
#include "server/Orvanth.h"
#include "tests/plugins/wrappers/TestEnginePlugins.h"
#include "tests/server/ServerTestFixture.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestWav.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>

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
        std::filesystem::create_directories (folder.path() / "home");
        std::filesystem::create_directories (folder.path() / "tmp");
    }

    TemporaryFolder folder { "orvanth-project-inprocess" };
};

const PrivateEnvironment privateEnvironment;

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

class InProcessProject : public ::testing::Test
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

    // The suites below share one server, in order; the last one ends it (before the process's
    // own statics, the logger among them, go).
    static void TearDownTestSuite() {}

    static void endServer()
    {
        server.reset();
        client.reset();
    }

    void SetUp() override
    {
        ASSERT_TRUE (client->isListening());
        client->clear();
    }

    // Runs a request through the dispatcher; every send is done when it returns.
    std::vector<OscMessage> request (const std::string& address, const Args& arguments)
    {
        server->oscMessageReceived (toJuce (address, arguments));
        return client->collectUntilQuiet (50ms, 5s);
    }

    std::optional<OscMessage> reply (const std::string& address, const Args& arguments)
    {
        for (const auto& message : request (address, arguments))
            if (message.address == address + "/response")
                return message;

        return std::nullopt;
    }

    Args save (const std::string& path)
    {
        const auto answer = reply ("/daw/project/save", { std::string ("r"), path });
        return answer ? answer->arguments : Args {};
    }

    Args load (const std::string& path)
    {
        const auto answer = reply ("/daw/project/load", { std::string ("r"), path });
        return answer ? answer->arguments : Args {};
    }

    std::string pathOf (const std::string& name) const     { return (files / name).string(); }

    static inline std::unique_ptr<OscTestClient> client;
    static inline std::unique_ptr<Orvanth> server;
    TemporaryFolder files { "orvanth-project-files" };
};

//==============================================================================
// The server as constructed, before it has an edit.
class ProjectWithoutEdit : public InProcessProject {};

TEST_F (ProjectWithoutEdit, SaveCreatesTheFolderAndAnswersSaveError)
{
    ASSERT_EQ (server->getEdit(), nullptr);
    const auto path = pathOf ("new/folder/song.orv");

    EXPECT_EQ (save (path), (Args { 0, std::string ("SAVE_ERROR"), "Failed to save project to " + path, std::string ("r") }));
    EXPECT_TRUE (std::filesystem::is_directory (files / "new" / "folder"));
    EXPECT_FALSE (std::filesystem::exists (path));
}

TEST_F (ProjectWithoutEdit, StateBroadcastSendsNothing)
{
    server->sendProjectStateViaOSC();
    EXPECT_TRUE (client->collectFor (100ms).empty());
}

TEST_F (ProjectWithoutEdit, LoadPutsAnEditInPlace)
{
    const auto path = files.writeFile ("minimal.orv", "<?xml version=\"1.0\"?>\n<EDIT/>\n").string();

    EXPECT_EQ (load (path), (Args { 1, path, std::string ("r") }));
    ASSERT_NE (server->getEdit(), nullptr);
    EXPECT_TRUE (engine::getAllTracks (*server->getEdit()).isEmpty());
}

//==============================================================================
// A fresh edit in every test.
class ProjectDocument : public InProcessProject
{
protected:
    void SetUp() override
    {
        InProcessProject::SetUp();
        // A new edit drops the wrappers of the old one; clearing first as well keeps these tests
        // independent of that.
        server->getPluginManager().clearAll();
        server->createNewEdit();

        auto& enginePlugins = server->getEdit()->engine.getPluginManager();
        enginePlugins.createBuiltInType<TestSynthEnginePlugin>();
        enginePlugins.createBuiltInType<TestEffectEnginePlugin>();
        client->clear();
    }

    static void TearDownTestSuite()     { endServer(); }

    static engine::Edit& edit()     { return *server->getEdit(); }
};

TEST_F (ProjectDocument, EveryIdSurvivesSaveAndLoadAndTheLookupsFindTheLoadedObjects)
{
    const auto wav = files / "vox.wav";
    ASSERT_TRUE (writeSineWav (wav, 440.0, -6.0, 1.0));

    auto first = server->addTrack ("t1");
    auto second = server->addTrack ("t2");
    ASSERT_TRUE (first != nullptr && second != nullptr);

    auto waveClip = second->insertWaveClip ("Vox", juce::File (wav.string()),
                                            { engine::TimeRange (engine::TimePosition::fromSeconds (1.0), engine::TimePosition::fromSeconds (2.0)), {} },
                                            false);
    ASSERT_NE (waveClip, nullptr);
    server->setFrontendId (*waveClip, "a1");

    auto midiClip = first->insertMIDIClip ("Riff", engine::TimeRange (engine::TimePosition(), engine::TimePosition::fromSeconds (2.0)), nullptr);
    ASSERT_NE (midiClip, nullptr);
    server->setFrontendId (*midiClip, "m1");

    for (const auto& [id, number] : { std::pair<juce::String, int> { "n1", 60 }, { "n2", 67 } })
    {
        auto* note = midiClip->getSequence().addNote (number, engine::BeatPosition::fromBeats (0.5), engine::BeatDuration::fromBeats (1.0),
                                                      100, 0, &edit().getUndoManager());
        ASSERT_NE (note, nullptr);
        server->SetFrontendId (*note, id);
    }

    auto plugin = edit().getPluginCache().createNewPlugin (TestEffectEnginePlugin::xmlTypeName);
    ASSERT_NE (plugin, nullptr);
    server->setFrontendId (*plugin, "p1");
    second->pluginList.insertPlugin (plugin, -1);

    const auto path = pathOf ("ids.orv");
    ASSERT_EQ (save (path), (Args { 1, path, std::string ("r") }));
    server->createNewEdit();
    ASSERT_EQ (load (path), (Args { 1, path, std::string ("r") }));

    auto* loaded = server->getEdit();
    ASSERT_NE (loaded, nullptr);

    const auto loadedTrack = server->getTrackByFrontendId ("t2");
    ASSERT_NE (loadedTrack, nullptr);
    EXPECT_EQ (&loadedTrack->edit, loaded);
    EXPECT_EQ (loadedTrack->getIndexInEditTrackList(), 1);
    EXPECT_NE (server->getTrackByFrontendId ("t1"), nullptr);

    const auto loadedWave = server->getAudioClipByFrontendId ("a1");
    ASSERT_NE (loadedWave, nullptr);
    EXPECT_EQ (&loadedWave->edit, loaded);
    EXPECT_EQ (loadedWave->getName(), "Vox");
    EXPECT_EQ (loadedWave->getSourceFileReference().getFile(), juce::File (wav.string()));

    const auto loadedMidi = server->getMidiClipByFrontendId ("m1");
    ASSERT_NE (loadedMidi, nullptr);
    EXPECT_EQ (&loadedMidi->edit, loaded);

    for (const auto& [id, number] : { std::pair<juce::String, int> { "n1", 60 }, { "n2", 67 } })
    {
        const auto [clip, note] = server->getMidiNoteByFrontendId (id);
        ASSERT_NE (note, nullptr) << id;
        EXPECT_EQ (clip, loadedMidi);
        EXPECT_EQ (note->getNoteNumber(), number);
    }

    const auto loadedPlugin = server->getPluginByFrontendIdValueTree ("p1");
    ASSERT_NE (loadedPlugin, nullptr);
    EXPECT_EQ (&loadedPlugin->edit, loaded);
    EXPECT_EQ (loadedPlugin->getPluginType(), TestEffectEnginePlugin::xmlTypeName);
    EXPECT_EQ (loadedPlugin->getOwnerTrack(), loadedTrack.get());
}

TEST_F (ProjectDocument, FailedLoadKeepsTheSameEditAndItsWrappers)
{
    auto track = server->addTrack ("t");
    ASSERT_TRUE (server->getPluginManager().addPlugin (track.get(), "TestSynth", "synth"));
    auto* before = server->getEdit();

    const auto corrupt = files.writeFile ("corrupt.orv", "<?xml version=\"1.0\"?>\n<EDIT><TRACK frontendId=\"x\">").string();
    EXPECT_EQ (load (corrupt), (Args { 0, std::string ("LOAD_ERROR"), "Failed to load project from " + corrupt, std::string ("r") }));

    EXPECT_EQ (server->getEdit(), before);
    EXPECT_EQ (server->getTrackByFrontendId ("t"), track);
    EXPECT_TRUE (server->getPluginManager().hasPlugin ("synth"));
}

TEST_F (ProjectDocument, LoadStopsTheOldEditAndDropsItsWrappers)
{
    auto track = server->addTrack ("t");
    ASSERT_TRUE (server->getPluginManager().addPlugin (track.get(), "TestSynth", "synth"));
    auto* wrapper = server->getPluginManager().getPlugin ("synth");
    ASSERT_NE (wrapper, nullptr);
    const auto oldEnginePlugin = wrapper->getJucePlugin();
    auto* synth = dynamic_cast<TestSynthEnginePlugin*> (oldEnginePlugin.get());
    ASSERT_NE (synth, nullptr);
    ASSERT_TRUE (synth->isLinkedToWrapper());

    // A project that holds a plugin under the same id.
    const auto path = pathOf ("song.orv");
    ASSERT_EQ (save (path), (Args { 1, path, std::string ("r") }));

    // Playing when the load comes.
    reply ("/daw/play", { std::string ("r") });
    ASSERT_TRUE (edit().getTransport().isPlaying());

    ASSERT_EQ (load (path), (Args { 1, path, std::string ("r") }));

    // The old edit's wrapper is gone and its engine plugin no longer reaches it; the loaded edit
    // stands still and holds its own engine plugin under the id.
    EXPECT_FALSE (server->getPluginManager().hasPlugin ("synth"));
    EXPECT_EQ (server->getPluginManager().getPlugin ("synth"), nullptr);
    EXPECT_FALSE (synth->isLinkedToWrapper());
    EXPECT_FALSE (oldEnginePlugin->isEditAlive());
    EXPECT_FALSE (edit().getTransport().isPlaying());

    const auto loadedPlugin = server->getPluginByFrontendIdValueTree ("synth");
    ASSERT_NE (loadedPlugin, nullptr);
    EXPECT_NE (loadedPlugin, oldEnginePlugin);
    EXPECT_EQ (&loadedPlugin->edit, server->getEdit());
}
// A project holds at most 256 plugins on a track; a tree with more, built here as no request can
// build it, is one the loader would refuse.
void overfill (engine::AudioTrack& track)
{
    while (track.pluginList.size() <= 256)
    {
        juce::ValueTree plugin (engine::IDs::PLUGIN);
        plugin.setProperty (engine::IDs::type, engine::VolumeAndPanPlugin::xmlTypeName, nullptr);
        track.state.appendChild (plugin, nullptr);
    }
}

TEST_F (ProjectDocument, AnEditItsLoaderWouldRefuseIsNotSavedAndTheFileKeepsWhatItHeld)
{
    auto track = server->addTrack ("t");
    const auto path = pathOf ("song.orv");
    ASSERT_EQ (save (path), (Args { 1, path, std::string ("r") }));
    const auto before = juce::File (path).loadFileAsString();
    overfill (*track);

    const auto other = pathOf ("other.orv");
    const auto logFile = juce::File (DAWLogger::getInstance().getLogFilePath());

    for (const auto& target : { path, other })
    {
        SCOPED_TRACE (target);
        const auto logMark = logFile.getSize();
        EXPECT_EQ (save (target), (Args { 0, std::string ("SAVE_ERROR"), "Failed to save project to " + target, std::string ("r") }));
        EXPECT_TRUE (logFile.loadFileAsString().substring ((int) logMark)
                         .contains ("Error: Could not save the edit to " + target + ": a track holds 257 plugins, more than 256\n"))
            << logFile.loadFileAsString().substring ((int) logMark);
    }

    EXPECT_EQ (juce::File (path).loadFileAsString(), before);
    EXPECT_FALSE (std::filesystem::exists (other));
    EXPECT_EQ (std::distance (std::filesystem::directory_iterator (files.path()), {}), 1);
}
//==============================================================================
// A server of its own, ended by the test.
class ProjectShutdown : public InProcessProject
{
protected:
    static void TearDownTestSuite()     { endServer(); }
};

// The save at shutdown, to the edit's own file, is held to the same limits.
TEST_F (ProjectShutdown, AnEditItsLoaderWouldRefuseLeavesItsFileAsItWas)
{
    server->createNewEdit();
    auto track = server->addTrack ("t");
    const auto path = pathOf ("song.orv");
    ASSERT_EQ (save (path), (Args { 1, path, std::string ("r") }));
    const auto before = juce::File (path).loadFileAsString();
    overfill (*track);
    track = nullptr;

    const auto logFile = juce::File (DAWLogger::getInstance().getLogFilePath());
    const auto logMark = logFile.getSize();
    endServer();

    const auto log = withoutTimestamps (logFile.loadFileAsString().substring ((int) logMark).toStdString());
    EXPECT_TRUE (containsInOrder (log, { "Shutting down Orvanth\n",
                                         "Error: Could not save the edit to " + path + ": a track holds 257 plugins, more than 256\n",
                                         "Temporary files cleaned up\n" })) << log;
    EXPECT_EQ (log.find ("Edit saved"), std::string::npos) << log;
    EXPECT_EQ (juce::File (path).loadFileAsString(), before);
    EXPECT_EQ (std::distance (std::filesystem::directory_iterator (files.path()), {}), 1);
}
} // namespace
} // namespace orvanth::test
