/*
 * Runs the server binary as a child for one test, inside a private folder whose home and tmp
 * sub-folders become HOME and TMPDIR. Its settings and its log therefore stay apart from the
 * machine's and are deleted with the folder. The constructor settles the binary path, and start
 * checks that path and then builds the environment and arguments. The log readers look for the
 * files the server writes under that TMPDIR.
 */
#include "tests/support/ServerProcess.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace orvanth::test
{
namespace
{
// Gives the local date as YYYY-MM-DD; its ten characters plus the terminator fit in the 16-byte
// buffer.
std::string todaysDate()
{
    const auto now = std::time (nullptr);
    std::tm local {};
    localtime_r (&now, &local);
    char text[16] = {};
    std::strftime (text, sizeof (text), "%Y-%m-%d", &local);
    return text;
}

std::string readWholeFile (const std::filesystem::path& path)
{
    std::ifstream in (path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}
} // namespace

ServerProcess::ServerProcess (Options optionsToUse) : options (std::move (optionsToUse))
{
    // A binary named in the options wins; the environment variable is only a fallback, and when
    // neither is given start reports it.
    if (options.binary.empty())
        if (const char* fromEnv = std::getenv ("ORVANTH_BINARY"))
            options.binary = fromEnv;
}

ServerProcess::~ServerProcess()
{
    // Stops the child in the destructor body, before any member is destroyed, so the server no
    // longer writes into the folder that root then removes.
    process.stop (Milliseconds (20000));
}

std::string ServerProcess::getHomeDirectory() const { return (root.path() / "home").string(); }
std::string ServerProcess::getTmpDirectory() const { return (root.path() / "tmp").string(); }
std::string ServerProcess::getLogDirectory() const { return getTmpDirectory() + "/velinde-logs"; }
std::string ServerProcess::getLogFilePath() const { return getLogDirectory() + "/orvanth-" + todaysDate() + ".log"; }

bool ServerProcess::start()
{
    if (options.binary.empty())
    {
        lastError = "no server binary: ORVANTH_BINARY is not set";
        return false;
    }
    if (::access (options.binary.c_str(), X_OK) != 0)
    {
        lastError = "server binary not executable: " + options.binary + " (" + std::strerror (errno) + ")";
        return false;
    }
    // An empty root path means the temporary folder could not be made when this object was
    // constructed.
    if (root.path().empty())
    {
        lastError = "could not create a temporary folder";
        return false;
    }

    std::error_code ignored;
    std::filesystem::create_directories (getHomeDirectory(), ignored);
    std::filesystem::create_directories (getTmpDirectory(), ignored);

    std::vector<std::pair<std::string, std::string>> environment { { "HOME", getHomeDirectory() },
                                                                   { "TMPDIR", getTmpDirectory() } };
    // Exactly one JACK variable is set. With a server name the child joins that server; without
    // one, JACK_NO_START_SERVER=1 keeps the JACK client library from starting a server of its own.
    if (options.jackServerName)
        environment.emplace_back ("JACK_DEFAULT_SERVER", *options.jackServerName);
    else
        environment.emplace_back ("JACK_NO_START_SERVER", "1");
    environment.insert (environment.end(), options.extraEnvironment.begin(), options.extraEnvironment.end());

    // NODE_ENV would move the log folder out of the private TMPDIR.
    const std::set<std::string> removed { "NODE_ENV", "JACK_DEFAULT_SERVER", "JACK_NO_START_SERVER" };

    std::vector<std::string> arguments { options.binary, "--headless" };
    arguments.insert (arguments.end(), options.extraArguments.begin(), options.extraArguments.end());

    if (! process.start (arguments, ChildProcess::environmentWith (environment, removed), options.workingDirectory,
                         options.standardOutput, options.standardError))
    {
        lastError = process.getLastError();
        return false;
    }
    return true;
}

std::optional<OscMessage> ServerProcess::waitForReady (OscTestClient& client, Milliseconds timeout)
{
    return client.waitFor ("/daw/ready", timeout);
}

std::string ServerProcess::readLog() const
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // If the server has not made the log folder yet, the iterator built with an error code starts
    // at its end, so the log reads as empty instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator (getLogDirectory(), error))
    {
        const auto name = entry.path().filename().string();
        if (name.rfind ("orvanth-", 0) == 0 && entry.path().extension() == ".log")
            files.push_back (entry.path());
    }
    std::sort (files.begin(), files.end()); // dates sort as text

    std::string content;
    for (const auto& file : files)
        content += readWholeFile (file);
    return content;
}

bool ServerProcess::waitForLogLine (const std::string& text, Milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        // Rereads every log file on each poll, so the text may be in any day's file. The check
        // comes before the deadline test, so even a zero timeout looks once.
        if (readLog().find (text) != std::string::npos)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for (Milliseconds (20)); // a file offers nothing to wait on
    }
}
} // namespace orvanth::test
