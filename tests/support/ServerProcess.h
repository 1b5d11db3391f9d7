#pragma once

#include "tests/support/OscTestClient.h"
#include "tests/support/TemporaryFolder.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace orvanth::test
{
struct ServerProcessOptions
{
    std::string binary;                        // empty: the path in env ORVANTH_BINARY
    std::vector<std::string> extraArguments;   // after "--headless"
    std::vector<std::pair<std::string, std::string>> extraEnvironment;  // set last, so they win
    std::optional<std::string> jackServerName; // JACK_DEFAULT_SERVER; else JACK_NO_START_SERVER=1
    std::string workingDirectory;              // empty: inherit
};

// How a child process ended.
struct ExitStatus
{
    bool exited = false;             // ended by exit(); `exitCode` holds the code
    int exitCode = 0;
    int signal = 0;                  // the terminating signal when not `exited`
    bool killedAfterTimeout = false; // SIGTERM was not enough

    bool cleanExit() const { return exited && exitCode == 0; }
    std::string describe() const;
};

// The real server binary, run for one test: "--headless", a private fresh HOME and TMPDIR,
// standard output and error captured, stopped with SIGTERM like a service.
class ServerProcess
{
public:
    using Options = ServerProcessOptions;
    using Milliseconds = std::chrono::milliseconds;

    explicit ServerProcess (Options options = {});
    ~ServerProcess();

    ServerProcess (const ServerProcess&) = delete;
    ServerProcess& operator= (const ServerProcess&) = delete;

    // False when the binary is missing or could not be run; getLastError() says why.
    bool start();
    const std::string& getLastError() const { return lastError; }

    bool isRunning();
    pid_t getPid() const { return pid; }

    std::string getHomeDirectory() const;
    std::string getTmpDirectory() const;

    std::string getStandardOutput() const;
    std::string getStandardError() const;
    bool waitForOutput (const std::string& text, Milliseconds timeout = Milliseconds (30000));

    // Waits for the start-up notice "/daw/ready" on `client`; other messages stay kept there.
    std::optional<OscMessage> waitForReady (OscTestClient& client, Milliseconds timeout = Milliseconds (60000));

    // TMPDIR/velinde-logs and today's file in it.
    std::string getLogDirectory() const;
    std::string getLogFilePath() const;
    // Every day's log file, oldest first, concatenated (a run may cross midnight).
    std::string readLog() const;
    bool waitForLogLine (const std::string& text, Milliseconds timeout = Milliseconds (30000));

    // For a process expected to end by itself; nullopt while it still runs.
    std::optional<ExitStatus> waitForExit (Milliseconds timeout);

    // SIGTERM, then SIGKILL when it has not ended within `timeout`.
    ExitStatus stop (Milliseconds timeout = Milliseconds (20000));

    void sendSignal (int signalNumber);

private:
    bool reap (bool block);
    void readOutputs (int outFd, int errFd);
    void finishReading();
    void killLeftovers();

    Options options;
    TemporaryFolder root { "orvanth-server" };
    std::string lastError;

    pid_t pid = -1;
    std::optional<ExitStatus> exitStatus;

    mutable std::mutex outputMutex;
    std::condition_variable outputChanged;
    std::string standardOutput, standardError;
    bool stopReading = false;
    std::thread reader;
};
} // namespace orvanth::test
