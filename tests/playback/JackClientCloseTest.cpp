#include <gtest/gtest.h>

#include "engine/devices/JackClient.h"
#include "tests/playback/JackServerFreeze.h"
#include "tests/support/JackDummyServer.h"
#include "tests/support/ProcessMemory.h"
#include "tests/support/WaitUntil.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

using namespace orvanth::test;
using namespace std::chrono_literals;

namespace
{
    int silence (jack_nframes_t, void*) { return 0; }

    // What a JACK connection holds of this process: locked memory, and descriptors on sockets
    // and shared memory (the server's output pipes, closed when it ends, left out).
    std::pair<long, int> heldForJack()
    {
        int descriptors = 0;
        std::error_code error;

        for (const auto& fd : std::filesystem::directory_iterator ("/proc/self/fd", error))
        {
            const auto target = std::filesystem::read_symlink (fd.path(), error).string();

            if (target.rfind ("socket:", 0) == 0 || target.rfind ("/dev/shm/", 0) == 0)
                ++descriptors;
        }

        return { heldResources (::getpid()).value_or (HeldResources {}).lockedKb, descriptors };
    }

    // Generous: a loaded machine may take seconds to start a server or run a thread.
    constexpr auto patience = 30s;

    // A server stopped with SIGTERM tells its clients it is quitting before it closes their
    // sockets, and the JACK thread that reported the shutdown goes on until then. Closing the
    // connection in that time cancels the thread wherever it is: now and then (a few closes in a
    // hundred) in the middle of its own clean-up, holding a lock the close then waits on for
    // ever. Here the server is frozen between the two steps, from inside the connection's own
    // shutdown callback, so that the thread waits for it. Whether the freeze came in time is a
    // race with the server: a round where the thread had ended already cannot judge anything.
    class JackClientClose : public ::testing::Test
    {
    protected:
        std::unique_ptr<JackDummyServer> jack;
        std::shared_ptr<engine::JackClient> client;
        std::atomic<pid_t> reporter { 0 };
        pid_t jackd = 0;
        std::pair<long, int> beforeConnecting;

        // Lets the server go after a while whatever the test does, so that a call that waits for
        // the frozen server (an open of a new connection would) cannot hang the test.
        struct LetGoLater
        {
            std::mutex mutex;
            std::condition_variable wake;
            bool cancelled = false;
            std::atomic<bool> fired { false };
            std::thread thread;

            void start (const JackDummyServer& server, std::chrono::milliseconds after)
            {
                cancelled = false;
                fired = false;
                thread = std::thread ([this, &server, after]
                {
                    std::unique_lock lock (mutex);

                    if (! wake.wait_for (lock, after, [this] { return cancelled; }))
                    {
                        fired = true;
                        server.sendSignal (SIGCONT);
                    }
                });
            }

            void cancel()
            {
                {
                    const std::scoped_lock lock (mutex);
                    cancelled = true;
                }

                wake.notify_all();

                if (thread.joinable())
                    thread.join();
            }
        } letGoLater;

        void TearDown() override
        {
            letGoLater.cancel();

            if (jack != nullptr && jack->isRunning())
                jack->sendSignal (SIGCONT);

            client.reset();
            waitUntil ([] { return engine::JackClient::closeDeadClients(); }, patience);
            jack.reset();
        }

        // Starts a server, connects, and ends the server frozen in its shutdown. `frozen`: the
        // thread that reported the shutdown then waits for the frozen server.
        void freezeInShutdown (bool& frozen)
        {
            frozen = false;
            JackDummyServer::Options options;
            options.period = 256;
            jack = std::make_unique<JackDummyServer> (options);
            ASSERT_TRUE (jack->start()) << jack->getLastError();
            jack->exportToThisProcess();
            jackd = jackdPid (jack->getName());
            ASSERT_NE (jackd, 0) << "jackd not found";

            beforeConnecting = heldForJack();

            reporter = 0;
            client = engine::JackClient::connect ("close-test");
            ASSERT_NE (client, nullptr);
            ASSERT_EQ (jack_set_process_callback (client->get(), silence, nullptr), 0);
            ASSERT_EQ (jack_activate (client->get()), 0);

            client->setOnShutdown ([this]
            {
                jack->sendSignal (SIGSTOP);
                reporter = (pid_t) ::syscall (SYS_gettid);
            });

            letGoLater.start (*jack, 20s);
            jack->sendSignal (SIGTERM);
            ASSERT_TRUE (waitUntil ([&] { return reporter.load() != 0; }, patience)) << "no shutdown reported";
            EXPECT_FALSE (client->isAlive());

            // Asleep while the server is frozen: waiting for it. Ended: the server had closed the
            // connection before the freeze took hold.
            frozen = waitUntil ([&] { return processIsStopped (jackd); }, patience)
                  && waitUntil ([&] { return threadState (::getpid(), reporter) == 'S' || ! threadRuns (reporter); }, patience)
                  && threadRuns (reporter) && processIsStopped (jackd);
        }

        // Tries a few servers until one is frozen in time.
        void arrangeFreeze (bool& frozen)
        {
            for (int attempt = 0; attempt < 5; ++attempt)
            {
                ASSERT_NO_FATAL_FAILURE (freezeInShutdown (frozen));

                if (frozen)
                    return;

                TearDown();
            }
        }

        // Once the server has gone, all that the connection took is given back: it was closed.
        void expectGivenBack()
        {
            EXPECT_TRUE (waitUntil ([&] { return heldForJack() == beforeConnecting; }, patience))
                << "locked memory " << heldForJack().first << " kB (before " << beforeConnecting.first << "), descriptors "
                << heldForJack().second << " (before " << beforeConnecting.second << ")";
        }

        // While the server stays frozen and the thread waits for it, checks now and then for a
        // while. False when the server or the thread went on (nothing could be judged).
        template <typename Check>
        bool whileFrozen (Check&& check)
        {
            const auto until = std::chrono::steady_clock::now() + 200ms;

            while (std::chrono::steady_clock::now() < until)
            {
                if (letGoLater.fired || ! threadRuns (reporter) || ! processIsStopped (jackd))
                    return false;

                check();

                if (letGoLater.fired)
                    ADD_FAILURE() << "waited for the frozen server";

                if (HasFatalFailure() || letGoLater.fired)
                    return true;

                std::this_thread::sleep_for (5ms);
            }

            return true;
        }
    };
}

// The holder of a dead connection polls closeIfDead: it closes only once the thread has ended,
// and no new connection is opened meanwhile (the open would free the dead one).
TEST_F (JackClientClose, DeadConnectionIsClosedOnlyOnceTheThreadThatReportedTheShutdownHasEnded)
{
    bool frozen = false;
    ASSERT_NO_FATAL_FAILURE (arrangeFreeze (frozen));

    if (! frozen)
        GTEST_SKIP() << "the server closed the connection before the freeze took hold, in every attempt";

    EXPECT_FALSE (client->isAlive());

    const auto judged = whileFrozen ([&]
    {
        ASSERT_FALSE (client->closeIfDead()) << "closed while the thread that reported the shutdown still ran";
        ASSERT_NE (client->get(), nullptr);
        ASSERT_FALSE (engine::JackClient::closeDeadClients());
        ASSERT_EQ (engine::JackClient::connect ("close-test-2"), nullptr) << "a new connection beside a dead one";
        ASSERT_NE (client->get(), nullptr) << "the dead connection was let go of unclosed, for the next open to free";
    });

    if (HasFailure())
        return;

    if (! judged)
        GTEST_SKIP() << "the server or the thread that reported the shutdown went on while the server was frozen";

    letGoLater.cancel();
    jack->kill (SIGCONT);
    EXPECT_TRUE (waitUntil ([&] { return client->closeIfDead(); }, patience)) << "not closed after the server had gone";
    EXPECT_EQ (client->get(), nullptr);
    EXPECT_TRUE (client->getClientsWithPorts (JackPortIsInput).isEmpty());
    expectGivenBack();
}

// A dead connection's last holder lets it go (a device closed on the message thread): the
// object goes at once, and the connection is closed later, once the thread has ended.
TEST_F (JackClientClose, DeadConnectionLetGoIsClosedOnceTheThreadThatReportedTheShutdownHasEnded)
{
    bool frozen = false;
    ASSERT_NO_FATAL_FAILURE (arrangeFreeze (frozen));

    if (! frozen)
        GTEST_SKIP() << "the server closed the connection before the freeze took hold, in every attempt";

    client.reset();

    const auto judged = whileFrozen ([&]
    {
        ASSERT_FALSE (engine::JackClient::closeDeadClients()) << "a dead connection let go was not kept for closing";
        ASSERT_EQ (engine::JackClient::connect ("close-test-2"), nullptr) << "a new connection beside a dead one";
    });

    if (HasFailure())
        return;

    if (! judged)
        GTEST_SKIP() << "the server or the thread that reported the shutdown went on while the server was frozen";

    letGoLater.cancel();
    jack->kill (SIGCONT);
    EXPECT_TRUE (waitUntil ([] { return engine::JackClient::closeDeadClients(); }, patience)) << "not closed after the server had gone";
    expectGivenBack();
}
