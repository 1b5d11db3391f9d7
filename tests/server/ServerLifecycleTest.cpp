// The server process from start to exit: the start-up notices and their order, the first position
// and tempo notices, a port that is already taken, and the quit signals. Each test runs its own
// process, since each looks at a start or an end.

#include "tests/server/ServerTestFixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>

namespace orvanth::test
{
namespace
{
using namespace std::chrono_literals;

std::vector<std::string> addressesOf (const std::vector<OscMessage>& messages)
{
    std::vector<std::string> addresses;

    for (const auto& message : messages)
        addresses.push_back (message.address);

    return addresses;
}

TEST (ServerStartup, AnnouncesLogInfoThenReadyAndSendsTheFirstPositionAndTempo)
{
    ServerSession session;
    ASSERT_TRUE (session.start()) << session.lastError;

    // "/daw/ready" goes out before the first edit is made; the log is complete once start-up ends.
    ASSERT_TRUE (session.server.waitForLogLine ("Orvanth started in headless mode"));
    const auto log = session.server.readLog();
    const auto deviceOpen = log.find ("JUCE selected audio devices - Input: ") != std::string::npos;

    // Without a device no device notice goes out; with one it sits between the two.
    const std::vector<std::string> expectedOrder = deviceOpen
        ? std::vector<std::string> { "/daw/log_info", "/daw/devices/update", "/daw/ready" }
        : std::vector<std::string> { "/daw/log_info", "/daw/ready" };
    EXPECT_EQ (addressesOf (session.startupMessages), expectedOrder);

    const auto& logInfo = session.startupMessages.front();
    EXPECT_EQ (logInfo.arguments, (Args { session.server.getLogFilePath(), session.server.getLogDirectory(), std::string ("null") }));

    if (! deviceOpen)
    {
        EXPECT_TRUE (log.find ("Warning: No audio device was selected by JUCE during initialization") != std::string::npos);
    }

    EXPECT_TRUE (containsInOrder (log, { "PluginManager: Initialized", "Initializing Orvanth", "Audio device initialized",
                                       "Plugin manager initialized", "OSC receiver connected to port 9000",
                                       "OSC sender connected to port 9001", "OSC listener added for all messages",
                                       "Log file path: " + session.server.getLogFilePath(),
                                       "Log directory: " + session.server.getLogDirectory(), "NODE_ENV: null",
                                       "Sent log info via OSC to frontend", "Sent ready message to frontend",
                                       "Creating new edit", "Transport initialized", "Orvanth started in headless mode" }))
        << log;

    // The first tick after the edit exists sends both notices; the position one first.
    const auto position = session.client.waitFor ("/daw/position/update", 10s);
    ASSERT_TRUE (position);
    EXPECT_EQ (position->arguments, (Args { 0.0f, 0.0f }));

    const auto tempo = session.client.waitFor ("/daw/bpm/update", 10s);
    ASSERT_TRUE (tempo);
    EXPECT_EQ (tempo->arguments, (Args { 120.0f }));

    // Nothing changes, so the following ticks stay silent.
    const auto later = session.client.collectFor (600ms);
    EXPECT_TRUE (later.empty()) << later.size() << " messages, the first " << later.front().toString();

    EXPECT_TRUE (session.server.waitForLogLine ("Position update - Time: 0.000000s, Beats: 0.000000"));
    EXPECT_TRUE (session.server.waitForLogLine ("BPM update - 120.000000 BPM"));
}

TEST (ServerStartup, LogInfoCarriesNodeEnvWhenSet)
{
    ServerProcessOptions options;
    options.extraEnvironment = { { "NODE_ENV", "production" } };
    ServerSession session (options);
    ASSERT_TRUE (session.start()) << session.lastError;

    ASSERT_FALSE (session.startupMessages.empty());
    EXPECT_EQ (session.startupMessages.front().stringAt (2), "production");
    EXPECT_TRUE (session.server.readLog().find ("NODE_ENV: production\n") != std::string::npos);
}

TEST (ServerStartup, NoUiFlagAnywhereSelectsHeadlessMode)
{
    ServerProcessOptions options;
    options.extraArguments = { "--really--no-uiplease" };
    ServerSession session (options);
    ASSERT_TRUE (session.start()) << session.lastError;
    EXPECT_TRUE (session.server.waitForLogLine ("Orvanth started in headless mode"));
}

// A plain UDP socket on the request port, as another program would hold it.
class PortHolder
{
public:
    explicit PortHolder (int port)
    {
        handle = ::socket (AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons ((uint16_t) port);
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        bound = handle >= 0 && ::bind (handle, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0;
    }

    ~PortHolder()
    {
        if (handle >= 0)
            ::close (handle);
    }

    bool bound = false;

private:
    int handle = -1;
};

TEST (ServerStartup, KeepsRunningAndAnnouncesItselfWhenTheRequestPortIsTaken)
{
    PortHolder holder (9000);
    ASSERT_TRUE (holder.bound) << "port 9000 is in use by something else";

    ServerSession session;
    ASSERT_TRUE (session.start()) << session.lastError;

    EXPECT_EQ (session.startupMessages.front().address, "/daw/log_info");
    EXPECT_EQ (session.startupMessages.back().address, "/daw/ready");
    EXPECT_TRUE (session.server.waitForLogLine ("Error: Could not connect to port 9000"));
    EXPECT_TRUE (session.server.readLog().find ("OSC receiver connected to port 9000") == std::string::npos);

    // Still alive and still ticking: the first notices go out without any request.
    EXPECT_TRUE (session.client.waitFor ("/daw/bpm/update", 10s));
    std::this_thread::sleep_for (300ms);
    EXPECT_TRUE (session.server.isRunning());
}

// A quit signal, and whether anyone reads the server's standard output and error: a front end
// that reads only OSC leaves them full pipes, and one that went away leaves pipes with no reader
// (before the server started or while it runs). The server answers all the same, and the quit
// runs to its end.
struct QuitCase
{
    int signal;
    ChildProcess::Output outputs;
    bool readersGoWhileRunning = false;
};

// Whether the running process ignores the signal (its "SigIgn" mask in /proc).
bool ignoresSignal (pid_t pid, int signal)
{
    std::ifstream status ("/proc/" + std::to_string (pid) + "/status");

    for (std::string line; std::getline (status, line);)
        if (line.rfind ("SigIgn:", 0) == 0)
            return ((std::stoull (line.substr (7), nullptr, 16) >> (signal - 1)) & 1) != 0;

    return false;
}

std::string nameOf (const QuitCase& quit)
{
    std::string name = quit.signal == SIGTERM ? "Sigterm" : "Sigint";

    if (quit.outputs == ChildProcess::Output::fullAndUnread)
        name += "WithOutputsUnread";
    else if (quit.outputs == ChildProcess::Output::readerClosed)
        name += "WithOutputReadersGoneBeforeStart";

    if (quit.readersGoWhileRunning)
        name += quit.outputs == ChildProcess::Output::captured ? "WithOutputReadersGoneWhileRunning" : "ThenTheirReadersGone";

    return name;
}

void PrintTo (const QuitCase& quit, std::ostream* stream)
{
    *stream << nameOf (quit);
}

class QuitSignal : public ::testing::TestWithParam<QuitCase> {};

TEST_P (QuitSignal, SavesTheEditAndCleansUpBeforeExiting)
{
    ServerProcessOptions options;
    options.standardOutput = options.standardError = GetParam().outputs;
    ServerSession session (options);

    if (! session.start())
    {
        const auto status = session.server.waitForExit (10s);
        FAIL() << session.lastError << (status ? "the server " + status->describe() : "");
    }

    // Not only the log's echo writes there (libraries write to standard error): no write to a
    // pipe without a reader may end the process.
    EXPECT_TRUE (ignoresSignal (session.server.getPid(), SIGPIPE));

    if (GetParam().readersGoWhileRunning)
        session.server.closeOutputs();

    // Its lines go to the log file and, after the next timer tick, to standard output.
    const auto init = session.exchange ("/daw/init", { std::string ("q") });
    ASSERT_TRUE (init.reply) << "no answer; the server " << (session.server.isRunning() ? "still runs" : "has ended");
    EXPECT_EQ (init.reply->arguments, (Args { 1, std::string ("q") }));
    std::this_thread::sleep_for (300ms);
    ASSERT_TRUE (session.server.isRunning());

    session.server.sendSignal (GetParam().signal);
    const auto status = session.server.waitForExit (30s);
    ASSERT_TRUE (status) << "the server did not exit";
    EXPECT_TRUE (status->cleanExit()) << status->describe();

    EXPECT_TRUE (containsInOrder (session.server.readLog(),
                                { "Orvanth shutting down", "Shutting down Orvanth", "Edit saved", "Temporary files cleaned up",
                                  "PluginManager: Cleared 0 plugins", "PluginManager: Destroyed" }))
        << session.server.readLog();
}

TEST (ServerShutdown, SavesToTheProjectsFileAndSaysWhyWhenItCannot)
{
    ServerSession session;
    ASSERT_TRUE (session.start()) << session.lastError;

    // The edit's own file, with a folder put in its way after the save.
    const auto path = session.server.getTmpDirectory() + "/song.orv";
    const auto saved = session.exchange ("/daw/project/save", { std::string ("r"), path });
    ASSERT_TRUE (saved.reply && saved.reply->intAt (0) == 1) << saved.log;
    std::filesystem::remove (path);
    std::filesystem::create_directory (path);

    session.server.sendSignal (SIGTERM);
    const auto status = session.server.waitForExit (30s);
    ASSERT_TRUE (status) << "the server did not exit";
    EXPECT_TRUE (status->cleanExit()) << status->describe();

    const auto log = session.server.readLog();
    EXPECT_TRUE (containsInOrder (log, { "Shutting down Orvanth", "Error: Could not save the edit to " + path + ": ",
                                         "Temporary files cleaned up" })) << log;
    EXPECT_EQ (log.find ("Edit saved"), std::string::npos) << log;
    EXPECT_TRUE (std::filesystem::is_directory (path));
}

// A front end that reads the server's standard output only now and then: while it does not,
// requests keep coming; once it reads again, with the server idle, it gets the lines kept for it
// and how many it missed, and nothing ends in the middle of a line.
TEST (ServerStandardOutput, AReaderThatCatchesUpWhileTheServerIdlesGetsTheKeptLinesAndTheCountOfTheRest)
{
    ServerProcessOptions options;
    options.standardOutput = ChildProcess::Output::fullAndUnread;
    ServerSession session (options);
    ASSERT_TRUE (session.start()) << session.lastError;

    // Several times what the server keeps for its standard output (a quarter of a megabyte).
    for (int batch = 0; session.server.readLog().size() < 1024 * 1024; ++batch)
    {
        for (int request = 0; request < 50; ++request)
            session.client.send ("/daw/track/list", { "flood" + std::to_string (batch) + "." + std::to_string (request) });

        session.sync();
    }

    session.server.readUnreadOutputs();

    const std::string countEnd = " log lines were not echoed here (the log file has them)\n";
    ASSERT_TRUE (session.server.waitForOutput (countEnd, 30s))
        << session.server.getStandardOutput().size() << " bytes on standard output";

    // Idle: the rest of the log follows the count within a few timer ticks (however busy the
    // machine, the wait ends as soon as it is out).
    std::string printed, log;
    const auto deadline = std::chrono::steady_clock::now() + 20s;

    do
    {
        std::this_thread::sleep_for (100ms);
        log = session.server.readLog();
        printed = session.server.getStandardOutput();
    }
    while (! printed.ends_with (log.substr (log.size() - std::min<size_t> (log.size(), 256)))
           && std::chrono::steady_clock::now() < deadline);

    // What filled the pipe before the server started comes first.
    printed.erase (0, printed.find_first_not_of ('#'));
    ASSERT_FALSE (printed.empty());
    EXPECT_EQ (printed.back(), '\n');

    // The lines up to the count are the log's first lines, the count is that of the lines that
    // came next, and what follows the count is the rest of the log.
    const auto countLine = printed.rfind ('\n', printed.find (countEnd)) + 1;
    const auto kept = printed.substr (0, countLine);
    EXPECT_EQ (log.substr (0, kept.size()), kept);

    const auto countText = printed.substr (countLine, printed.find (countEnd) - countLine);
    const auto missedStart = countText.rfind (' ') + 1;
    ASSERT_NE (countText.find (" - Standard output was not read: "), std::string::npos) << countText;
    const auto missed = std::stoul (countText.substr (missedStart));

    auto missedEnd = kept.size();
    for (unsigned long line = 0; line < missed; ++line)
    {
        const auto lineEnd = log.find ('\n', missedEnd);
        ASSERT_NE (lineEnd, std::string::npos) << "the log has fewer lines than the count says";
        missedEnd = lineEnd + 1;
    }

    EXPECT_EQ (log.substr (missedEnd), printed.substr (printed.find (countEnd) + countEnd.size()));
}

// Standard output a terminal: one nobody reads (a terminal window whose program does not read
// what it shows) or one held by flow control (Ctrl-S). Once it holds what it can, a write to it
// waits, and poll is no guide: it reports room while a 4 KiB write still waits. The server
// answers every request all the same and quits cleanly with the shutdown save. A reader that
// reads again while the server runs is told how many lines it missed; one that reads only after
// the quit finds the log's first lines.
struct TerminalCase
{
    const char* name;
    ChildProcess::Output terminal;
    bool readWhileRunning;
};

void PrintTo (const TerminalCase& terminal, std::ostream* stream)
{
    *stream << terminal.name;
}

class ServerStandardOutputTerminal : public ::testing::TestWithParam<TerminalCase> {};

std::string tailOf (const std::string& text)
{
    return text.substr (text.size() - std::min<size_t> (text.size(), 2000));
}

// The server's timer, which writes what its lines' echo holds.
constexpr auto positionTimerInterval = 50ms;

TEST_P (ServerStandardOutputTerminal, AnswersEveryRequestWhileNobodyReadsAndQuitsWithTheSave)
{
    ServerProcessOptions options;
    options.standardOutput = GetParam().terminal;
    ServerSession session (options);
    ASSERT_TRUE (session.start()) << session.lastError;

    // Well over 400 requests, one after the other, and several times what the server keeps for
    // its standard output (a quarter of a megabyte), so that lines are missed. The first ones come
    // now and then, as from someone at work: the lines of each go to the terminal on their own,
    // a few hundred bytes at a time, until one finds less room than it needs.
    for (int sent = 0; sent < 400 || session.server.readLog().size() < 1024 * 1024; ++sent)
    {
        const auto reply = session.client.request ("/daw/track/list", { "flood" + std::to_string (sent) }, 20s);
        ASSERT_TRUE (reply) << sent << " requests answered, then none: a write to the terminal waits";

        if (sent < 100)
            std::this_thread::sleep_for (2 * positionTimerInterval);
    }

    const std::string countEnd = " log lines were not echoed here (the log file has them)";

    if (GetParam().readWhileRunning)
    {
        session.server.readUnreadOutputs();
        ASSERT_TRUE (session.server.waitForOutput (countEnd, 30s))
            << session.server.getStandardOutput().size() << " bytes on the terminal";
    }

    session.server.sendSignal (SIGTERM);
    const auto status = session.server.waitForExit (30s);
    ASSERT_TRUE (status) << "the server did not exit";
    EXPECT_TRUE (status->cleanExit()) << status->describe();

    const auto log = session.server.readLog();
    EXPECT_TRUE (containsInOrder (log, { "Orvanth shutting down", "Shutting down Orvanth", "Edit saved",
                                         "Temporary files cleaned up", "PluginManager: Destroyed" }))
        << tailOf (log);

    if (GetParam().readWhileRunning)
    {
        // Caught up by then: the quit's lines reach the terminal after the count.
        EXPECT_TRUE (containsInOrder (session.server.getStandardOutput(),
                                      { countEnd, "Shutting down Orvanth", "Edit saved", "PluginManager: Destroyed" }))
            << tailOf (session.server.getStandardOutput());
        return;
    }

    // Nothing was read while it ran: what the terminal shows is the beginning of the log, as far
    // as it held.
    session.server.readUnreadOutputs();
    EXPECT_TRUE (session.server.waitForOutput ("Orvanth process started", 30s));
    auto shown = session.server.getStandardOutput();
    std::erase (shown, '\r');
    EXPECT_EQ (log.substr (0, shown.size()), shown);
}

INSTANTIATE_TEST_SUITE_P (Terminals, ServerStandardOutputTerminal,
                          ::testing::Values (TerminalCase { "UnreadThenReadWhileRunning", ChildProcess::Output::unreadTerminal, true },
                                             TerminalCase { "UnreadUntilAfterTheQuit", ChildProcess::Output::unreadTerminal, false },
                                             TerminalCase { "SuspendedThenResumedWhileRunning",
                                                            ChildProcess::Output::suspendedTerminal, true }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

INSTANTIATE_TEST_SUITE_P (Signals, QuitSignal,
                          ::testing::Values (QuitCase { SIGTERM, ChildProcess::Output::captured },
                                             QuitCase { SIGINT, ChildProcess::Output::captured },
                                             QuitCase { SIGTERM, ChildProcess::Output::fullAndUnread },
                                             QuitCase { SIGTERM, ChildProcess::Output::readerClosed },
                                             QuitCase { SIGTERM, ChildProcess::Output::captured, true },
                                             QuitCase { SIGTERM, ChildProcess::Output::fullAndUnread, true }),
                          [] (const auto& testInfo) { return nameOf (testInfo.param); });
} // namespace
} // namespace orvanth::test
