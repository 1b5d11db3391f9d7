// A server defers its lines' echo on standard output and writes it in one go now and then. The
// file must not notice: every line is there when log returns. Standard output must get exactly
// the same lines in the same order, only later, and never much later.

#include "tests/logging/LogTestSupport.h"
#include "logging/DAWLogger.h"
#include "logging/StandardOutputEcho.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using orvanth::test::localTime;
using orvanth::test::Pipe;
using orvanth::test::readFile;

namespace
{
class LogEchoDeferred : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/orvanth-log-echo-XXXXXX";
        ASSERT_NE (mkdtemp (pattern), nullptr);
        root = pattern;

        DAWLogger::Options options;
        options.environment = DAWLogger::Environment { std::nullopt, root.string(), "/" };
        options.output = &captured;
        options.clock = [] { return localTime (2026, 1, 2, 3, 4, 5); };
        logger = std::make_unique<DAWLogger> (std::move (options));
        printedBefore = captured.str().size();
    }

    void TearDown() override
    {
        logger.reset();
        std::error_code ignored;
        fs::remove_all (root, ignored);
    }

    std::string file() const     { return readFile (logger->getLogFilePath()); }
    std::string printed() const  { return captured.str().substr (printedBefore); }

    fs::path root;
    std::ostringstream captured;
    std::unique_ptr<DAWLogger> logger;
    size_t printedBefore = 0;
};
} // namespace

TEST_F (LogEchoDeferred, HoldsTheEchoUntilFlushedButNeverTheFile)
{
    logger->setEchoDeferred (true);
    logger->log ("one");
    EXPECT_NE (file().find (" - one\n"), std::string::npos);

    std::thread other ([this] { logger->log ("two, from another thread"); });
    other.join();
    EXPECT_NE (file().find (" - two, from another thread\n"), std::string::npos);
    EXPECT_EQ (printed(), "");

    // Everything, in the file's order.
    logger->flushEcho();
    EXPECT_EQ (captured.str(), file());

    logger->log ("three");
    EXPECT_EQ (printed().find ("three"), std::string::npos);
    logger->setEchoDeferred (false);
    EXPECT_EQ (captured.str(), file());

    // Afterwards lines echo at once.
    logger->log ("four");
    EXPECT_EQ (captured.str(), file());
}

TEST_F (LogEchoDeferred, ALineThatMissesTheFileIsEchoedAtOnceAfterTheHeldOnes)
{
    logger->setEchoDeferred (true);
    logger->log ("held");
    const auto fileBefore = file();
    fs::remove_all (root / "velinde-logs");

    logger->log ("only on standard output");
    EXPECT_EQ (captured.str(), fileBefore + "2026-01-02 03:04:05 - only on standard output\n");
}

TEST_F (LogEchoDeferred, LinesHeldTooLongOrTooManyGoOutAtTheNextLine)
{
    logger->setEchoDeferred (true);

    logger->log ("old line");
    std::this_thread::sleep_for (DAWLogger::maxEchoDelay + std::chrono::milliseconds (20));
    logger->log ("next line");
    EXPECT_EQ (captured.str(), file());

    // No more than the limit and one line is ever held.
    const std::string longMessage (1000, 'x');
    size_t mostHeld = 0;
    bool caughtUp = false;

    for (int i = 0; i < 3 * (int) (DAWLogger::maxHeldEchoBytes / longMessage.size()); ++i)
    {
        logger->log (longMessage);
        const auto held = file().size() - captured.str().size();
        mostHeld = std::max (mostHeld, held);
        caughtUp = caughtUp || held == 0;
    }

    EXPECT_TRUE (caughtUp);
    EXPECT_LE (mostHeld, DAWLogger::maxHeldEchoBytes + longMessage.size() + 32);
    EXPECT_EQ (file().substr (0, captured.str().size()), captured.str());
}

// A reader that stopped reading for a while, then catches up while the server logs nothing new:
// the flushes of the server's timer alone bring it what was kept for it, then how many lines it
// missed, and its output ends with a whole line.
TEST_F (LogEchoDeferred, AReaderThatCatchesUpWhileNothingIsLoggedGetsWhatWasKeptAndTheCountOfTheRest)
{
    Pipe pipe;
    StandardOutputEcho echo (pipe.ends[1]);
    DAWLogger::Options options;
    options.environment = DAWLogger::Environment { std::nullopt, (root / "slow reader").string(), "/" };
    options.echo = &echo;
    options.clock = [] { return localTime (2026, 1, 2, 3, 4, 5); };
    DAWLogger slowReadersLogger (std::move (options));
    slowReadersLogger.setEchoDeferred (true);

    // Far more than the pipe and what the echo keeps together.
    const std::string message (77, 'x');
    while (readFile (slowReadersLogger.getLogFilePath()).size() < 4 * StandardOutputEcho::maxPendingBytes)
        for (int i = 0; i < 100; ++i)
            slowReadersLogger.log (message);

    const std::string countStart = "2026-01-02 03:04:05 - Standard output was not read: ";
    const std::string countEnd = " log lines were not echoed here (the log file has them)\n";
    std::string received;

    for (int tick = 0; tick < 10000 && received.find (countEnd) == std::string::npos; ++tick)
    {
        slowReadersLogger.flushEcho();
        received += pipe.readAvailable();
    }

    const auto count = received.find (countStart);
    ASSERT_NE (count, std::string::npos) << received.size() << " bytes received, ending with "
                                         << received.substr (received.size() > 200 ? received.size() - 200 : 0);

    // The lines up to the count are the file's first lines; the count is that of the rest.
    const auto file = readFile (slowReadersLogger.getLogFilePath());
    const auto kept = received.substr (0, count);
    EXPECT_EQ (file.substr (0, kept.size()), kept);
    EXPECT_TRUE (kept.empty() || kept.back() == '\n');
    const auto missed = std::count (file.begin() + (std::ptrdiff_t) kept.size(), file.end(), '\n');
    EXPECT_EQ (received.substr (count), countStart + std::to_string (missed) + countEnd);
}
