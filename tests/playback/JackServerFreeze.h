#pragma once

// A JACK server held in the middle of its shutdown: it has told its clients that it quits, but
// not yet closed their connections, as a slow driver holds it. The server is frozen (SIGSTOP)
// from inside a client's shutdown callback, so the clients told before that one wait for it.

#include "tests/support/JackDummyServer.h"
#include "tests/support/WaitUntil.h"

#include <jack/jack.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

namespace orvanth::test
{
// Whether a thread of this process still runs; one that has ended but not been joined has ended.
inline bool threadRuns (pid_t tid)
{
    return tid > 0 && (::syscall (SYS_tgkill, ::getpid(), tid, 0) == 0 || errno != ESRCH);
}

// The state letter of a thread ('R' running, 'S' asleep, 'T' stopped, …), 0 when it has gone.
inline char threadState (pid_t pid, pid_t tid)
{
    std::ifstream stat ("/proc/" + std::to_string (pid) + "/task/" + std::to_string (tid) + "/stat");
    const std::string text ((std::istreambuf_iterator<char> (stat)), std::istreambuf_iterator<char>());
    const auto afterName = text.rfind (')');
    return afterName != std::string::npos && afterName + 2 < text.size() ? text[afterName + 2] : '\0';
}

// Whether a SIGSTOP has taken hold of every thread of the process.
inline bool processIsStopped (pid_t pid)
{
    std::error_code error;
    bool any = false;

    for (const auto& task : std::filesystem::directory_iterator ("/proc/" + std::to_string (pid) + "/task", error))
    {
        const auto state = threadState (pid, (pid_t) std::stol (task.path().filename().string()));

        if (state != 'T' && state != 't' && state != '\0')
            return false;

        any = true;
    }

    return any && ! error;
}

// The jackd that serves the named server; 0 when none runs.
inline pid_t jackdPid (const std::string& serverName)
{
    std::error_code error;

    for (const auto& entry : std::filesystem::directory_iterator ("/proc", error))
    {
        const auto name = entry.path().filename().string();

        if (name.empty() || name.find_first_not_of ("0123456789") != std::string::npos)
            continue;

        std::ifstream file (entry.path() / "cmdline");
        const std::string cmdline ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());

        // Arguments are separated by NULs: "jackd … --name <serverName> …".
        if (cmdline.rfind ("jackd", 0) == 0 && cmdline.find (std::string ("\0--name\0", 8) + serverName + '\0') != std::string::npos)
            return (pid_t) std::stol (name);
    }

    return 0;
}

// A client of this process that freezes its server from inside its own shutdown callback.
// Opened after the clients that are to be told first (the server tells them in the order they
// came). Closed once the server has gone, and before this process opens another client: the
// next open would free it, and closing it after that would free it twice.
class JackShutdownFreezer
{
public:
    explicit JackShutdownFreezer (const JackDummyServer& serverToFreeze) : server (serverToFreeze)
    {
        jack_status_t status {};
        client = jack_client_open ("orvanth-test-freezer", JackNoStartServer, &status);

        if (client != nullptr)
        {
            jack_on_shutdown (client, freeze, this);
            jack_set_process_callback (client, silence, nullptr);

            if (jack_activate (client) != 0)
            {
                jack_client_close (client);
                client = nullptr;
            }
        }
    }

    ~JackShutdownFreezer()
    {
        if (client != nullptr)
        {
            server.sendSignal (SIGCONT);
            close (std::chrono::seconds (30));
        }
    }

    JackShutdownFreezer (const JackShutdownFreezer&) = delete;
    JackShutdownFreezer& operator= (const JackShutdownFreezer&) = delete;

    bool isOpen() const noexcept                    { return client != nullptr; }
    bool hasFrozen() const noexcept                 { return reporter.load() != 0; }
    // The thread that reported the shutdown still runs: the server has not closed this client's side.
    bool reporterRuns() const                       { return threadRuns (reporter.load()); }
    std::chrono::steady_clock::time_point frozenAt() const { return std::chrono::steady_clock::time_point (frozenSince.load()); }

    // Once the server has gone: closes the client after the thread that reported the shutdown
    // has ended (closing sooner can hang, see JackClient). False when it did not end in time,
    // and the client is left to the next open.
    bool close (std::chrono::milliseconds timeout)
    {
        if (client == nullptr)
            return true;

        if (hasFrozen() && ! waitUntil ([this] { return ! threadRuns (reporter.load()); }, timeout))
            return false;

        jack_client_close (std::exchange (client, nullptr));
        return true;
    }

private:
    const JackDummyServer& server;
    jack_client_t* client = nullptr;
    std::atomic<pid_t> reporter { 0 };
    std::atomic<std::chrono::steady_clock::duration> frozenSince {};

    static int silence (jack_nframes_t, void*)     { return 0; }

    static void freeze (void* argument)
    {
        auto& self = *static_cast<JackShutdownFreezer*> (argument);
        self.server.sendSignal (SIGSTOP);
        self.frozenSince = std::chrono::steady_clock::now().time_since_epoch();
        self.reporter = (pid_t) ::syscall (SYS_gettid);
    }
};
} // namespace orvanth::test
