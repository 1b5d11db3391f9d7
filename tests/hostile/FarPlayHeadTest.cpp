// A play head or an export far past the end of every clip: 2^31, 1e9 and 1e12 beats. The
// buffered file reader once computed a read length as an int from a 64-bit difference there and
// wrote far past its buffer; these play through a real audio device and render real files.

#include "tests/server/ServerTestFixture.h"
#include "tests/server_project/ProjectXml.h"
#include "tests/support/AudioAnalysis.h"
#include "tests/support/JackDummyServer.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestWav.h"

#include <gtest/gtest.h>

#include <thread>

namespace orvanth::test
{
namespace
{
using namespace std::chrono_literals;

constexpr double sourceRate = 44100.0;
constexpr double toneHz = 440.0;

struct FarBeat
{
    const char* name;
    float beats;
};

const FarBeat farBeats[] = { { "TwoToTheThirtyOne", 2147483648.0f }, { "OneBillion", 1.0e9f }, { "OneTrillion", 1.0e12f } };

// An edit of two tracks, each with a one-second tone from beat 0 (the second looped three times).
void buildClips (ServerSession& session, const std::string& tone)
{
    auto expectSuccess = [&session] (const std::string& address, Args arguments)
    {
        const auto result = session.exchange (address, std::move (arguments));
        ASSERT_TRUE (result.reply) << address;
        ASSERT_EQ (result.reply->intAt (0), 1) << address << ": " << result.reply->toString();
    };

    expectSuccess ("/daw/track/add", { std::string ("s"), std::string ("plain") });
    expectSuccess ("/daw/clip/add", { std::string ("s"), std::string ("plain"), tone, 0.0f, 2.0f, std::string ("c-plain") });
    expectSuccess ("/daw/track/add", { std::string ("s"), std::string ("looped") });
    expectSuccess ("/daw/clip/add", { std::string ("s"), std::string ("looped"), tone, 0.0f, 2.0f, std::string ("c-looped") });
    expectSuccess ("/daw/audio/clip/loop/set", { std::string ("s"), std::string ("c-looped"), 3 });
}

class FarPlayHead : public ::testing::Test
{
protected:
    TemporaryFolder files { "orvanth-far" };
    std::unique_ptr<JackDummyServer> jack;
    std::unique_ptr<ServerSession> session;

    void SetUp() override
    {
        ASSERT_TRUE (writeSineWav (files / "tone.wav", toneHz, -6.0, 1.0, sourceRate));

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

    // Plays from `beats` for a while; the play head must move on from there.
    void playFrom (float beats)
    {
        const auto position = session->exchange ("/daw/position/set", { std::string ("p"), beats });
        ASSERT_TRUE (position.reply);
        ASSERT_EQ (position.reply->intAt (0), 1);

        ASSERT_TRUE (session->exchange ("/daw/play", { std::string ("p") }).reply);
        session->client.clear();
        std::this_thread::sleep_for (400ms);

        const auto update = session->client.waitFor ("/daw/position/update", 2s);
        ASSERT_TRUE (update.has_value()) << "no position notice while playing";
        ASSERT_TRUE (update->floatAt (1).has_value());
        EXPECT_GE (*update->floatAt (1), beats);

        ASSERT_TRUE (session->exchange ("/daw/stop", { std::string ("p") }).reply);
        ASSERT_TRUE (session->server.isRunning()) << "the server stopped playing from beat " << beats;
    }
};

TEST_F (FarPlayHead, PlayingFarPastTheClipsLeavesTheServerPlaying)
{
    buildClips (*session, (files / "tone.wav").string());

    for (const auto& far : farBeats)
    {
        SCOPED_TRACE (far.name);
        playFrom (far.beats);
    }

    // Back at the start the clips still play.
    playFrom (0.0f);
    EXPECT_TRUE (session->server.isRunning());
}

// A project file may hold any number: a wave clip whose offset lies 1e15 seconds into its file
// (at the device's own rate, so frames are copied straight), a sampler sound starting as far in,
// a loop starting at -1e300 seconds. Loaded, it plays on the device with the play head moving,
// exports, and every request after it is answered.
TEST_F (FarPlayHead, AProjectWithAbsurdOffsetsPlaysExportsAndAnswers)
{
    auto expectSuccess = [this] (const std::string& address, Args arguments)
    {
        const auto result = session->exchange (address, std::move (arguments));
        ASSERT_TRUE (result.reply) << address << "\n" << result.log;
        ASSERT_EQ (result.reply->intAt (0), 1) << address << ": " << result.reply->toString() << "\n" << result.log;
    };

    const auto tone = files / "tone48.wav";
    ASSERT_TRUE (writeSineWav (tone, toneHz, -6.0, 1.0, 48000.0));
    expectSuccess ("/daw/track/add", { std::string ("s"), std::string ("t") });
    expectSuccess ("/daw/clip/add", { std::string ("s"), std::string ("t"), tone.string(), 0.0f, 4.0f, std::string ("c") });
    expectSuccess ("/daw/plugin/add", { std::string ("s"), std::string ("t"), std::string ("Sampler"), std::string ("p") });
    expectSuccess ("/daw/plugin/param/set", { std::string ("s"), std::string ("p"), std::string (""), std::string ("sample"), tone.string() });
    expectSuccess ("/daw/midi/add", { std::string ("s"), std::string ("t"), std::string ("Keys"), 0, 4, std::string ("m") });
    expectSuccess ("/daw/midi/note/add", { std::string ("s"), std::string ("m"), std::string ("n"), 60, 1.0f, 0.0f, 2.0f });

    const auto saved = files / "saved.orv";
    expectSuccess ("/daw/project/save", { std::string ("s"), saved.string() });

    ProjectXml project (saved);
    ASSERT_TRUE (project.valid());
    auto* track = project.track ("t");
    ASSERT_NE (track, nullptr);
    auto* clip = track->getChildByName ("WAVECLIP");
    ASSERT_NE (clip, nullptr);
    clip->setAttribute ("offset", "1e15");

    juce::XmlElement* sound = nullptr;

    for (auto* plugin : track->getChildWithTagNameIterator ("PLUGIN"))
        if (plugin->getStringAttribute ("frontendId") == "p")
            sound = plugin->getChildByName ("SOUND");

    ASSERT_NE (sound, nullptr);
    sound->setAttribute ("startTime", "1e15");

    // A loop from far before time began to a fifth of a second: it wraps while the test plays.
    auto* transport = project.transport();
    ASSERT_NE (transport, nullptr);
    transport->setAttribute ("loopPoint1", "-1e300");
    transport->setAttribute ("loopPoint2", "0.2");
    transport->setAttribute ("looping", 1);

    const auto absurd = files / "absurd.orv";
    ASSERT_TRUE (project.saveAs (absurd));
    expectSuccess ("/daw/project/load", { std::string ("s"), absurd.string() });

    playFrom (0.0f);

    // Past its file the clip is silent; a sound starting past its file has no sample.
    const auto out = files / "absurd.wav";
    expectSuccess ("/daw/export", { std::string ("e"), out.string(), std::string ("wav"), 48000, 0.0f, 1.0f });
    const auto audio = readWav (out);
    ASSERT_TRUE (audio.has_value());
    EXPECT_NEAR (audio->lengthSeconds(), 1.0, 0.01);
    EXPECT_LT (peakDb (*audio), -90.0);

    expectSuccess ("/daw/init", {});
    EXPECT_TRUE (session->server.isRunning());
}

class FarExport : public ServerSuite, public ::testing::WithParamInterface<FarBeat>
{
protected:
    static inline std::unique_ptr<TemporaryFolder> files;

    static void SetUpTestSuite()
    {
        ServerSuite::SetUpTestSuite();
        files = std::make_unique<TemporaryFolder> ("orvanth-far-export");
        writeSineWav (*files / "tone.wav", toneHz, -6.0, 1.0, sourceRate);
    }

    static void TearDownTestSuite()
    {
        files.reset();
        ServerSuite::TearDownTestSuite();
    }
};

// A clip placed at the far beat renders where it lies (120 bpm: a beat is half a second, which a
// float holds exactly at these values).
TEST_P (FarExport, AClipFarAlongRendersFromItsStart)
{
    const auto beats = GetParam().beats;
    const auto startSeconds = beats / 2.0f;
    const auto tone = (*files / "tone.wav").string();
    const auto out = (*files / (std::string (GetParam().name) + ".wav")).string();

    ASSERT_TRUE (exchange ("/daw/track/add", { std::string ("s"), std::string ("t") }).reply);
    const auto clip = exchange ("/daw/clip/add", { std::string ("s"), std::string ("t"), tone, beats, 2.0f, std::string ("c") });
    ASSERT_TRUE (clip.reply);
    ASSERT_EQ (clip.reply->intAt (0), 1) << clip.reply->toString();

    const auto result = exchange ("/daw/export", { std::string ("e"), out, std::string ("wav"), 44100, startSeconds, -1.0f });
    ASSERT_TRUE (result.reply) << result.log;
    ASSERT_EQ (result.reply->intAt (0), 1) << result.reply->toString() << "\n" << result.log;

    const auto audio = readWav (out);
    ASSERT_TRUE (audio.has_value());
    EXPECT_NEAR (audio->lengthSeconds(), 1.0, 0.01);
    EXPECT_GT (rmsDb (*audio), -20.0);

    // Far out a double keeps a sample position only to a few samples, so the tone is checked
    // where positions are still exact.
    if (beats < 1.0e10f)
    {
        const auto frequency = dominantFrequency (*audio);
        ASSERT_TRUE (frequency.has_value());
        EXPECT_NEAR (*frequency, toneHz, 5.0);
    }

    ASSERT_TRUE (server().server.isRunning());
}

INSTANTIATE_TEST_SUITE_P (Beats, FarExport, ::testing::ValuesIn (farBeats),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });
} // namespace
} // namespace orvanth::test
