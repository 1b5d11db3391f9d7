#pragma once

#include "tests/support/ChildProcess.h"
#include "tests/support/OscTestClient.h"
#include "tests/support/TemporaryFolder.h"

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvanth::test
{
struct ServerProcessOptions
{
    std::string binary;                        // empty: the path in env ORVANTH_BINARY
    std::vector<std::string> extraArguments;   // after "--headless"
    std::vector<std::pair<std::string, std::string>> extraEnvironment;  // set last, so they win
    std::optional<std::string> jackServerName; // JACK_DEFAULT_SERVER; else JACK_NO_START_SERVER=1
    std::string workingDirectory;              // empty: inherit
    ChildProcess::Output standardOutput = ChildProcess::Output::captured;
    ChildProcess::Output standardError = ChildProcess::Output::captured;
};

// The real server binary, run for one test: "--headless", a private fresh HOME and TMPDIR
// (deleted afterwards), standard output and error captured (unless the options say otherwise),
// stopped with SIGTERM like a service.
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

    bool isRunning() { return process.isRunning(); }
    pid_t getPid() const { return process.getPid(); }

    std::string getHomeDirectory() const;
    std::string getTmpDirectory() const;

    std::string getStandardOutput() const { return process.getStandardOutput(); }
    std::string getStandardError() const { return process.getStandardError(); }
    bool waitForOutput (const std::string& text, Milliseconds timeout = Milliseconds (30000))
    {
        return process.waitForOutput (text, timeout);
    }

    // Waits for the start-up notice "/daw/ready" on `client`; other messages stay kept there.
    std::optional<OscMessage> waitForReady (OscTestClient& client, Milliseconds timeout = Milliseconds (60000));

    // TMPDIR/velinde-logs and today's file in it.
    std::string getLogDirectory() const;
    std::string getLogFilePath() const;
    // Every day's log file, oldest first, concatenated (a run may cross midnight).
    std::string readLog() const;
    bool waitForLogLine (const std::string& text, Milliseconds timeout = Milliseconds (30000));

    // For a process expected to end by itself; nullopt while it still runs.
    std::optional<ExitStatus> waitForExit (Milliseconds timeout) { return process.waitForExit (timeout); }

    // SIGTERM, then SIGKILL when it has not ended within `timeout`.
    ExitStatus stop (Milliseconds timeout = Milliseconds (20000)) { return process.stop (timeout); }

    void sendSignal (int signalNumber) { process.sendSignal (signalNumber); }

    // See ChildProcess.
    void readUnreadOutputs() { process.readUnreadOutputs(); }
    void closeOutputs()      { process.closeOutputs(); }

private:
    Options options;
    TemporaryFolder root { "orvanth-server" };
    std::string lastError;
    ChildProcess process; // declared last: stopped before the folders go
};
} // namespace orvanth::test
