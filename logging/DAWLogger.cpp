#include "logging/DAWLogger.h"

#include <array>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

namespace
{
constexpr const char* dashes = "--------------------------------";

// ORVANTH in large letters; each line is exactly 73 characters.
constexpr std::array<const char*, 4> lettering {
    "     #######  ########  ##     ##    ###    ###    ## ######### ##     ##",
    "    ##     ## ##     ##  ##   ##    ## ##   ## ##  ##    ###    #########",
    "    ##     ## ########    ## ##    #######  ##  ## ##    ###    ##     ##",
    "     #######  ##    ##     ###    ##     ## ##    ###    ###    ##     ##",
};

std::optional<std::string> readEnv (const char* name)
{
    if (const char* value = std::getenv (name))
        return std::string (value);
    return std::nullopt;
}

std::string fileNameOf (const std::string& path)
{
    auto slash = path.find_last_of ('/');
    return slash == std::string::npos ? path : path.substr (slash + 1);
}
} // namespace

DAWLogger::Environment DAWLogger::Environment::fromProcess()
{
    Environment env;
    env.nodeEnv = readEnv ("NODE_ENV");
    env.tmpDir = readEnv ("TMPDIR");

    std::error_code error;
    auto cwd = std::filesystem::current_path (error);
    env.workingDirectory = error ? std::string() : cwd.string();
    return env;
}

DAWLogger& DAWLogger::getInstance()
{
    // The first use comes from static initialisation (plugin types register themselves), which
    // may run before any stream initialiser of another translation unit: make sure cout exists.
    static const std::ios_base::Init streamsReady;
    static DAWLogger instance;
    return instance;
}

DAWLogger::DAWLogger() : DAWLogger (Options {})
{
}

DAWLogger::DAWLogger (Options options)
    : environment (std::move (options.environment)),
      clock (std::move (options.clock)),
      output (options.output != nullptr ? options.output : &std::cout)
{
    if (! clock)
        clock = [] { return std::chrono::system_clock::now(); };

    std::lock_guard lock (mutex);
    initializeLogPath();
    logStartup();
}

std::string DAWLogger::chooseLogDirectory (const Environment& env)
{
    if (env.nodeEnv.has_value() && *env.nodeEnv == "development")
        return (std::filesystem::path (env.workingDirectory).parent_path() / "logs").string();

    // Plain concatenation: a TMPDIR ending in '/' gives "//", which the file system accepts.
    return env.tmpDir.value_or ("/tmp") + "/velinde-logs";
}

void DAWLogger::initializeLogPath()
{
    logDirectory = chooseLogDirectory (environment);

    std::error_code ignored;
    if (! std::filesystem::is_directory (logDirectory, ignored))
        std::filesystem::create_directories (logDirectory, ignored);

    updateLogFilePath();
}

void DAWLogger::logStartup()
{
    for (int i = 0; i < 4; ++i)
        writeLine ({});

    // The first lettering line starts on its own line, below its timestamp.
    writeLine (std::string ("\n") + lettering[0]);
    for (size_t i = 1; i < lettering.size(); ++i)
        writeLine (lettering[i]);

    writeLine (std::string (74, ' '));
    writeLine (dashes);
    writeLine ("Orvanth process started");
    writeLine (dashes);
    writeLine ("Process started at: " + formatLocalTime ("%Y-%m-%d %H:%M:%S"));
}

std::string DAWLogger::getTmpDir() const
{
    return environment.tmpDir.value_or ("/tmp");
}

void DAWLogger::updateLogFilePath()
{
    logFilePath = logDirectory + "/orvanth-" + formatLocalTime ("%Y-%m-%d") + ".log";

    // Creates the day's file at once, even before its first line.
    std::ofstream touch (logFilePath, std::ios::app);
}

void DAWLogger::checkAndRotateLogFile()
{
    if (fileNameOf (logFilePath).find (formatLocalTime ("%Y-%m-%d")) == std::string::npos)
        updateLogFilePath();
}

void DAWLogger::log (const std::string& message)
{
    std::lock_guard lock (mutex);
    writeLine (message);
}

void DAWLogger::writeLine (const std::string& message)
{
    const auto line = formatLocalTime ("%Y-%m-%d %H:%M:%S") + " - " + message + "\n";

    // Flushed per line: whoever reads our standard output through a pipe sees lines as they happen.
    *output << line << std::flush;

    checkAndRotateLogFile();

    std::ofstream file (logFilePath, std::ios::app);
    if (file.is_open())
        file << line;
}

std::string DAWLogger::formatLocalTime (const char* format) const
{
    const auto now = std::chrono::system_clock::to_time_t (clock());
    std::tm local {};
    localtime_r (&now, &local);

    char text[64] = {};
    const auto length = std::strftime (text, sizeof (text), format, &local);
    return std::string (text, length);
}

std::string DAWLogger::getLogFilePath() const
{
    std::lock_guard lock (mutex);
    return logFilePath;
}

std::string DAWLogger::getLogDirectory() const
{
    std::lock_guard lock (mutex);
    return logDirectory;
}

void DAWLogger::setClock (Clock newClock)
{
    std::lock_guard lock (mutex);
    clock = newClock ? std::move (newClock) : Clock ([] { return std::chrono::system_clock::now(); });
}
