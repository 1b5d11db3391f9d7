#include <gtest/gtest.h>

#include "engine/devices/JackClient.h"
#include "tests/support/JackDummyServer.h"
#include "tests/support/WaitUntil.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

using namespace orvanth::test;
using namespace std::chrono_literals;

namespace
{
    bool threadRuns (pid_t tid)
    {
        return ::syscall (SYS_tgkill, ::getpid(), tid, 0) == 0 || errno != ESRCH;
    }

    int silence (jack_nframes_t, void*) { return 0; }
}

// A server stopped with SIGTERM tells its clients it is quitting before it closes their sockets,
// and the JACK thread that reported the shutdown goes on until then. Closing the connection in
// that time cancels the thread wherever it is: now and then (a few closes in a hundred) in
// the middle of its own clean-up, holding a lock the close then waits on for ever. So a dead
// connection is closed only once that thread has ended. Here the server is frozen between the
// two steps, so the thread is known to run; a round where it had already ended is done again.
TEST (JackClientClose, DeadConnectionIsClosedOnlyOnceTheThreadThatReportedTheShutdownHasEnded)
{
    constexpr int attempts = 5;
    bool sawReporterRunning = false;

    for (int attempt = 0; attempt < attempts && ! sawReporterRunning; ++attempt)
    {
        JackDummyServer::Options options;
        options.period = 256;
        JackDummyServer jack (options);
        ASSERT_TRUE (jack.start()) << jack.getLastError();
        const struct Thaw { JackDummyServer& server; ~Thaw() { server.sendSignal (SIGCONT); } } thaw { jack };
        jack.exportToThisProcess();

        auto client = engine::JackClient::connect ("close-test");
        ASSERT_NE (client, nullptr);
        ASSERT_EQ (jack_set_process_callback (client->get(), silence, nullptr), 0);
        ASSERT_EQ (jack_activate (client->get()), 0);

        std::atomic<pid_t> reporter { 0 };
        client->setOnShutdown ([&]
        {
            jack.sendSignal (SIGSTOP);
            reporter = (pid_t) ::syscall (SYS_gettid);
        });

        jack.sendSignal (SIGTERM);
        ASSERT_TRUE (waitUntil ([&] { return reporter.load() != 0; }, 10s)) << "no shutdown reported";
        EXPECT_FALSE (client->isAlive());

        sawReporterRunning = threadRuns (reporter);

        if (sawReporterRunning)
        {
            const auto until = std::chrono::steady_clock::now() + 200ms;

            while (std::chrono::steady_clock::now() < until)
            {
                ASSERT_FALSE (client->closeIfDead()) << "closed while the thread that reported the shutdown still ran";
                ASSERT_NE (client->get(), nullptr);
                std::this_thread::sleep_for (5ms);
            }
        }

        jack.sendSignal (SIGCONT);
        EXPECT_TRUE (waitUntil ([&] { return client->closeIfDead(); }, 10s)) << "not closed after the server had gone";
        EXPECT_EQ (client->get(), nullptr);
        EXPECT_TRUE (client->getClientsWithPorts (JackPortIsInput).isEmpty());
    }

    EXPECT_TRUE (sawReporterRunning) << "the reporting thread had ended in every attempt";
}
