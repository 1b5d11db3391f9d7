#include "tests/support/ServerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

extern char** environ;

namespace orvanth::test
{
namespace
{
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

// The parent's environment without what the fixture decides, then the fixture's own values.
std::vector<std::string> buildEnvironment (const ServerProcessOptions& options, const std::string& home,
                                           const std::string& tmp)
{
    std::vector<std::pair<std::string, std::string>> ours { { "HOME", home }, { "TMPDIR", tmp } };
    if (options.jackServerName)
        ours.emplace_back ("JACK_DEFAULT_SERVER", *options.jackServerName);
    else
        ours.emplace_back ("JACK_NO_START_SERVER", "1");
    for (const auto& extra : options.extraEnvironment)
        ours.push_back (extra);

    // NODE_ENV would move the log folder out of the private TMPDIR.
    std::set<std::string> replaced { "HOME", "TMPDIR", "NODE_ENV", "JACK_DEFAULT_SERVER", "JACK_NO_START_SERVER" };
    for (const auto& entry : ours)
        replaced.insert (entry.first);

    std::vector<std::string> environment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    {
        const std::string text (*entry);
        if (replaced.count (text.substr (0, text.find ('='))) == 0)
            environment.push_back (text);
    }

    // Later duplicates win.
    std::vector<std::string> added;
    for (auto it = ours.rbegin(); it != ours.rend(); ++it)
    {
        if (std::none_of (added.begin(), added.end(), [&] (const std::string& a) { return a == it->first; }))
        {
            added.push_back (it->first);
            environment.push_back (it->first + "=" + it->second);
        }
    }
    return environment;
}

std::vector<char*> pointersTo (std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (auto& s : strings)
        pointers.push_back (s.data());
    pointers.push_back (nullptr);
    return pointers;
}
} // namespace

std::string ExitStatus::describe() const
{
    std::string text = exited ? "exited with code " + std::to_string (exitCode)
                              : "ended by signal " + std::to_string (signal) + " (" + strsignal (signal) + ")";
    if (killedAfterTimeout)
        text += ", killed after SIGTERM timed out";
    return text;
}

ServerProcess::ServerProcess (Options optionsToUse) : options (std::move (optionsToUse))
{
    if (options.binary.empty())
        if (const char* fromEnv = std::getenv ("ORVANTH_BINARY"))
            options.binary = fromEnv;
}

ServerProcess::~ServerProcess()
{
    if (pid > 0)
        stop();
    finishReading();
}

std::string ServerProcess::getHomeDirectory() const { return (root.path() / "home").string(); }
std::string ServerProcess::getTmpDirectory() const { return (root.path() / "tmp").string(); }
std::string ServerProcess::getLogDirectory() const { return getTmpDirectory() + "/velinde-logs"; }
std::string ServerProcess::getLogFilePath() const { return getLogDirectory() + "/orvanth-" + todaysDate() + ".log"; }

bool ServerProcess::start()
{
    if (pid > 0)
    {
        lastError = "already started";
        return false;
    }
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
    if (root.path().empty())
    {
        lastError = "could not create a temporary folder";
        return false;
    }

    std::error_code ignored;
    std::filesystem::create_directories (getHomeDirectory(), ignored);
    std::filesystem::create_directories (getTmpDirectory(), ignored);

    std::vector<std::string> arguments { options.binary, "--headless" };
    arguments.insert (arguments.end(), options.extraArguments.begin(), options.extraArguments.end());
    auto environment = buildEnvironment (options, getHomeDirectory(), getTmpDirectory());
    auto argv = pointersTo (arguments);
    auto envp = pointersTo (environment);

    int outPipe[2], errPipe[2];
    if (::pipe2 (outPipe, O_CLOEXEC) != 0)
    {
        lastError = "pipe failed";
        return false;
    }
    if (::pipe2 (errPipe, O_CLOEXEC) != 0)
    {
        ::close (outPipe[0]);
        ::close (outPipe[1]);
        lastError = "pipe failed";
        return false;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2 (&actions, errPipe[1], 2);
    if (! options.workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np (&actions, options.workingDirectory.c_str());

    // Its own process group, so a stuck server and anything it started can be killed together;
    // default signal handling whatever the test runner changed.
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t defaults, empty;
    sigemptyset (&defaults);
    for (int s : { SIGTERM, SIGINT, SIGPIPE, SIGHUP, SIGCHLD })
        sigaddset (&defaults, s);
    sigemptyset (&empty);
    posix_spawnattr_setsigdefault (&attributes, &defaults);
    posix_spawnattr_setsigmask (&attributes, &empty);
    posix_spawnattr_setpgroup (&attributes, 0);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    const int result = ::posix_spawn (&pid, options.binary.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);
    ::close (outPipe[1]);
    ::close (errPipe[1]);

    if (result != 0)
    {
        pid = -1;
        ::close (outPipe[0]);
        ::close (errPipe[0]);
        lastError = "could not start " + options.binary + ": " + std::strerror (result);
        return false;
    }

    reader = std::thread ([this, out = outPipe[0], err = errPipe[0]] { readOutputs (out, err); });
    return true;
}

void ServerProcess::readOutputs (int outFd, int errFd)
{
    pollfd descriptors[2] = { { outFd, POLLIN, 0 }, { errFd, POLLIN, 0 } };
    char buffer[8192];
    int open = 2;

    while (open > 0)
    {
        const int ready = ::poll (descriptors, 2, 100);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready == 0)
        {
            std::lock_guard lock (outputMutex);
            if (stopReading)
                break;
            continue;
        }

        for (int i = 0; i < 2; ++i)
        {
            if (descriptors[i].fd < 0 || descriptors[i].revents == 0)
                continue;
            const auto got = ::read (descriptors[i].fd, buffer, sizeof (buffer));
            if (got > 0)
            {
                std::lock_guard lock (outputMutex);
                (i == 0 ? standardOutput : standardError).append (buffer, (size_t) got);
                outputChanged.notify_all();
            }
            else if (got == 0 || (errno != EINTR && errno != EAGAIN))
            {
                ::close (descriptors[i].fd);
                descriptors[i].fd = -1;
                --open;
            }
        }
    }

    for (auto& d : descriptors)
        if (d.fd >= 0)
            ::close (d.fd);
}

void ServerProcess::finishReading()
{
    {
        std::lock_guard lock (outputMutex);
        stopReading = true;
    }
    if (reader.joinable())
        reader.join();
}

std::string ServerProcess::getStandardOutput() const
{
    std::lock_guard lock (outputMutex);
    return standardOutput;
}

std::string ServerProcess::getStandardError() const
{
    std::lock_guard lock (outputMutex);
    return standardError;
}

bool ServerProcess::waitForOutput (const std::string& text, Milliseconds timeout)
{
    std::unique_lock lock (outputMutex);
    return outputChanged.wait_for (lock, timeout, [&] { return standardOutput.find (text) != std::string::npos; });
}

std::optional<OscMessage> ServerProcess::waitForReady (OscTestClient& client, Milliseconds timeout)
{
    return client.waitFor ("/daw/ready", timeout);
}

std::string ServerProcess::readLog() const
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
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
        if (readLog().find (text) != std::string::npos)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for (Milliseconds (20)); // the log is a file: nothing to wait on
    }
}

bool ServerProcess::reap (bool block)
{
    if (pid <= 0 || exitStatus)
        return exitStatus.has_value();

    int status = 0;
    pid_t got;
    do
        got = ::waitpid (pid, &status, block ? 0 : WNOHANG);
    while (got < 0 && errno == EINTR);

    if (got != pid)
        return false;

    ExitStatus ended;
    ended.exited = WIFEXITED (status);
    ended.exitCode = ended.exited ? WEXITSTATUS (status) : 0;
    ended.signal = WIFSIGNALED (status) ? WTERMSIG (status) : 0;
    exitStatus = ended;
    killLeftovers();
    return true;
}

void ServerProcess::killLeftovers()
{
    // Anything the process left behind in its group would keep our pipes open.
    ::kill (-pid, SIGKILL);
}

bool ServerProcess::isRunning()
{
    return pid > 0 && ! reap (false);
}

void ServerProcess::sendSignal (int signalNumber)
{
    if (isRunning())
        ::kill (pid, signalNumber);
}

std::optional<ExitStatus> ServerProcess::waitForExit (Milliseconds timeout)
{
    if (pid <= 0)
        return std::nullopt;

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (! reap (false))
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for (Milliseconds (10)); // waitpid has no timeout of its own
    }
    finishReading();
    return exitStatus;
}

ExitStatus ServerProcess::stop (Milliseconds timeout)
{
    if (pid <= 0)
        return {};

    if (! exitStatus)
    {
        ::kill (pid, SIGTERM);
        if (! waitForExit (timeout))
        {
            ::kill (-pid, SIGKILL);
            ::kill (pid, SIGKILL);
            reap (true);
            if (exitStatus)
                exitStatus->killedAfterTimeout = true;
        }
    }
    finishReading();
    return exitStatus.value_or (ExitStatus {});
}
} // namespace orvanth::test
