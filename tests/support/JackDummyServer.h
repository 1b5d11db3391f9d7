#pragma once

#include "tests/support/ChildProcess.h"

#include <chrono>
#include <string>
#include <vector>

namespace orvanth::test
{
struct JackDummyServerOptions
{
    std::string name;        // empty: a name unique to this process and instance
    int sampleRate = 48000;
    int period = 512;        // frames per cycle
    int clientTimeoutMs = 5000; // generous: clients built with sanitizers are slow to answer
    bool realtime = true;       // keeps the clock steady on a busy machine (jackd falls back without the right)
    int portMax = 0;            // the most ports the server takes from all its clients; 0: jackd's own limit
};

// A private JACK server on the dummy driver: no sound card, but real JACK clients and a real
// audio clock. Clients find it through JACK_DEFAULT_SERVER=<name>.
class JackDummyServer
{
public:
    using Options = JackDummyServerOptions;
    using Milliseconds = std::chrono::milliseconds;

    explicit JackDummyServer (Options options = {});
    ~JackDummyServer();

    JackDummyServer (const JackDummyServer&) = delete;
    JackDummyServer& operator= (const JackDummyServer&) = delete;

    // Starts jackd and waits until it accepts clients; false (see getLastError) otherwise.
    bool start (Milliseconds timeout = Milliseconds (30000));
    // SIGTERM, then SIGKILL after the timeout; also sweeps the shared-memory files of a killed server.
    ExitStatus stop (Milliseconds timeout = Milliseconds (10000));
    // Ends the server the way a crash (SIGKILL) or a service manager (SIGTERM) would, and waits
    // until it has gone; its leftovers are swept, so a server of the same name can start again.
    ExitStatus kill (int signalNumber, Milliseconds timeout = Milliseconds (10000));
    // Sends a signal and returns at once: SIGSTOP freezes the server wherever it is, SIGCONT
    // lets it go on. Safe from any thread.
    void sendSignal (int signalNumber) const;
    // Changes the period while the server runs, as `jack_bufsize` does; false when refused.
    bool changePeriod (int frames);

    bool isRunning() { return process.isRunning(); }
    bool acceptsClients() const;

    const std::string& getName() const { return options.name; }
    int getSampleRate() const { return options.sampleRate; }
    int getPeriod() const { return options.period; }
    const std::string& getLastError() const { return lastError; }
    std::string getServerOutput() const { return process.getStandardOutput() + process.getStandardError(); }

    // The server's ports, as `jack_lsp` lists them.
    std::vector<std::string> listPorts() const;

    // Points JACK clients of this process at the server (JACK_DEFAULT_SERVER) and stops the
    // client library from starting servers of its own.
    void exportToThisProcess() const;

    // The environment entries a child process needs to reach the server.
    std::vector<std::pair<std::string, std::string>> clientEnvironment() const;

private:
    void removeSharedMemoryLeftovers() const;

    Options options;
    std::string lastError;
    ChildProcess process;
};
} // namespace orvanth::test
