#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>

#include <ctime>
#include <sys/types.h>

class StandardOutputEcho;

// The process-wide logger: one timestamped line per message, echoed on standard output and
// appended to one file per local calendar day.
//
// The default folder lies in the shared temporary folder, where another local user may have put
// a folder or links of the same name first. So the folder is created 0700, an existing one is
// used only when it is ours, not a link and not writable by group or others, and each day's file
// is opened through the folder's handle without following links and only when it is our own
// plain file. When that cannot be had, lines go to standard output only, and it is said once.
class DAWLogger
{
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // The inputs of the folder choice, read once at construction.
    struct Environment
    {
        std::optional<std::string> nodeEnv;  // "NODE_ENV", unset when empty optional
        std::optional<std::string> tmpDir;   // "TMPDIR", unset when empty optional
        std::string workingDirectory;

        static Environment fromProcess();
    };

    struct Options
    {
        Environment environment = Environment::fromProcess();
        Clock clock = [] { return std::chrono::system_clock::now(); };
        std::ostream* output = nullptr;  // the echo below when null
        StandardOutputEcho* echo = nullptr;  // standard output's when null
    };

    // The one instance of the process, made on first use.
    static DAWLogger& getInstance();

    // A separate instance, for tools and tests that must not share the process-wide one.
    explicit DAWLogger (Options options);
    ~DAWLogger();

    DAWLogger (const DAWLogger&) = delete;
    DAWLogger& operator= (const DAWLogger&) = delete;

    void log (const std::string& message);

    /** Deferred echo: each line still reaches the file before log returns, but its echo on
        standard output is held and written, together with the lines held before it, by the next
        flushEcho(), or at the next line once the oldest held line is older than maxEchoDelay or
        more than maxHeldEchoBytes are held. A server that answers requests quickly turns it on
        and flushes from a timer, so that neither its replies nor the reader of its standard
        output wait on a pipe write per line. A line that does not reach the file is echoed at
        once. Turning it off writes what is held.

        flushEcho() also writes, without waiting, what standard output could not take before, as
        far as its reader takes it now; so does turning deferral off.
    */
    void setEchoDeferred (bool shouldDefer);
    void flushEcho();

    static constexpr std::chrono::milliseconds maxEchoDelay { 100 };
    static constexpr size_t maxHeldEchoBytes = 16 * 1024;

    std::string getLogFilePath() const;
    std::string getLogDirectory() const;

    // Whether lines reach the day's file now; false when standard output alone gets them (the
    // folder or the file was refused, or cannot be opened).
    bool isWritingToFile() const;

    // Replaces the time source used for timestamps and the day's file name.
    void setClock (Clock newClock);

    // The folder rule on its own: "<parent of cwd>/logs" in development, else "<TMPDIR>/velinde-logs".
    static std::string chooseLogDirectory (const Environment& environment);

private:
    DAWLogger();

    void initializeLogPath();
    void logStartup();
    std::string getTmpDir() const;
    void updateLogFilePath();
    void checkAndRotateLogFile();

    // All expect the mutex to be held.
    void writeLine (const std::string& message);
    static std::string formatLocalTime (std::time_t time, const char* format);
    // The local "%Y-%m-%d %H:%M:%S" text of the clock's current second; its date is the part
    // before the blank. Formatted once per second, not once per line.
    const std::string& currentTimestamp();
    void openLogDirectory();
    // The day's file opened for appending, or -1 when it cannot be opened safely.
    int openLogFile();
    // The day's file as its path names it now: the held handle while the path still names that
    // same file, else the file opened (and created) again.
    int currentLogFile();
    void closeLogFile();
    // Writes the warnings about the folder and the file, each once, once the banner is out.
    void writePendingWarnings();
    void echo (const std::string& line, bool reachedFile);
    void writeHeldEcho();

    std::string logFilePath;
    std::string logDirectory;
    std::string logFileName;           // the file-name part of logFilePath

    Environment environment;
    Clock clock;
    std::ostream* output = nullptr;
    StandardOutputEcho* standardOutputEcho = nullptr;

    int directoryHandle = -1;          // the folder, held open once it passed the checks

    // The day's file stays open between lines. Before each line one stat of its name tells
    // whether the name still leads to it: a file removed or renamed meanwhile is made again
    // at that line, as when every line opened the file afresh.
    int fileHandle = -1;
    dev_t fileDevice {};
    ino_t fileInode {};

    std::time_t timestampSecond = -1;
    std::string timestampText;
    std::string lineBuffer;
    std::string directoryProblem;      // why the folder is not used, empty when it is
    std::string fileProblem;           // why the day's file was not written, empty when it was
    bool warnedAboutDirectory = false;
    bool warnedAboutFile = false;
    bool bannerWritten = false;

    bool echoDeferred = false;
    std::string heldEcho;
    std::chrono::steady_clock::time_point heldEchoSince;

    // The OSC receiver thread and the message thread both log; lines must not interleave
    // and the daily switch must not race a reader of the file path.
    mutable std::mutex mutex;
};
