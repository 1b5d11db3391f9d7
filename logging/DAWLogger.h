#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>

// The process-wide logger: one timestamped line per message, echoed on standard output and
// appended to one file per local calendar day.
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
        std::ostream* output = nullptr;  // standard output when null
    };

    // The one instance of the process, made on first use.
    static DAWLogger& getInstance();

    // A separate instance, for tools and tests that must not share the process-wide one.
    explicit DAWLogger (Options options);
    ~DAWLogger() = default;

    DAWLogger (const DAWLogger&) = delete;
    DAWLogger& operator= (const DAWLogger&) = delete;

    void log (const std::string& message);

    std::string getLogFilePath() const;
    std::string getLogDirectory() const;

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

    // Both expect the mutex to be held.
    void writeLine (const std::string& message);
    std::string formatLocalTime (const char* format) const;

    std::string logFilePath;
    std::string logDirectory;

    Environment environment;
    Clock clock;
    std::ostream* output = nullptr;

    // The OSC receiver thread and the message thread both log; lines must not interleave
    // and the daily switch must not race a reader of the file path.
    mutable std::mutex mutex;
};
