// The log's echo on standard output never waits for a reader that does not read: what the pipe
// cannot take is kept up to a limit, the rest is counted, and the reader is told what it missed.

#include "logging/StandardOutputEcho.h"
#include "tests/logging/LogTestSupport.h"

#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

using orvanth::test::Pipe;

TEST (StandardOutputEcho, AReaderThatDoesNotReadStallsNothingAndLearnsWhatItMissed)
{
    Pipe pipe;
    StandardOutputEcho echo (pipe.ends[1]);
    const std::string line (99, 'x');
    const auto lines = 2 * StandardOutputEcho::maxPendingBytes / 100;

    // Far more than the pipe and the limit together; a blocking write would hang here.
    for (size_t i = 0; i < lines; ++i)
        echo.write (line + "\n", "T");

    EXPECT_EQ (echo.getPendingBytes(), StandardOutputEcho::maxPendingBytes / 100 * 100);

    // The reader comes back: it gets what was kept, then the count, then what follows.
    std::string received;
    const auto readUntilNothingIsKept = [&]
    {
        while (echo.getPendingBytes() > 0)
        {
            received += pipe.readAvailable();
            echo.write ({}, "T");
        }

        received += pipe.readAvailable();
    };

    readUntilNothingIsKept();
    echo.write ("after\n", "T");
    readUntilNothingIsKept();

    const auto kept = received.find ("T - Standard output was not read: ");
    ASSERT_NE (kept, std::string::npos) << received.substr (received.size() > 300 ? received.size() - 300 : 0);
    EXPECT_EQ (kept % 100, 0u);
    const auto written = kept / 100;
    EXPECT_EQ (received.substr (kept), "T - Standard output was not read: " + std::to_string (lines - written)
                                       + " log lines were not echoed here (the log file has them)\nafter\n");
    EXPECT_EQ (received.substr (0, kept).find_first_not_of ("x\n"), std::string::npos);
}

// A reader that went away (a front end that quit, a closed terminal) costs the echo and nothing
// else: no SIGPIPE (this test process does not ignore it), nothing kept for no one, and no echo
// at all afterwards, even should the descriptor's number come to name another pipe.
struct GoneReaderCase
{
    const char* name;
    bool pipeFullWhenTheReaderGoes;
};

void PrintTo (const GoneReaderCase& goneReader, std::ostream* stream)
{
    *stream << goneReader.name;
}

class StandardOutputEchoGoneReader : public ::testing::TestWithParam<GoneReaderCase> {};

TEST_P (StandardOutputEchoGoneReader, EndsTheEchoForGood)
{
    Pipe pipe;
    StandardOutputEcho echo (pipe.ends[1]);
    const std::string line (99, 'x');

    if (GetParam().pipeFullWhenTheReaderGoes)
        while (echo.getPendingBytes() == 0)
            echo.write (line + "\n", "T");
    else
        echo.write (line + "\n", "T");

    pipe.closeReadEnd();

    for (int i = 0; i < 10; ++i)
        echo.write (line + "\n", "T");

    EXPECT_EQ (echo.getPendingBytes(), 0u);

    Pipe later;
    ASSERT_EQ (::dup2 (later.ends[1], pipe.ends[1]), pipe.ends[1]);
    echo.write ("after\n", "T");
    EXPECT_EQ (later.readAvailable(), "");
    EXPECT_EQ (echo.getPendingBytes(), 0u);
}

INSTANTIATE_TEST_SUITE_P (Cases, StandardOutputEchoGoneReader,
                          ::testing::Values (GoneReaderCase { "WithNothingKept", false },
                                             GoneReaderCase { "WithLinesKept", true }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });
