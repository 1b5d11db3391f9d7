/*
 * Runs the real server process against its own JACK dummy server, started for each test, and talks
 * to it in OSC messages through ServerSession. The checks cover start-up notices, device list and
 * settings replies, position notices against JACK's clock, sample-rate and buffer-size requests,
 * refusal of bad arguments, a start with no device at all, and render threads under a two-CPU
 * limit. SetUp starts and exports JACK, then opens a JackClock on it, then starts the server with
 * that JACK name. TearDown takes them down in reverse order. exchange sends one request and
 * returns its reply, the other messages and the log.
 */
#include <gtest/gtest.h>

#include "tests/playback/JackClock.h"
#include "tests/playback/PositionNotices.h"
#include "tests/playback/ScopedCpuAffinity.h"
#include "tests/server/ServerTestFixture.h"
#include "tests/support/JackDummyServer.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace orvanth::test;
using namespace std::chrono_literals;

namespace
{
    constexpr int jackRate = 48000;
    constexpr int jackPeriod = 256;
    // 256 frames at 48 kHz: about 5.333 ms, the latency the server is expected to report.
    constexpr float jackLatencyMs = (float) jackPeriod / (float) jackRate * 1000.0f;

    // The real server, playing through a JACK server (dummy driver) of its own.
    class DeviceProtocolTest : public ::testing::Test
    {
    protected:
        // One JACK server per test here, so a device change made by one test cannot affect the
        // next.
        std::unique_ptr<JackDummyServer> jack;
        std::unique_ptr<ServerSession> session;
        std::unique_ptr<JackClock> clock;

        void SetUp() override
        {
            JackDummyServer::Options options;
            options.sampleRate = jackRate;
            options.period = jackPeriod;
            jack = std::make_unique<JackDummyServer> (options);
            ASSERT_TRUE (jack->start()) << jack->getLastError();
            jack->exportToThisProcess();
            clock = std::make_unique<JackClock>();
            // The clock opens on the exported server, the same one the server process will use.
            ASSERT_TRUE (clock->isOpen());

            ServerProcessOptions serverOptions;
            // The server is told which JACK server to use by name.
            serverOptions.jackServerName = jack->getName();
            session = std::make_unique<ServerSession> (serverOptions);
            ASSERT_TRUE (session->start()) << session->lastError;
        }

        void TearDown() override
        {
            // The server process goes first, while its JACK server still runs; JACK is stopped
            // last.
            session.reset();
            clock.reset();

            if (jack != nullptr)
                jack->stop();
        }

        Exchange exchange (const std::string& address, Args arguments = {}, std::string replyAddress = {})
        {
            // With an empty reply address, ServerSession picks which reply it waits for.
            return session->exchange (address, std::move (arguments), std::move (replyAddress));
        }

        std::vector<std::pair<double, float>> positionsFor (std::chrono::milliseconds window)
        {
            // Each pair is the JACK clock time at which a notice arrived and the position it
            // reported.
            return positionNoticesFor (*session, *clock, window);
        }

        // Threads of the process named like the render pool's workers.
        static int countRenderWorkers (pid_t pid)
        {
            int workers = 0;
            std::error_code error;

            // Linux lists one directory per thread under /proc/<pid>/task. If the directory can't
            // be read, the error code is set, the loop does not run and the count is 0.
            for (const auto& task : std::filesystem::directory_iterator ("/proc/" + std::to_string (pid) + "/task", error))
            {
                std::ifstream comm (task.path() / "comm");
                std::string name;

                // comm holds the thread name; the rfind with position 0 is a prefix test.
                if (std::getline (comm, name) && name.rfind ("Render worker", 0) == 0)
                    ++workers;
            }

            return workers;
        }

        static int countOn (const std::vector<OscMessage>& messages, const std::string& address)
        {
            // Counts messages whose address matches exactly.
            return (int) std::count_if (messages.begin(), messages.end(), [&] (auto& m) { return m.address == address; });
        }
    };
}

TEST_F (DeviceProtocolTest, StartUpAnnouncesTheJackDeviceBeforeReady)
{
    const auto& startup = session->startupMessages;
    ASSERT_GE (startup.size(), 3u);
    // The last three start-up messages must come in this order: a log line, the device notice,
    // then ready.
    EXPECT_EQ (startup[startup.size() - 3].address, "/daw/log_info");
    const auto& update = startup[startup.size() - 2];
    EXPECT_EQ (update.address, "/daw/devices/update");
    EXPECT_EQ (startup.back().address, "/daw/ready");

    // Two strings, then the rate as a float, the period as an int and the latency in ms as a
    // float.
    ASSERT_EQ (update.typeTags(), "ssfif");
    EXPECT_EQ (update.stringAt (1), "system");
    EXPECT_EQ (update.floatAt (2), (float) jackRate);
    EXPECT_EQ (update.intAt (3), jackPeriod);
    EXPECT_NEAR (*update.floatAt (4), jackLatencyMs, 1.0e-3);

    EXPECT_TRUE (session->server.waitForLogLine ("JUCE selected audio devices - Input: "));

    // The start-up notice is the only one: opening the device is not announced a second time.
    for (auto& message : session->client.collectFor (1000ms))
        EXPECT_NE (message.address, "/daw/devices/update");
}

TEST_F (DeviceProtocolTest, ListAndSettingsReportTheJackDevice)
{
    const auto list = exchange ("/daw/devices/list", { std::string ("list-1") });
    ASSERT_TRUE (list.reply);
    const auto& reply = *list.reply;

    // Id first, then the first device type's inputs and outputs: JACK's, as ALSA has none here.
    ASSERT_GE (reply.size(), 8u);
    EXPECT_EQ (reply.stringAt (0), "list-1");
    EXPECT_EQ (reply.intAt (1), 1);
    const auto numInputs = *reply.intAt (2);
    const auto numOutputs = *reply.intAt (3 + (size_t) numInputs);
    EXPECT_GE (numOutputs, 1);
    ASSERT_EQ (reply.size(), 4u + (size_t) numInputs + (size_t) numOutputs + 4u);

    bool listsSystem = false;

    for (int i = 0; i < numOutputs; ++i)
        listsSystem = listsSystem || reply.stringAt (4 + (size_t) numInputs + (size_t) i) == "system";

    EXPECT_TRUE (listsSystem) << reply.toString();

    // Of the last four fields, the second is the output device, then the rate, then the period.
    const auto tail = reply.size() - 4;
    EXPECT_EQ (reply.stringAt (tail + 1), "system");
    EXPECT_EQ (reply.floatAt (tail + 2), (float) jackRate);
    EXPECT_EQ (reply.intAt (tail + 3), jackPeriod);
    EXPECT_TRUE (list.logged ("Device list request received with request ID: list-1\n"));
    EXPECT_TRUE (list.finished ("/daw/devices/list"));

    const auto settings = exchange ("/daw/devices/settings/get", { std::string ("s-1") }, "/daw/devices/settings/response");
    ASSERT_TRUE (settings.reply);
    const auto& s = *settings.reply;
    EXPECT_EQ (s.stringAt (0), "s-1");
    EXPECT_EQ (s.intAt (1), 1);
    EXPECT_EQ (s.stringAt (4), "system");
    EXPECT_GE (*s.intAt (5), 1);
    EXPECT_EQ (s.floatAt (6), (float) jackRate);
    EXPECT_EQ (s.intAt (7), jackPeriod);

    // The rates follow their count at 8; the size count comes next, then the sizes, then the
    // latency. With 3 rates and 2 sizes: the size count is at 12, the sizes at 13 and 14, the
    // latency at 15, and the size is 16.
    const auto numRates = (size_t) *s.intAt (8);
    const auto numSizes = (size_t) *s.intAt (9 + numRates);
    ASSERT_EQ (s.size(), 10u + numRates + numSizes + 1u);
    EXPECT_NEAR (*s.floatAt (s.size() - 1), jackLatencyMs, 1.0e-3);
    EXPECT_TRUE (settings.logged ("Sent current device settings - Input: "));
}

TEST_F (DeviceProtocolTest, PlayFollowsTheAudioClockLoopsAndStops)
{
    ASSERT_TRUE (exchange ("/daw/play", { std::string ("p") }).reply);

    // Skip the first notices (start-up of the stream), then compare with JACK's own clock. A
    // cycle that a loaded machine made the server miss moves the play head one period less.
    positionsFor (300ms);
    const auto xrunsBefore = clock->getXRunCount();
    const auto positions = positionsFor (2500ms);
    // One xrun during the window means 256/48000 s of play the head never made.
    const auto missedSeconds = (clock->getXRunCount() - xrunsBefore) * clock->getPeriodSeconds();
    ASSERT_GE (positions.size(), 20u);

    const auto clockSeconds = positions.back().first - positions.front().first;
    const auto rate = secondsPerSecond (positions);
    EXPECT_LE (rate, 1.05);
    // With 2.4 s of clock time and one xrun, the lower bound is 0.95 × (2.4 − 0.00533) / 2.4,
    // about 0.948.
    EXPECT_GE (rate, 0.95 * (clockSeconds - missedSeconds) / clockSeconds);

    // Bars 1 to 2 at 120 bpm: the play head stays within the first two seconds and wraps.
    ASSERT_TRUE (exchange ("/daw/transport/loop/set", { std::string ("l"), 1, 1, 2 }).reply);
    ASSERT_TRUE (exchange ("/daw/position/set", { std::string ("pos"), 0.0f }).reply);
    const auto looped = positionsFor (3500ms);
    ASSERT_FALSE (looped.empty());

    int wraps = 0;
    float highest = 0.0f;

    for (size_t i = 1; i < looped.size(); ++i)
    {
        highest = std::max (highest, looped[i].second);

        // The position going down between two notices counts as a wrap.
        if (looped[i].second < looped[i - 1].second)
            ++wraps;
    }

    EXPECT_LE (highest, 2.0f + 1.0e-4f);
    EXPECT_GE (wraps, 1);

    // Stop: the position stays where it is, so no more position notices.
    ASSERT_TRUE (exchange ("/daw/stop", { std::string ("s") }).reply);
    // Lets notices already sent arrive before the buffer is cleared.
    std::this_thread::sleep_for (200ms);
    session->client.clear();
    EXPECT_EQ (countOn (session->client.collectFor (600ms), "/daw/position/update"), 0);
}

TEST_F (DeviceProtocolTest, SampleRateChangeGivesExactlyOneUpdate)
{
    // Drains what is still coming in from start-up, until 300 ms pass with nothing or 3 s in all.
    session->client.collectUntilQuiet (300ms, 3000ms);

    // The rate the device already runs at changes nothing, so nothing is announced.
    const auto same = exchange ("/daw/devices/samplerate/set", { std::string ("same"), jackRate });
    ASSERT_TRUE (same.reply);
    EXPECT_EQ (same.reply->arguments, (Args { 1, (float) jackRate, std::string ("same") }));
    auto afterSame = session->client.collectFor (800ms);
    // Notices that arrived during the exchange itself are counted too.
    afterSame.insert (afterSame.begin(), same.messages.begin(), same.messages.end());
    EXPECT_EQ (countOn (afterSame, "/daw/devices/update"), 0);

    const auto change = exchange ("/daw/devices/samplerate/set", { std::string ("r"), 44100 });
    ASSERT_TRUE (change.reply);
    // The reply echoes the requested 44100, though the device keeps running at JACK's rate.
    EXPECT_EQ (change.reply->arguments, (Args { 1, 44100.0f, std::string ("r") }));
    EXPECT_TRUE (change.logged ("Set sample rate request received\nSetting sample rate to: 44100\n"));

    auto later = session->client.collectFor (1500ms);
    later.insert (later.begin(), change.messages.begin(), change.messages.end());
    EXPECT_EQ (countOn (later, "/daw/devices/update"), 1);

    // JACK keeps its own rate: the notice says what the device settled on.
    for (auto& message : later)
    {
        if (message.address == "/daw/devices/update")
        {
            // The notice carries 48000, the rate JACK kept, not the 44100 asked for.
            EXPECT_EQ (message.floatAt (2), (float) jackRate);
        }
    }

    EXPECT_TRUE (session->server.waitForLogLine ("Device change queue empty - processing complete"));

    // The device still plays.
    ASSERT_TRUE (exchange ("/daw/play").reply);
    // A position notice within 5 s shows the device kept playing after the change.
    EXPECT_TRUE (session->client.waitFor ("/daw/position/update", 5000ms));
}

TEST_F (DeviceProtocolTest, DeviceRequestsRefuseBadArguments)
{
    struct Case
    {
        std::string address;
        Args arguments;
        std::string replyAddress, code;
    };

    const std::vector<Case> cases
    {
        { "/daw/devices/set", { std::string ("id"), std::string ("Input"), std::string ("system") }, "/daw/devices/set/response", "INVALID_PARAMETER" },
        { "/daw/devices/set", { std::string ("id"), std::string ("output") }, "/daw/devices/set/response", "INVALID_MESSAGE_FORMAT" },
        { "/daw/devices/set", { std::string ("id"), std::string ("output"), std::string ("no such device") }, "/daw/devices/set/response", "DEVICE_SET_ERROR" },
        { "/daw/devices/samplerate/set", { std::string ("id") }, "/daw/devices/samplerate/set/response", "INVALID_MESSAGE_FORMAT" },
        { "/daw/devices/samplerate/set", { std::string ("id"), std::string ("fast") }, "/daw/devices/samplerate/set/response", "INVALID_PARAMETER" },
        { "/daw/devices/buffersize/set", { std::string ("id") }, "/daw/devices/buffersize/set/response", "INVALID_MESSAGE_FORMAT" },
        { "/daw/devices/buffersize/set", { std::string ("id"), std::string ("big") }, "/daw/devices/buffersize/set/response", "INVALID_PARAMETER" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.address + " " + c.code);
        const auto result = exchange (c.address, c.arguments, c.replyAddress);
        ASSERT_TRUE (result.reply);
        // Every refusal carries status 0 and the error code, and ends with the request id.
        EXPECT_EQ (result.reply->intAt (0), 0);
        EXPECT_EQ (result.reply->stringAt (1), c.code);
        EXPECT_EQ (result.reply->stringAt (result.reply->size() - 1), "id");
        EXPECT_TRUE (result.finished (c.address));
    }

    const auto wrongType = exchange ("/daw/devices/set", { std::string ("id"), std::string ("Input"), std::string ("x") });
    // The message names the expected types and repeats the value it got.
    EXPECT_EQ (wrongType.reply->stringAt (2), "Invalid device type. Expected 'input' or 'output', got: Input");

    // The device is still there.
    const auto settings = exchange ("/daw/devices/settings/get", {}, "/daw/devices/settings/response");
    ASSERT_TRUE (settings.reply);
    EXPECT_EQ (settings.reply->intAt (0), 1);
}

TEST_F (DeviceProtocolTest, BufferSizeAnswersTheSizeAndItsLatency)
{
    const auto result = exchange ("/daw/devices/buffersize/set", { std::string ("b"), 480.9f });
    ASSERT_TRUE (result.reply);
    ASSERT_EQ (result.reply->typeTags(), "iifs");
    // 480.9 is cut to 480 frames, and 480 / 48000 s is 10 ms.
    EXPECT_EQ (result.reply->intAt (1), 480);
    EXPECT_NEAR (*result.reply->floatAt (2), 10.0f, 1.0e-4f);    // 480 frames at 48 kHz
    EXPECT_TRUE (result.logged ("Successfully set buffer size to: 480 (latency: 10ms)\n"));
}

//==============================================================================
// No device at all: no JACK server and no sound card.
TEST (NoDeviceProtocolTest, ServerRunsWithoutADeviceAndSaysSo)
{
    // A default session names no JACK server, so no device can be opened.
    ServerSession session;   // JACK_NO_START_SERVER=1 and no server name: nothing to open
    ASSERT_TRUE (session.start()) << session.lastError;

    for (auto& message : session.startupMessages)
        EXPECT_NE (message.address, "/daw/devices/update");

    EXPECT_TRUE (session.server.waitForLogLine ("Warning: No audio device was selected by JUCE during initialization"));

    const auto settings = session.exchange ("/daw/devices/settings/get", { std::string ("q") }, "/daw/devices/settings/response");
    ASSERT_TRUE (settings.reply);
    // With no device, the settings reply is status 0, a code, a message and the request id.
    EXPECT_EQ (settings.reply->arguments,
               (Args { 0, std::string ("NO_DEVICE"), std::string ("No audio device currently active"), std::string ("q") }));

    const auto list = session.exchange ("/daw/devices/list", {});
    ASSERT_TRUE (list.reply);
    ASSERT_GE (list.reply->size(), 7u);
    EXPECT_EQ (list.reply->intAt (0), 1);
    const auto tail = list.reply->size() - 4;
    // With no device, the four last fields are two "None" names and zeros for rate and period.
    EXPECT_EQ (list.reply->stringAt (tail), "None");
    EXPECT_EQ (list.reply->stringAt (tail + 1), "None");
    EXPECT_EQ (list.reply->floatAt (tail + 2), 0.0f);
    EXPECT_EQ (list.reply->intAt (tail + 3), 0);

    const auto play = session.exchange ("/daw/play", { std::string ("p") });
    ASSERT_TRUE (play.reply);
    // Play is still acknowledged with status 1 though nothing can sound.
    EXPECT_EQ (play.reply->arguments, (Args { 1, std::string ("p") }));
    EXPECT_TRUE (session.exchange ("/daw/stop").reply);
}

TEST_F (DeviceProtocolTest, ServerAllowedTwoCpusRendersOnTwoThreadsAndLogsIt)
{
    // As under `taskset -c 0,1` or in a container of two CPUs, whatever the machine has.
    session.reset();
    ServerProcessOptions serverOptions;
    serverOptions.jackServerName = jack->getName();
    int allowedCpus = 0;

    {
        const ScopedCpuAffinity twoCpus (2);
        ASSERT_TRUE (twoCpus.isApplied());
        allowedCpus = twoCpus.getNumCpus();
        // The server is started while this process is limited to two CPUs, and on Linux a child
        // process inherits that limit.
        session = std::make_unique<ServerSession> (serverOptions);
        ASSERT_TRUE (session->start()) << session->lastError;
    }

    // The edit's player starts, and with it the workers, on the first play.
    ASSERT_TRUE (exchange ("/daw/play", { std::string ("p") }).reply);

    const auto line = "Audio device started: up to " + std::to_string (allowedCpus)
                        + " render threads; CPUs this process may use: " + std::to_string (allowedCpus);
    EXPECT_TRUE (session->server.waitForLogLine (line)) << session->server.readLog();
    // The device thread is one of the render threads, so the workers number one less than the CPUs
    // allowed.
    EXPECT_EQ (countRenderWorkers (session->server.getPid()), allowedCpus - 1);
}
