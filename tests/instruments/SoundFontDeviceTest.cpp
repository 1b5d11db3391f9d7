// The SoundFont player while the edit plays through a JACK device: its engine plugin stays in the
// playing graph after the wrapper goes (the player is removed, another project is loaded, the
// process quits), so these run the real server and look for any memory error it reports (the
// sanitizer build aborts the server on the first one).

#include <gtest/gtest.h>

#include "tests/server/ServerTestFixture.h"
#include "tests/support/JackDummyServer.h"
#include "tests/support/TemporaryFolder.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <thread>

using namespace orvanth::test;
using namespace std::chrono_literals;

namespace
{
const std::string req = "req";

class SoundFontWhilePlaying : public ::testing::Test
{
protected:
    std::unique_ptr<JackDummyServer> jack;
    std::unique_ptr<ServerSession> session;
    TemporaryFolder files { "orvanth-soundfont-device" };

    void SetUp() override
    {
        JackDummyServer::Options options;
        options.sampleRate = 48000;
        options.period = 256;
        jack = std::make_unique<JackDummyServer> (options);
        ASSERT_TRUE (jack->start()) << jack->getLastError();

        ServerProcessOptions serverOptions;
        serverOptions.jackServerName = jack->getName();
        session = std::make_unique<ServerSession> (serverOptions);
        ASSERT_TRUE (session->start()) << session->lastError;
    }

    void TearDown() override
    {
        session.reset();

        if (jack != nullptr)
            jack->stop();
    }

    void expectSuccess (const std::string& address, Args arguments)
    {
        const auto result = session->exchange (address, std::move (arguments));
        ASSERT_TRUE (result.reply) << address;
        ASSERT_EQ (result.reply->intAt (0), 1) << address << ": " << result.log;
    }

    // A looping bar of chords on track `trackId`, played by a SoundFont player `pluginId`.
    void buildPlayingTrack (const std::string& trackId, const std::string& pluginId)
    {
        const auto clipId = "clip-" + trackId;
        expectSuccess ("/daw/track/add", { req, trackId });
        expectSuccess ("/daw/midi/add", { req, trackId, std::string ("Chords"), 0, 4, clipId });

        for (int step = 0; step < 8; ++step)
        {
            for (const int offset : { 0, 4, 7 })
            {
                const auto noteId = juce::String::formatted ("n%d-%d", step, offset).toStdString();
                expectSuccess ("/daw/midi/note/add", { req, clipId, noteId, 48 + step + offset, 0.9f, step * 0.5f, 0.45f });
            }
        }

        expectSuccess ("/daw/plugin/add", { req, trackId, std::string ("FluidSynth"), pluginId });
    }

    void play()
    {
        expectSuccess ("/daw/transport/loop/set", { req, 1, 1, 2 });
        ASSERT_TRUE (session->exchange ("/daw/play", { req }).reply);
    }

    // The server is still there and has reported no memory error.
    void expectHealthy (const std::string& when)
    {
        EXPECT_TRUE (session->server.isRunning()) << when << "\n" << session->server.getStandardError();
        const auto errors = session->server.getStandardError();
        EXPECT_EQ (errors.find ("AddressSanitizer"), std::string::npos) << when << "\n" << errors;
        EXPECT_EQ (errors.find ("runtime error"), std::string::npos) << when << "\n" << errors;
    }

    void expectCleanQuit()
    {
        const auto status = session->server.stop();
        EXPECT_TRUE (status.cleanExit()) << status.describe() << "\n" << session->server.getStandardError();
        const auto errors = session->server.getStandardError();
        EXPECT_EQ (errors.find ("AddressSanitizer"), std::string::npos) << errors;
        EXPECT_EQ (errors.find ("runtime error"), std::string::npos) << errors;
    }
};
} // namespace

TEST_F (SoundFontWhilePlaying, RemovingThePlayerAndLoadingAnotherProjectWhileItPlays)
{
    buildPlayingTrack ("keys", "sf-1");
    buildPlayingTrack ("more", "sf-2");
    const auto project = (files / "playing.orv").string();
    expectSuccess ("/daw/project/save", { req, project });

    play();
    std::this_thread::sleep_for (700ms);
    expectHealthy ("playing");
    // The players joined the device's graph, at the device's rate.
    EXPECT_TRUE (session->server.waitForLogLine ("FluidSynthTEPlugin: Initialized at 48000 Hz", 5000ms));

    const auto removed = session->exchange ("/daw/plugin/remove", { req, std::string ("sf-1") });
    ASSERT_TRUE (removed.reply);
    EXPECT_EQ (removed.reply->intAt (0), 1) << removed.log;
    std::this_thread::sleep_for (500ms);
    expectHealthy ("after the removal");

    // The loaded project's players have no wrappers; the ones made in this run go with the old edit.
    const auto loaded = session->exchange ("/daw/project/load", { req, project });
    ASSERT_TRUE (loaded.reply);
    EXPECT_EQ (loaded.reply->intAt (0), 1) << loaded.log;
    play();
    std::this_thread::sleep_for (500ms);
    expectHealthy ("after loading another project");

    buildPlayingTrack ("late", "sf-3");
    play();
    std::this_thread::sleep_for (500ms);
    expectHealthy ("after adding a player to the loaded project");
}

TEST_F (SoundFontWhilePlaying, QuittingWhileItPlays)
{
    buildPlayingTrack ("keys", "sf-1");
    play();
    std::this_thread::sleep_for (700ms);
    expectHealthy ("playing");
    expectCleanQuit();
}
