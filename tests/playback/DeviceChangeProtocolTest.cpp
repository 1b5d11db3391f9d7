#include <gtest/gtest.h>

#include "tests/playback/JackClock.h"
#include "tests/playback/JackServerFreeze.h"
#include "tests/playback/PositionNotices.h"
#include "tests/server/ServerTestFixture.h"
#include "tests/support/JackDummyServer.h"
#include "tests/support/ProcessMemory.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>

using namespace orvanth::test;
using namespace std::chrono_literals;

namespace
{
    constexpr int jackRate = 48000;

    float latencyMs (int period)    { return (float) period / (float) jackRate * 1000.0f; }

    bool isDeviceUpdate (const OscMessage& message)     { return message.address == "/daw/devices/update"; }

    // The real server while its JACK server (dummy driver) ends, starts late, starts again or
    // changes its period: the process lives on, announces each change once and plays on.
    class DeviceChangeProtocolTest : public ::testing::Test
    {
    protected:
        const std::string jackName = "orvanth-changes-" + std::to_string (::getpid());
        std::unique_ptr<JackDummyServer> jack;
        std::unique_ptr<ServerSession> session;

        void TearDown() override
        {
            session.reset();
            jack.reset();
        }

        void startJack (int period)
        {
            JackDummyServer::Options options;
            options.name = jackName;
            options.sampleRate = jackRate;
            options.period = period;
            jack = std::make_unique<JackDummyServer> (options);
            ASSERT_TRUE (jack->start()) << jack->getLastError();
            jack->exportToThisProcess();
        }

        void startServer()
        {
            ServerProcessOptions options;
            options.jackServerName = jackName;
            session = std::make_unique<ServerSession> (options);
            ASSERT_TRUE (session->start()) << session->lastError;
        }

        Exchange exchange (const std::string& address, Args arguments = {}, std::string replyAddress = {})
        {
            return session->exchange (address, std::move (arguments), std::move (replyAddress));
        }

        // The device notices of one change: the first is awaited, then any more that come soon after.
        std::vector<OscMessage> deviceUpdates (const std::vector<OscMessage>& alreadyArrived = {})
        {
            std::vector<OscMessage> updates;

            for (auto& message : alreadyArrived)
                if (isDeviceUpdate (message))
                    updates.push_back (message);

            if (updates.empty())
                if (auto first = session->client.waitFor ("/daw/devices/update", 20s))
                    updates.push_back (*first);

            for (auto& message : session->client.collectFor (1500ms))
                if (isDeviceUpdate (message))
                    updates.push_back (message);

            return updates;
        }

        void play()
        {
            ASSERT_TRUE (exchange ("/daw/play", { std::string ("p") }).reply);
            ASSERT_TRUE (session->client.waitFor ("/daw/position/update", 20s)) << "playback did not start";
        }

        // The play head moves at the speed of the JACK server's clock: no faster, and no slower
        // than `leastShare` of it, less the cycles JACK counted as missed.
        void expectPlaysByTheClock (double leastShare = 0.95)
        {
            const JackClock clock;
            ASSERT_TRUE (clock.isOpen());
            positionNoticesFor (*session, clock, 300ms);
            const auto xrunsBefore = clock.getXRunCount();
            const auto positions = positionNoticesFor (*session, clock, 2500ms);
            const auto missedSeconds = (clock.getXRunCount() - xrunsBefore) * clock.getPeriodSeconds();
            ASSERT_GE (positions.size(), 20u);

            const auto clockSeconds = positions.back().first - positions.front().first;
            const auto rate = secondsPerSecond (positions);
            EXPECT_LE (rate, 1.05);
            EXPECT_GE (rate, leastShare * (clockSeconds - missedSeconds) / clockSeconds);
        }

        std::vector<std::string> listedOutputs (const OscMessage& reply)
        {
            std::vector<std::string> names;
            const auto numInputs = (size_t) reply.intAt (1).value_or (0);
            const auto numOutputs = (size_t) reply.intAt (2 + numInputs).value_or (0);

            for (size_t i = 0; i < numOutputs; ++i)
                names.push_back (reply.stringAt (3 + numInputs + i).value_or (""));

            return names;
        }

        // Without an id: int32 1, the names, then device, device, rate, period.
        void expectListEndsWith (const OscMessage& reply, const std::string& output, float rate, int period)
        {
            ASSERT_GE (reply.size(), 7u);
            const auto tail = reply.size() - 4;
            EXPECT_EQ (reply.stringAt (tail + 1), output) << reply.toString();
            EXPECT_EQ (reply.floatAt (tail + 2), rate) << reply.toString();
            EXPECT_EQ (reply.intAt (tail + 3), period) << reply.toString();
        }

        void expectAnsweredWithoutDevice()
        {
            const auto settings = exchange ("/daw/devices/settings/get", { std::string ("q") }, "/daw/devices/settings/response");
            ASSERT_TRUE (settings.reply);
            EXPECT_EQ (settings.reply->arguments,
                       (Args { 0, std::string ("NO_DEVICE"), std::string ("No audio device currently active"), std::string ("q") }));

            const auto list = exchange ("/daw/devices/list");
            ASSERT_TRUE (list.reply);
            expectListEndsWith (*list.reply, "None", 0.0f, 0);

            const auto path = session->server.getTmpDirectory() + "/after-the-server.orv";
            const auto saved = exchange ("/daw/project/save", { std::string ("save"), path });
            ASSERT_TRUE (saved.reply);
            EXPECT_EQ (saved.reply->intAt (0), 1) << saved.log;
            const auto loaded = exchange ("/daw/project/load", { std::string ("load"), path });
            ASSERT_TRUE (loaded.reply);
            EXPECT_EQ (loaded.reply->intAt (0), 1) << loaded.log;
        }

        // What a connection to JACK took (locked shared memory, descriptors, threads) comes back
        // once its server has gone, without a request: measured back within a tenth of a second of
        // the server's end. Polled up to a deadline that leaves a loaded machine room; kept, it
        // stays for good. Playback keeps its own threads (render workers, file reader) for the
        // next play, so threads are compared only where nothing played.
        void expectGivenBackWithoutARequest (const HeldResources& beforeConnecting, bool threadsToo)
        {
            const auto pid = session->server.getPid();
            const auto deadline = std::chrono::steady_clock::now() + 5s;
            const auto givenBack = [&] (const HeldResources& held)
            {
                return held.lockedKb == beforeConnecting.lockedKb && held.descriptors == beforeConnecting.descriptors
                    && (! threadsToo || held.threads == beforeConnecting.threads);
            };

            auto held = heldResources (pid);

            while (held && ! givenBack (*held) && std::chrono::steady_clock::now() < deadline)
            {
                std::this_thread::sleep_for (20ms);
                held = heldResources (pid);
            }

            ASSERT_TRUE (held) << "the process has gone";
            EXPECT_EQ (held->lockedKb, beforeConnecting.lockedKb) << "locked memory (kB) kept after the server ended";
            EXPECT_EQ (held->descriptors, beforeConnecting.descriptors) << "descriptors kept after the server ended";

            if (threadsToo)
            {
                EXPECT_EQ (held->threads, beforeConnecting.threads) << "threads kept after the server ended";
            }
        }

        // A JACK server that came up while the process ran is listed and opened, with one notice
        // saying its period.
        void expectFoundAndOpened (int period)
        {
            const auto list = exchange ("/daw/devices/list");
            ASSERT_TRUE (list.reply);
            const auto outputs = listedOutputs (*list.reply);
            EXPECT_NE (std::find (outputs.begin(), outputs.end(), "system"), outputs.end()) << list.reply->toString();

            const auto set = exchange ("/daw/devices/set", { std::string ("s"), std::string ("output"), std::string ("system") });
            ASSERT_TRUE (set.reply);
            ASSERT_EQ (set.reply->arguments, (Args { 1, std::string ("output"), std::string ("system"), std::string ("s") })) << set.log;

            const auto updates = deviceUpdates (set.messages);
            ASSERT_EQ (updates.size(), 1u);
            EXPECT_EQ (updates[0].stringAt (1), "system");
            EXPECT_EQ (updates[0].floatAt (2), (float) jackRate);
            EXPECT_EQ (updates[0].intAt (3), period);
            EXPECT_NEAR (updates[0].floatAt (4).value_or (0.0f), latencyMs (period), 1.0e-3f);
        }

        // … and played through.
        void expectFoundOpenedAndPlayed (int period)
        {
            ASSERT_NO_FATAL_FAILURE (expectFoundAndOpened (period));
            play();
            expectPlaysByTheClock();
        }

        // The slowest round trip of device list requests sent every 20 ms until `until`, each
        // without waiting for the one before: a request that waits on the message thread holds up
        // every one sent meanwhile. `atTheEnd` runs at `until`, before the last replies are
        // awaited. Whatever else arrives is added to `others`.
        std::chrono::milliseconds slowestListRoundTrip (std::chrono::steady_clock::time_point until, std::vector<OscMessage>& others,
                                                        const std::function<void()>& atTheEnd = {})
        {
            using Clock = std::chrono::steady_clock;
            std::map<std::string, Clock::time_point> waiting;
            auto slowest = Clock::duration::zero();
            auto nextSend = Clock::now();
            bool ended = false;

            for (;;)
            {
                const auto now = Clock::now();

                if (now < until && now >= nextSend)
                {
                    const auto id = "round-trip-" + std::to_string (++roundTrips);
                    waiting[id] = now;
                    session->client.send ("/daw/devices/list", { id });
                    nextSend = now + 20ms;
                }

                if (now >= until && atTheEnd != nullptr && ! ended)
                {
                    atTheEnd();
                    ended = true;
                }

                if (now >= until && (waiting.empty() || now > until + 20s))
                    break;

                const auto wait = now < until ? std::max (std::chrono::duration_cast<std::chrono::milliseconds> (nextSend - now), 1ms) : 1000ms;
                const auto message = session->client.receive (wait);

                if (! message)
                    continue;

                const auto sent = message->address == "/daw/devices/list/response" ? waiting.find (message->stringAt (0).value_or ("")) : waiting.end();

                if (sent == waiting.end())
                {
                    others.push_back (*message);
                    continue;
                }

                slowest = std::max (slowest, Clock::now() - sent->second);
                waiting.erase (sent);
            }

            // Never answered: waited the whole time.
            for (const auto& [id, sentAt] : waiting)
                slowest = std::max (slowest, Clock::now() - sentAt);

            return std::chrono::duration_cast<std::chrono::milliseconds> (slowest);
        }

        // The server is told to quit (SIGTERM) and frozen inside its shutdown for two seconds by
        // a client of ours told after the process's own, so that the process is told of the end
        // but its connection cannot be closed until the server goes on. Meanwhile requests are
        // answered at once. `arranged` is false when the process was told only after the freeze,
        // or the server had closed the connections before it: nothing was judged then.
        void endFrozenInShutdown (const HeldResources& beforeConnecting, bool& arranged)
        {
            arranged = false;
            JackShutdownFreezer freezer (*jack);
            ASSERT_TRUE (freezer.isOpen());
            session->sync();
            session->client.clear();

            // Round trips at the same pace before the freeze and after the server has gone tell how
            // slow this machine is now; a wait of a second still shows above that.
            std::vector<OscMessage> arrived, ignored;
            const auto calmBefore = slowestListRoundTrip (std::chrono::steady_clock::now() + 2s, ignored);

            jack->sendSignal (SIGTERM);
            ASSERT_TRUE (waitUntil ([&] { return freezer.hasFrozen(); }, 20s)) << "no shutdown reported";
            const auto jackd = jackdPid (jackName);
            bool toldWhileFrozen = false, freezerWaited = false;

            const auto frozen = slowestListRoundTrip (freezer.frozenAt() + 2s, arrived, [&]
            {
                toldWhileFrozen = std::any_of (arrived.begin(), arrived.end(), isDeviceUpdate);
                freezerWaited = freezer.reporterRuns() && processIsStopped (jackd);
                jack->sendSignal (SIGCONT);
            });

            jack->kill (SIGCONT);
            ASSERT_TRUE (freezer.close (30s)) << "the test's own client could not be closed";

            // The freezer's own thread still waited for the server at the end: the server was
            // frozen before it closed the connections of the clients it told first.
            arranged = toldWhileFrozen && freezerWaited;

            if (! arranged)
                return;

            ASSERT_NO_FATAL_FAILURE (expectGivenBackWithoutARequest (beforeConnecting, false));

            const auto updates = deviceUpdates (arrived);
            ASSERT_TRUE (session->server.isRunning()) << "the process died with its JACK server";
            ASSERT_EQ (updates.size(), 1u);
            EXPECT_EQ (updates[0].arguments, (Args { std::string ("None"), std::string ("None"), 0.0f, 0, 0.0f }));

            const auto calmAfter = slowestListRoundTrip (std::chrono::steady_clock::now() + 2s, ignored);
            const auto allowed = std::min (100ms + std::max (calmBefore, calmAfter), 500ms);
            EXPECT_LE (frozen, allowed) << "a request waited " << frozen.count() << " ms while the server was frozen in its shutdown ("
                                        << calmBefore.count() << " ms before, " << calmAfter.count() << " ms after)";
        }

    private:
        int roundTrips = 0;
    };
}

TEST_F (DeviceChangeProtocolTest, EndedJackServerLeavesNoDeviceAndOneStartedAgainIsPlayedThrough)
{
    enum class Before { playing, stopped, deviceClosed };

    struct Case
    {
        int signal;
        Before before;
        // The process starts before its JACK server, so what it held before it ever connected is
        // known: all that the connection took must come back when the server ends.
        bool processFirst = false;
        // The server is held in its shutdown for two seconds (see endFrozenInShutdown).
        bool frozenInShutdown = false;
    };

    // A frozen server is a race with the freeze: a few tries, then the row is not judged.
    constexpr int freezeAttempts = 3;
    std::string notJudged;

    for (const auto& c : { Case { SIGKILL, Before::playing }, Case { SIGTERM, Before::playing },
                           Case { SIGKILL, Before::deviceClosed }, Case { SIGTERM, Before::stopped },
                           Case { SIGKILL, Before::playing, true }, Case { SIGTERM, Before::stopped, true },
                           Case { SIGTERM, Before::playing, true, true } })
    {
        SCOPED_TRACE ("signal " + std::to_string (c.signal) + ", case " + std::to_string ((int) c.before)
                      + (c.processFirst ? ", process first" : "") + (c.frozenInShutdown ? ", frozen in its shutdown" : ""));

        for (int attempt = 1; attempt <= (c.frozenInShutdown ? freezeAttempts : 1); ++attempt)
        {
            std::optional<HeldResources> beforeConnecting;

            if (c.processFirst)
            {
                startServer();
                session->sync();
                beforeConnecting = heldResources (session->server.getPid());
                ASSERT_TRUE (beforeConnecting);
                startJack (256);
                ASSERT_NO_FATAL_FAILURE (expectFoundAndOpened (256));
            }
            else
            {
                startJack (256);
                startServer();
            }

            if (c.before == Before::playing)
                play();

            if (c.before == Before::deviceClosed)
            {
                ASSERT_TRUE (exchange ("/daw/devices/set", { std::string ("i"), std::string ("input"), std::string ("") }).reply);
                const auto closed = exchange ("/daw/devices/set", { std::string ("o"), std::string ("output"), std::string ("") });
                ASSERT_TRUE (closed.reply);
                ASSERT_EQ (closed.reply->intAt (0), 1) << closed.log;
                session->client.collectUntilQuiet (500ms, 5000ms);
                const auto settings = exchange ("/daw/devices/settings/get", {}, "/daw/devices/settings/response");
                ASSERT_TRUE (settings.reply);
                ASSERT_EQ (settings.reply->stringAt (1), "NO_DEVICE");
            }

            session->sync();
            session->client.clear();
            const auto logMark = session->server.readLog().size();

            if (c.frozenInShutdown)
            {
                bool arranged = false;
                ASSERT_NO_FATAL_FAILURE (endFrozenInShutdown (*beforeConnecting, arranged));

                if (! arranged)
                {
                    if (attempt == freezeAttempts)
                        notJudged = "the JACK server could not be frozen in its shutdown in time, in any attempt";

                    session.reset();
                    jack.reset();
                    continue;
                }
            }
            else
            {
                jack->kill (c.signal);

                if (beforeConnecting)
                {
                    ASSERT_NO_FATAL_FAILURE (expectGivenBackWithoutARequest (*beforeConnecting, c.before != Before::playing));
                }

                const auto updates = deviceUpdates();
                ASSERT_TRUE (session->server.isRunning()) << "the process died with its JACK server";
                ASSERT_EQ (updates.size(), 1u);
                EXPECT_EQ (updates[0].arguments, (Args { std::string ("None"), std::string ("None"), 0.0f, 0, 0.0f }));
            }

            EXPECT_NE (session->logSince (logMark).find ("Warning: No audio device available after change"), std::string::npos);

            expectAnsweredWithoutDevice();

            // Back with another period: no restart of the process needed.
            startJack (1024);
            expectFoundOpenedAndPlayed (1024);

            session.reset();
            jack.reset();
            break;
        }
    }

    if (! notJudged.empty())
        GTEST_SKIP() << notJudged;
}

TEST_F (DeviceChangeProtocolTest, JackServerStartedAfterTheProcessIsFoundAndPlayedThrough)
{
    startServer();

    for (auto& message : session->startupMessages)
        EXPECT_FALSE (isDeviceUpdate (message));

    const auto refused = exchange ("/daw/devices/set", { std::string ("s0"), std::string ("output"), std::string ("system") });
    ASSERT_TRUE (refused.reply);
    EXPECT_EQ (refused.reply->stringAt (1), "DEVICE_SET_ERROR");

    startJack (512);
    expectFoundOpenedAndPlayed (512);
}

TEST_F (DeviceChangeProtocolTest, PeriodChangedByJackIsAnnouncedOnceAndPlaybackKeepsTime)
{
    for (const int newPeriod : { 1024, 64 })
    {
        SCOPED_TRACE ("period 256 -> " + std::to_string (newPeriod));
        startJack (256);
        startServer();
        play();
        session->client.clear();

        ASSERT_TRUE (jack->changePeriod (newPeriod)) << jack->getLastError();

        const auto updates = deviceUpdates();
        ASSERT_EQ (updates.size(), 1u);
        EXPECT_EQ (updates[0].stringAt (1), "system");
        EXPECT_EQ (updates[0].floatAt (2), (float) jackRate);
        EXPECT_EQ (updates[0].intAt (3), newPeriod);
        EXPECT_NEAR (updates[0].floatAt (4).value_or (0.0f), latencyMs (newPeriod), 1.0e-3f);

        // The two queries agree with the notice.
        const auto settings = exchange ("/daw/devices/settings/get", {}, "/daw/devices/settings/response");
        ASSERT_TRUE (settings.reply);
        const auto& s = *settings.reply;
        ASSERT_GE (s.size(), 11u);
        EXPECT_EQ (s.intAt (6), newPeriod) << s.toString();
        const auto numRates = (size_t) s.intAt (7).value_or (0);
        EXPECT_EQ (s.intAt (8 + numRates), 1) << s.toString();
        EXPECT_EQ (s.intAt (9 + numRates), newPeriod) << s.toString();
        EXPECT_NEAR (s.floatAt (s.size() - 1).value_or (0.0f), latencyMs (newPeriod), 1.0e-3f);

        const auto list = exchange ("/daw/devices/list");
        ASSERT_TRUE (list.reply);
        expectListEndsWith (*list.reply, "system", (float) jackRate, newPeriod);

        // After the change the play head keeps pace with JACK's clock, so the cycles at the new
        // period reach the render whole and once each: a callback still held back, a cycle handed
        // over only in part (pieces that fall short of the period) or twice would leave it far
        // behind or ahead. The render's own block size is no matter here: it renders what it is
        // handed in pieces of the size it was prepared for. At a 64-frame period a loaded machine
        // loses more time to late cycles than JACK counts as missed, so the lower bound leaves
        // room for that and no more.
        expectPlaysByTheClock (0.75);

        session.reset();
        jack.reset();
    }
}
