#include "logging/DAWLogger.h"

#include "logging/StandardOutputEcho.h"

#include <array>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string_view>
#include <system_error>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The date part of a "%Y-%m-%d %H:%M:%S" text.
std::string_view dateOf (const std::string& timestamp)
{
    return std::string_view (timestamp).substr (0, timestamp.find (' '));
}

std::string fileNameOf (const std::string& path)
{
    auto slash = path.find_last_of ('/');
    return slash == std::string::npos ? path : path.substr (slash + 1);
}

constexpr mode_t privateFolderMode = 0700;
constexpr mode_t privateFileMode = 0600;

// Why a folder we hold open must not take our log, or empty when it may.
std::string problemWithFolder (const struct stat& info)
{
    if (! S_ISDIR (info.st_mode))
        return "it is not a folder";

    if (info.st_uid != ::geteuid())
        return "it belongs to another user";

    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "others may write in it";

    return {};
}

void writeAll (int handle, const std::string& text)
{
    size_t written = 0;

    while (written < text.size())
    {
        const auto result = ::write (handle, text.data() + written, text.size() - written);

        if (result < 0 && errno == EINTR)
            continue;

        if (result <= 0)
            return;

        written += (size_t) result;
    }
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
      output (options.output),
      standardOutputEcho (options.echo != nullptr ? options.echo : &StandardOutputEcho::forStandardOutput())
{
    if (! clock)
        clock = [] { return std::chrono::system_clock::now(); };

    std::lock_guard lock (mutex);
    initializeLogPath();
    logStartup();
    bannerWritten = true;
    writePendingWarnings();
}

DAWLogger::~DAWLogger()
{
    writeHeldEcho();
    closeLogFile();

    if (directoryHandle >= 0)
        ::close (directoryHandle);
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
    openLogDirectory();
    updateLogFilePath();
}

void DAWLogger::openLogDirectory()
{
    std::error_code ignored;
    const std::filesystem::path folder (logDirectory);

    // A missing folder is made private; its missing parents are ordinary folders.
    if (! std::filesystem::exists (std::filesystem::symlink_status (folder, ignored)))
    {
        if (folder.has_parent_path())
            std::filesystem::create_directories (folder.parent_path(), ignored);

        ::mkdir (logDirectory.c_str(), privateFolderMode);
    }

    // Held open from here: the checks hold for the folder that is written into, even should the
    // path be made to point elsewhere later.
    const auto handle = ::open (logDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

    if (handle < 0)
    {
        const auto error = errno;

        if (error == ELOOP || error == ENOTDIR)
        {
            struct stat info {};
            const auto isLink = ::lstat (logDirectory.c_str(), &info) == 0 && S_ISLNK (info.st_mode);
            directoryProblem = isLink ? "it is a link" : "it is not a folder";
        }
        else
        {
            directoryProblem = std::strerror (error);
        }

        return;
    }

    struct stat info {};

    if (::fstat (handle, &info) != 0)
        directoryProblem = std::strerror (errno);
    else
        directoryProblem = problemWithFolder (info);

    if (! directoryProblem.empty())
    {
        ::close (handle);
        return;
    }

    directoryHandle = handle;
}

int DAWLogger::openLogFile()
{
    if (directoryHandle < 0)
        return -1;

    // Not through a link, and never blocking on a pipe planted under the file's name.
    const auto handle = ::openat (directoryHandle, logFileName.c_str(),
                                  O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                                  privateFileMode);

    if (handle < 0)
    {
        // A folder that was deleted meanwhile is no one's trap: its lines just go to standard output.
        if (errno == ELOOP)
            fileProblem = "it is a link";
        else if (errno != ENOENT)
            fileProblem = "it is not our own plain file";

        return -1;
    }

    struct stat info {};

    // Our own plain file with no other name (a hard link to someone else's file is refused too).
    if (::fstat (handle, &info) != 0 || ! S_ISREG (info.st_mode) || info.st_uid != ::geteuid() || info.st_nlink != 1)
    {
        ::close (handle);
        fileProblem = "it is not our own plain file";
        return -1;
    }

    fileDevice = info.st_dev;
    fileInode = info.st_ino;
    return handle;
}

int DAWLogger::currentLogFile()
{
    if (directoryHandle < 0)
        return -1;

    if (fileHandle >= 0)
    {
        struct stat info {};

        // The same file under the same name, with no second name given to it meanwhile.
        if (::fstatat (directoryHandle, logFileName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0
             && info.st_dev == fileDevice && info.st_ino == fileInode && info.st_nlink == 1)
            return fileHandle;

        closeLogFile();
    }

    fileHandle = openLogFile();
    return fileHandle;
}

void DAWLogger::closeLogFile()
{
    if (fileHandle >= 0)
        ::close (fileHandle);

    fileHandle = -1;
}

void DAWLogger::writePendingWarnings()
{
    if (! directoryProblem.empty() && ! warnedAboutDirectory)
    {
        warnedAboutDirectory = true;
        writeLine ("Warning: the log folder " + logDirectory + " is not used (" + directoryProblem
                   + "); logging to standard output only");
    }

    if (! fileProblem.empty() && ! warnedAboutFile)
    {
        warnedAboutFile = true;
        writeLine ("Warning: the log file " + logFilePath + " is not written (" + fileProblem
                   + "); logging to standard output only");
    }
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
    writeLine ("Process started at: " + currentTimestamp());
}

std::string DAWLogger::getTmpDir() const
{
    return environment.tmpDir.value_or ("/tmp");
}

void DAWLogger::updateLogFilePath()
{
    logFilePath = logDirectory + "/orvanth-" + std::string (dateOf (currentTimestamp())) + ".log";
    logFileName = fileNameOf (logFilePath);

    // Creates the day's file at once, even before its first line.
    closeLogFile();
    fileHandle = openLogFile();
}

void DAWLogger::checkAndRotateLogFile()
{
    // A fresh reading of the clock: a line stamped before midnight but written after it goes to
    // the new day's file.
    if (std::string_view (logFileName).find (dateOf (currentTimestamp())) == std::string_view::npos)
        updateLogFilePath();
}

void DAWLogger::log (const std::string& message)
{
    std::lock_guard lock (mutex);
    writeLine (message);
}

void DAWLogger::writeLine (const std::string& message)
{
    auto& line = lineBuffer;
    line.assign (currentTimestamp());
    line.append (" - ");
    line.append (message);
    line.push_back ('\n');

    checkAndRotateLogFile();

    // Written to the kernel before log returns: a crash right after loses nothing.
    const auto handle = currentLogFile();

    if (handle >= 0)
        writeAll (handle, line);

    echo (line, handle >= 0);

    if (bannerWritten)
        writePendingWarnings();
}

void DAWLogger::echo (const std::string& line, bool reachedFile)
{
    if (! echoDeferred || ! reachedFile)
    {
        // Whatever is held goes first, so the order on standard output stays that of the lines.
        heldEcho.append (line);
        writeHeldEcho();
        return;
    }

    const auto now = std::chrono::steady_clock::now();

    if (heldEcho.empty())
        heldEchoSince = now;

    heldEcho.append (line);

    // A message thread kept busy does not keep its lines from the reader of standard output for long.
    if (heldEcho.size() > maxHeldEchoBytes || now - heldEchoSince > maxEchoDelay)
        writeHeldEcho();
}

void DAWLogger::writeHeldEcho()
{
    if (output == nullptr)
    {
        // Never waits for the reader; see StandardOutputEcho. Called with nothing held as well:
        // a slow reader that catches up while nothing is logged still gets what the echo kept
        // for it, and how many lines it missed.
        standardOutputEcho->write (heldEcho, currentTimestamp());
    }
    else if (! heldEcho.empty())
    {
        output->write (heldEcho.data(), (std::streamsize) heldEcho.size());
        output->flush();
    }

    heldEcho.clear();
}

void DAWLogger::setEchoDeferred (bool shouldDefer)
{
    std::lock_guard lock (mutex);
    echoDeferred = shouldDefer;

    if (! echoDeferred)
        writeHeldEcho();
}

void DAWLogger::flushEcho()
{
    std::lock_guard lock (mutex);
    writeHeldEcho();
}

const std::string& DAWLogger::currentTimestamp()
{
    const auto now = std::chrono::system_clock::to_time_t (clock());

    if (now != timestampSecond)
    {
        timestampSecond = now;
        timestampText = formatLocalTime (now, "%Y-%m-%d %H:%M:%S");
    }

    return timestampText;
}

std::string DAWLogger::formatLocalTime (std::time_t now, const char* format)
{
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

bool DAWLogger::isWritingToFile() const
{
    std::lock_guard lock (mutex);
    return directoryHandle >= 0 && fileHandle >= 0;
}

void DAWLogger::setClock (Clock newClock)
{
    std::lock_guard lock (mutex);
    clock = newClock ? std::move (newClock) : Clock ([] { return std::chrono::system_clock::now(); });
}
