// Start-up of the real server, from launch to "/daw/ready": with a private JACK server (dummy
// driver, 48 kHz, 256-frame periods) against with no audio device at all. Goal: with JACK at
// most 2x the time without a device (median of the runs). A JACK client of this program counts
// the clients the server registers with JACK while it starts: each costs the JACK server a
// round of its own.
//
// Usage: bench_startup [runs of each (default 7)]. Binds 127.0.0.1:9001; run it where no server
// or test uses that port (or in a network namespace: tests/support/run-isolated.sh --network).

#include "bench/support/BenchJackServer.h"
#include "tests/support/OscTestClient.h"
#include "tests/support/ServerProcess.h"

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

using namespace orvanth::test;

namespace
{
    // Counts the clients that register with the JACK server while it is connected.
    class ClientRegistrationCounter
    {
    public:
        ClientRegistrationCounter()
        {
            jack_status_t status {};
            client = jack_client_open ("startup-bench-watch", JackNoStartServer, &status);

            if (client != nullptr)
            {
                jack_set_client_registration_callback (client, registered, this);
                jack_activate (client);
            }
        }

        ~ClientRegistrationCounter()
        {
            if (client != nullptr)
                jack_client_close (client);
        }

        bool isOpen() const     { return client != nullptr; }
        int take()              { return count.exchange (0); }

    private:
        jack_client_t* client = nullptr;
        std::atomic<int> count { 0 };

        static void registered (const char*, int isRegistered, void* argument)
        {
            if (isRegistered)
                static_cast<ClientRegistrationCounter*> (argument)->count.fetch_add (1);
        }
    };

    // Seconds from launch to "/daw/ready"; nullopt when it never came.
    std::optional<double> timeOneStart (const std::optional<std::string>& jackServerName)
    {
        OscTestClient client;

        if (! client.isListening())
            return std::nullopt;

        ServerProcessOptions options;
        options.jackServerName = jackServerName;
        ServerProcess server (options);

        const auto started = std::chrono::steady_clock::now();

        if (! server.start())
            return std::nullopt;

        const auto ready = server.waitForReady (client, std::chrono::milliseconds (60000));
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
        server.stop();

        if (! ready)
            return std::nullopt;

        return elapsed.count();
    }

    double median (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    }
}

int main (int argc, char** argv)
{
    const auto runs = argc > 1 ? std::max (1, std::atoi (argv[1])) : 7;

    if (std::getenv ("ORVANTH_BINARY") == nullptr)
        ::setenv ("ORVANTH_BINARY", (std::string (ORVANTH_BUILD_BIN_DIR) + "/orvanth").c_str(), 1);

    JackDummyServer jack (orvanth::bench::benchJackOptions());

    if (! orvanth::bench::startForThisProcess (jack))
        return 1;

    ClientRegistrationCounter watch;
    std::vector<double> without, with;
    std::vector<int> registrations;

    // Taking turns, so both meet the same moments of a busy machine.
    for (int run = 0; run < runs; ++run)
    {
        const auto plain = timeOneStart (std::nullopt);
        watch.take();
        const auto jackStart = timeOneStart (jack.getName());
        registrations.push_back (watch.take());

        if (! plain || ! jackStart)
        {
            std::fprintf (stderr, "run %d: the server did not announce itself ready\n", run + 1);
            return 1;
        }

        without.push_back (*plain);
        with.push_back (*jackStart);
        std::printf ("run %d: no device %.3f s, JACK %.3f s (%d JACK clients registered)\n",
                     run + 1, *plain, *jackStart, registrations.back());
    }

    const auto plainMedian = median (without);
    const auto jackMedian = median (with);
    const auto ratio = jackMedian / std::max (1.0e-6, plainMedian);

    std::printf ("start-up to /daw/ready, median of %d: no device %.3f s, private JACK server %.3f s (%.2fx)",
                 runs, plainMedian, jackMedian, ratio);

    if (watch.isOpen())
        std::printf (", JACK clients registered per start: %d", registrations.empty() ? 0 : registrations.back());

    std::printf ("\ngoal: with JACK <= 2x without a device: %s\n", ratio <= 2.0 ? "MET" : "NOT MET");
    return 0;
}
