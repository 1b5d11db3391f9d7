#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace orvanth::test
{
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

// A program run by a test: its own process group, standard input from /dev/null, standard
// output and error captured, stopped with SIGTERM and killed (with its whole group) when that
// is not enough.
class ChildProcess
{
public:
    using Milliseconds = std::chrono::milliseconds;

    // What a child's standard output or error is connected to.
    enum class Output
    {
        captured,
        // A pipe that is full before the child starts and that nobody reads: every write to it
        // blocks for good, as when the parent reads only the child's network messages.
        // readUnreadOutputs() or closeOutputs() ends that later.
        fullAndUnread,
        // A pipe whose read end is closed before the child starts: every write to it fails, or
        // raises SIGPIPE, as when the parent that started the child has gone.
        readerClosed,
        // A pseudo-terminal that nobody reads, as a terminal window whose program does not read
        // what it shows: once it holds what it can, every write to it blocks until it is read.
        // readUnreadOutputs() reads it from then on.
        unreadTerminal,
        // A pseudo-terminal whose output is suspended before the child starts (Ctrl-S), and
        // unread: every write to it blocks until output resumes. readUnreadOutputs() resumes it
        // (Ctrl-Q) and reads it.
        suspendedTerminal
    };

    ChildProcess() = default;
    ~ChildProcess();

    ChildProcess (const ChildProcess&) = delete;
    ChildProcess& operator= (const ChildProcess&) = delete;

    // `environment` is the child's whole environment, "KEY=value" each.
    bool start (const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                const std::string& workingDirectory = {}, Output standardOutputTo = Output::captured,
                Output standardErrorTo = Output::captured);
    const std::string& getLastError() const { return lastError; }

    bool isRunning();
    pid_t getPid() const { return pid; }

    std::string getStandardOutput() const;
    std::string getStandardError() const;
    bool waitForOutput (const std::string& text, Milliseconds timeout);

    // For a process expected to end by itself; nullopt while it still runs.
    std::optional<ExitStatus> waitForExit (Milliseconds timeout);

    // SIGTERM, then SIGKILL when it has not ended within `timeout`.
    ExitStatus stop (Milliseconds timeout);

    void sendSignal (int signalNumber);

    // The full, unread pipes and terminals read from now on (a suspended terminal resumed first):
    // what they held first, then what the child writes, captured as with Output::captured; also
    // once the child has ended. What comes through a terminal has its line ends as the terminal
    // makes them ("\r\n").
    void readUnreadOutputs();

    // Every pipe's read end closed, read or not: the child's later writes meet pipes with no
    // reader, as when the parent that read them has gone. What was read so far stays captured.
    void closeOutputs();

    // This process's environment with `remove` taken out and `set` put in (later entries win).
    static std::vector<std::string> environmentWith (const std::vector<std::pair<std::string, std::string>>& set,
                                                     const std::set<std::string>& remove = {});

private:
    bool reap (bool block);
    void readOutputs (int outFd, int errFd);
    void finishReading();
    void closeUnreadOutputs();

    std::string lastError;
    pid_t pid = -1;
    std::optional<ExitStatus> exitStatus;

    mutable std::mutex outputMutex;
    std::condition_variable outputChanged;
    std::string standardOutput, standardError;
    bool stopReading = false;
    bool closeReadEnds = false;
    std::thread reader;
    std::thread lateReader;         // reads the unread pipes once readUnreadOutputs() was called
    int unreadOutput = -1;          // read ends of the full pipes and terminals, held open so that writes block
    int unreadError = -1;
    std::vector<std::string> suspendedTerminals;  // the child's side of each, by name
};

struct CommandResult
{
    bool finished = false; // false: it was still running at the timeout and was killed
    ExitStatus status;
    std::string output;
    std::string error;

    bool succeeded() const { return finished && status.cleanExit(); }
};

// Runs a command to its end (killing it at the timeout).
CommandResult runCommand (const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                          std::chrono::milliseconds timeout);
} // namespace orvanth::test
