/*
 * Runs a test's child program in its own process group and connects its standard output and error
 * to pipes or pseudo-terminals, as each Output mode asks. A reader thread polls the captured read
 * ends and appends to the shared output strings under outputMutex, waking waitForOutput through
 * outputChanged. Read ends that must stay unread are held in unreadOutput and unreadError until
 * readUnreadOutputs hands them to a late reader, or closeOutputs or the destructor closes them.
 * reap records the exit once and kills what is left of the group; stop escalates from SIGTERM to
 * SIGKILL; finishReading joins the readers only after they have drained what is pending.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

// The process's own environment, read by environmentWith.
extern char** environ;

namespace orvanth::test
{
namespace
{
// The pointers point into `strings`, which must outlive them and must not grow. The trailing null
// ends the array, as spawn expects.
std::vector<char*> pointersTo (std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (auto& s : strings)
        pointers.push_back (s.data());
    pointers.push_back (nullptr);
    return pointers;
}

// Writes into the pipe until it holds no more, and leaves its write end blocking again (the child
// shares that end's flags).
bool fillPipe (int writeEnd)
{
    // The original flags are kept so that blocking mode can be restored afterwards.
    const auto flags = ::fcntl (writeEnd, F_GETFL);

    if (flags < 0 || ::fcntl (writeEnd, F_SETFL, flags | O_NONBLOCK) != 0)
        return false;

    // Whole pages first, then single bytes into whatever room the last page leaves.
    const std::vector<char> filler (4096, '#');

    // A nonblocking page-sized write either fits whole or fails with EAGAIN, so single bytes then
    // take up the room that is left.
    for (const auto size : { filler.size(), size_t (1) })
        while (::write (writeEnd, filler.data(), size) > 0)
            ;

    // errno is read before the next fcntl can change it; only EAGAIN proves the pipe is full.
    const auto full = errno == EAGAIN;
    return ::fcntl (writeEnd, F_SETFL, flags) == 0 && full;
}

bool isTerminal (ChildProcess::Output output)
{
    return output == ChildProcess::Output::unreadTerminal || output == ChildProcess::Output::suspendedTerminal;
}

// A pseudo-terminal as a pipe would be: ends[0] the side the test reads (the master), ends[1]
// the side the child writes to, with the terminal's default settings. Neither becomes anyone's
// controlling terminal.
bool openTerminal (int ends[2], std::string& name)
{
    // O_NOCTTY keeps the test from gaining a controlling terminal; O_CLOEXEC keeps other spawned
    // children from inheriting the master.
    ends[0] = ::posix_openpt (O_RDWR | O_NOCTTY | O_CLOEXEC);

    if (ends[0] < 0)
        return false;

    char path[128] = {};

    // The slave side can only be opened after grantpt and unlockpt. Its name is kept so that
    // resumeTerminal can reopen it.
    if (::grantpt (ends[0]) == 0 && ::unlockpt (ends[0]) == 0 && ::ptsname_r (ends[0], path, sizeof (path)) == 0)
    {
        ends[1] = ::open (path, O_RDWR | O_NOCTTY | O_CLOEXEC);

        if (ends[1] >= 0)
        {
            name = path;
            return true;
        }
    }

    ::close (ends[0]);
    // Reset so that start's cleanup does not close it a second time.
    ends[0] = -1;
    return false;
}

// Ctrl-Q on the child's side of a terminal, opened by name so that the test never holds it open.
void resumeTerminal (const std::string& name)
{
    const auto terminal = ::open (name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);

    if (terminal >= 0)
    {
        ::tcflow (terminal, TCOON);
        ::close (terminal);
    }
}
} // namespace

std::string ExitStatus::describe() const
{
    // For example, a normal exit with status 3 reads "exited with code 3".
    std::string text = exited ? "exited with code " + std::to_string (exitCode)
                              : "ended by signal " + std::to_string (signal) + " (" + strsignal (signal) + ")";
    if (killedAfterTimeout)
        text += ", killed after SIGTERM timed out";
    return text;
}

// Keys being set are also taken out of the inherited entries, so each key appears only once.
std::vector<std::string> ChildProcess::environmentWith (const std::vector<std::pair<std::string, std::string>>& set,
                                                        const std::set<std::string>& remove)
{
    auto removed = remove;
    for (const auto& entry : set)
        removed.insert (entry.first);

    std::vector<std::string> environment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    {
        const std::string text (*entry);
        // An entry without '=' is matched by its whole text.
        if (removed.count (text.substr (0, text.find ('='))) == 0)
            environment.push_back (text);
    }

    std::set<std::string> added;
    // Walking `set` backwards lets the last value for a key win: {A=1, A=2} gives only A=2.
    for (auto it = set.rbegin(); it != set.rend(); ++it)
        if (added.insert (it->first).second)
            environment.push_back (it->first + "=" + it->second);
    return environment;
}

ChildProcess::~ChildProcess()
{
    // stop also just finishes reading for a child that has already ended.
    if (pid > 0)
        stop (Milliseconds (5000));
    finishReading();
    closeUnreadOutputs();
}

bool ChildProcess::start (const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                          const std::string& workingDirectory, Output standardOutputTo, Output standardErrorTo)
{
    // pid stays positive after the child ends, so an object starts at most one child.
    if (pid > 0)
    {
        lastError = "already started";
        return false;
    }
    if (arguments.empty())
    {
        lastError = "nothing to run";
        return false;
    }

    // Copies give pointersTo mutable strings that outlive the spawn call.
    auto argvStrings = arguments;
    auto envStrings = environment;
    auto argv = pointersTo (argvStrings);
    auto envp = pointersTo (envStrings);

    int outPipe[2] { -1, -1 }, errPipe[2] { -1, -1 };
    const auto closeAll = [&]
    {
        for (int fd : { outPipe[0], outPipe[1], errPipe[0], errPipe[1] })
            if (fd >= 0)
                ::close (fd);
    };

    // Each pair holds a pointer to its array, so opening a pipe or terminal writes into outPipe or
    // errPipe.
    for (const auto& [to, pipeEnds] : { std::pair { standardOutputTo, outPipe }, std::pair { standardErrorTo, errPipe } })
    {
        std::string terminalName;

        // dup2 in the child drops close-on-exec only on descriptors 1 and 2, so no other end leaks
        // into it.
        if (isTerminal (to) ? ! openTerminal (pipeEnds, terminalName) : ::pipe2 (pipeEnds, O_CLOEXEC) != 0)
        {
            lastError = std::string (isTerminal (to) ? "no terminal: " : "pipe failed: ") + std::strerror (errno);
            closeAll();
            return false;
        }

        // The pipe is filled before the spawn, so the child's first write already blocks.
        if (to == Output::fullAndUnread && ! fillPipe (pipeEnds[1]))
        {
            lastError = std::string ("could not fill a pipe: ") + std::strerror (errno);
            closeAll();
            return false;
        }

        if (to == Output::suspendedTerminal)
        {
            // TCOOFF on the child's side suspends the terminal's output.
            if (::tcflow (pipeEnds[1], TCOOFF) != 0)
            {
                lastError = std::string ("could not suspend a terminal: ") + std::strerror (errno);
                closeAll();
                return false;
            }

            suspendedTerminals.push_back (terminalName);
        }

        // The child never sees a reader.
        if (to == Output::readerClosed)
        {
            ::close (pipeEnds[0]);
            // Marked closed so that closeAll and the reader skip it.
            pipeEnds[0] = -1;
        }
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2 (&actions, errPipe[1], 2);
    // A non-portable extension; with no directory given, the child keeps the test's working
    // directory.
    if (! workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np (&actions, workingDirectory.c_str());

    // Its own process group, so a stuck child and anything it started can be killed together;
    // default signal handling whatever the test runner changed.
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t defaults, empty;
    sigemptyset (&defaults);
    // Reset to default so a SIGPIPE or SIGTERM the runner ignores or blocks still acts on the
    // child.
    for (int s : { SIGTERM, SIGINT, SIGPIPE, SIGHUP, SIGCHLD })
        sigaddset (&defaults, s);
    sigemptyset (&empty);
    posix_spawnattr_setsigdefault (&attributes, &defaults);
    posix_spawnattr_setsigmask (&attributes, &empty);
    // Group 0 makes the child's pid its group id, which lets kill (-pid, ...) reach the whole
    // group.
    posix_spawnattr_setpgroup (&attributes, 0);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    // posix_spawnp searches PATH for argv[0] and returns an error number instead of setting errno.
    const int result = ::posix_spawnp (&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);
    ::close (outPipe[1]);
    ::close (errPipe[1]);

    if (result != 0)
    {
        // Reset so that the object counts as never started.
        pid = -1;
        for (int fd : { outPipe[0], errPipe[0] })
            if (fd >= 0)
                ::close (fd);
        lastError = "could not start " + arguments.front() + ": " + std::strerror (result);
        return false;
    }

    // A full pipe's read end (a terminal's reading side) stays open, unread, until the child is
    // gone or the test says otherwise; the reader never sees it.
    const auto unread = [] (Output output) { return output == Output::fullAndUnread || isTerminal (output); };

    // These descriptors now belong to the object until readUnreadOutputs or closeUnreadOutputs
    // takes them.
    if (unread (standardOutputTo))
        unreadOutput = outPipe[0];
    if (unread (standardErrorTo))
        unreadError = errPipe[0];

    // Only captured ends go to the reader; -1 entries are ignored by poll. With neither end
    // captured the thread ends at once.
    const auto out = standardOutputTo == Output::captured ? outPipe[0] : -1;
    const auto err = standardErrorTo == Output::captured ? errPipe[0] : -1;
    reader = std::thread ([this, out, err] { readOutputs (out, err); });
    return true;
}

void ChildProcess::readUnreadOutputs()
{
    // Only the first call starts a late reader.
    if (lateReader.joinable() || (unreadOutput < 0 && unreadError < 0))
        return;

    for (const auto& name : suspendedTerminals)
        resumeTerminal (name);

    // The late reader closes them when done.
    lateReader = std::thread ([this, out = unreadOutput, err = unreadError] { readOutputs (out, err); });
    // Cleared so that closeUnreadOutputs cannot close descriptors the late reader now owns.
    unreadOutput = unreadError = -1;
}

void ChildProcess::closeOutputs()
{
    {
        std::lock_guard lock (outputMutex);
        // The readers check this flag on every pass and stop even while data is still pending.
        closeReadEnds = true;
    }

    // The readers close their ends as they stop, without waiting for the child's last words.
    finishReading();
}

void ChildProcess::readOutputs (int outFd, int errFd)
{
    pollfd descriptors[2] = { { outFd, POLLIN, 0 }, { errFd, POLLIN, 0 } };
    char buffer[8192];
    // Counts the live descriptors; the loop ends once each has reached end of file or failed.
    int open = (outFd >= 0 ? 1 : 0) + (errFd >= 0 ? 1 : 0);

    while (open > 0)
    {
        {
            std::lock_guard lock (outputMutex);
            if (closeReadEnds)
                break;
        }

        // A timeout of 100 ms makes the stop flags get checked regularly.
        const int ready = ::poll (descriptors, 2, 100);
        if (ready < 0 && errno != EINTR)
            break;
        // stopReading is checked only when nothing is ready, so whatever is already pending is
        // captured before the reader quits. An interrupted poll also lands here.
        if (ready <= 0)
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
            // One read per ready descriptor per pass; a hang-up reads as end of file once the
            // buffer is drained.
            const auto got = ::read (descriptors[i].fd, buffer, sizeof (buffer));
            if (got > 0)
            {
                std::lock_guard lock (outputMutex);
                (i == 0 ? standardOutput : standardError).append (buffer, (size_t) got);
                // Wakes waitForOutput to check its text again.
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

    // Ends left open when a flag stopped the loop.
    for (auto& d : descriptors)
        if (d.fd >= 0)
            ::close (d.fd);
}

void ChildProcess::finishReading()
{
    {
        std::lock_guard lock (outputMutex);
        // The flag is never cleared, so later readers quit at their first idle poll.
        stopReading = true;
    }
    for (auto* thread : { &reader, &lateReader })
        if (thread->joinable())
            thread->join();

    // What was never read stays readable after the child has ended, until closeOutputs() or
    // the end of this object.
    bool closing = false;
    {
        std::lock_guard lock (outputMutex);
        closing = closeReadEnds;
    }

    // Unread ends are closed here only after closeOutputs; otherwise they stay open until the
    // destructor.
    if (closing)
        closeUnreadOutputs();
}

void ChildProcess::closeUnreadOutputs()
{
    for (auto* fd : { &unreadOutput, &unreadError })
    {
        if (*fd >= 0)
            ::close (*fd);

        *fd = -1;
    }
}

// A copy is taken under the lock, because the reader thread appends concurrently.
std::string ChildProcess::getStandardOutput() const
{
    std::lock_guard lock (outputMutex);
    return standardOutput;
}

std::string ChildProcess::getStandardError() const
{
    std::lock_guard lock (outputMutex);
    return standardError;
}

bool ChildProcess::waitForOutput (const std::string& text, Milliseconds timeout)
{
    std::unique_lock lock (outputMutex);
    // The predicate runs first, so text already captured returns true at once. It searches all of
    // standard output, never standard error.
    return outputChanged.wait_for (lock, timeout, [&] { return standardOutput.find (text) != std::string::npos; });
}

bool ChildProcess::reap (bool block)
{
    // Once recorded, the status is returned without calling waitpid again for the pid that has
    // already been reaped.
    if (pid <= 0 || exitStatus)
        return exitStatus.has_value();

    int status = 0;
    pid_t got;
    do
        got = ::waitpid (pid, &status, block ? 0 : WNOHANG);
    while (got < 0 && errno == EINTR);

    // With WNOHANG, 0 means the child is still running.
    if (got != pid)
        return false;

    ExitStatus ended;
    ended.exited = WIFEXITED (status);
    // Without WUNTRACED, waitpid reports only ended children, so one of exited or signal is always
    // set.
    ended.exitCode = ended.exited ? WEXITSTATUS (status) : 0;
    ended.signal = WIFSIGNALED (status) ? WTERMSIG (status) : 0;
    exitStatus = ended;

    // Anything it left behind in its group would keep our pipes open.
    ::kill (-pid, SIGKILL);
    return true;
}

bool ChildProcess::isRunning()
{
    return pid > 0 && ! reap (false);
}

void ChildProcess::sendSignal (int signalNumber)
{
    // Reaping first keeps the signal away from a pid that has already been reaped.
    if (isRunning())
        ::kill (pid, signalNumber);
}

std::optional<ExitStatus> ChildProcess::waitForExit (Milliseconds timeout)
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
    // Called after the exit, so the readers drain what the child wrote before they stop.
    finishReading();
    return exitStatus;
}

ExitStatus ChildProcess::stop (Milliseconds timeout)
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
            // A blocking wait is safe here, since SIGKILL cannot be caught.
            reap (true);
            if (exitStatus)
                exitStatus->killedAfterTimeout = true;
        }
    }
    finishReading();
    // An empty status when even the blocking reap did not succeed.
    return exitStatus.value_or (ExitStatus {});
}

CommandResult runCommand (const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                          std::chrono::milliseconds timeout)
{
    CommandResult result;
    ChildProcess process;
    if (! process.start (arguments, environment))
    {
        result.error = process.getLastError();
        return result;
    }

    if (auto status = process.waitForExit (timeout))
    {
        result.finished = true;
        result.status = *status;
    }
    else
    {
        // A one-second SIGTERM grace before SIGKILL.
        result.status = process.stop (std::chrono::milliseconds (1000));
    }
    // Read after stop or waitForExit, which have joined the readers, so the output is complete.
    result.output = process.getStandardOutput();
    result.error = process.getStandardError();
    return result;
}
} // namespace orvanth::test
