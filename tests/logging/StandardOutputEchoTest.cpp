// The log's echo on standard output never waits for a reader that does not read, whatever standard
// output is: what the reader cannot take is kept up to a limit, the rest is counted, and the
// reader is told what it missed. Nor does it change how others that share standard output see it.

#include "logging/StandardOutputEcho.h"
#include "tests/logging/EchoTarget.h"
#include "tests/logging/LogTestSupport.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>

#include <unistd.h>

using orvanth::test::EchoTarget;
using orvanth::test::Pipe;
using orvanth::test::readFile;
using orvanth::test::waitUntil;
using Kind = EchoTarget::Kind;
using namespace std::chrono_literals;

namespace
{
const std::string line (99, 'x');
// Far more than any reader here and the limit together take.
const size_t manyLines = 3 * StandardOutputEcho::maxPendingBytes / 100;
const std::string countEnd = " log lines were not echoed here (the log file has them)\n";

// Runs `writes`; false when they have not returned after a long while, stuck in a write to a
// reader that does not read. They are then let go (the reader reads) so that the test can end.
bool returnWithoutTheReader (EchoTarget& target, const std::function<void()>& writes)
{
    auto done = std::async (std::launch::async, writes);

    if (done.wait_for (30s) == std::future_status::ready)
        return true;

    target.resume();

    while (done.wait_for (10ms) != std::future_status::ready)
        target.readAvailable();

    return false;
}

std::string nameOf (const ::testing::TestParamInfo<Kind>& info)
{
    return orvanth::test::nameOf (info.param);
}
} // namespace

// A reader that fills up and stops reading: a pipe, a terminal nobody reads, a terminal held by
// flow control (Ctrl-S), the socket of a system journal that lags.
class StandardOutputEchoUnreadReader : public ::testing::TestWithParam<Kind> {};

TEST_P (StandardOutputEchoUnreadReader, StallsNothingAndTheReaderLearnsWhatItMissed)
{
    EchoTarget target (GetParam());
    ASSERT_TRUE (target.isOpen());
    StandardOutputEcho echo (target.writeEnd);
    const auto lines = manyLines;

    ASSERT_TRUE (returnWithoutTheReader (target, [&]
    {
        for (size_t i = 0; i < lines; ++i)
            echo.write (line + "\n", "T");
    })) << "a write waited for the reader";

    // The limit, give or take the part of a line the reader took.
    EXPECT_GT (echo.getPendingBytes(), StandardOutputEcho::maxPendingBytes - 100);
    EXPECT_LE (echo.getPendingBytes(), StandardOutputEcho::maxPendingBytes);

    // The parent, the shell or the terminal that shares our standard output still sees it blocking.
    EXPECT_TRUE (target.writeEndBlocks());

    // The reader comes back: it gets what was kept, then the count, then what follows.
    target.resume();
    std::string received;
    const auto readUntil = [&] (const std::string& end)
    {
        return waitUntil ([&]
        {
            received += target.readAvailable();
            return ! returnWithoutTheReader (target, [&] { echo.write ({}, "T"); }) || received.ends_with (end);
        }, 30s) && received.ends_with (end);
    };

    ASSERT_TRUE (readUntil (countEnd)) << received.substr (received.size() > 300 ? received.size() - 300 : 0);
    echo.write ("after\n", "T");
    ASSERT_TRUE (readUntil ("after\n")) << received.substr (received.size() > 300 ? received.size() - 300 : 0);
    EXPECT_EQ (echo.getPendingBytes(), 0u);

    const auto kept = received.find ("T - Standard output was not read: ");
    ASSERT_NE (kept, std::string::npos);
    EXPECT_EQ (kept % 100, 0u);
    const auto written = kept / 100;
    EXPECT_EQ (received.substr (kept), "T - Standard output was not read: " + std::to_string (lines - written)
                                       + countEnd + "after\n");
    EXPECT_EQ (received.substr (0, kept).find_first_not_of ("x\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P (Kinds, StandardOutputEchoUnreadReader,
                          ::testing::Values (Kind::pipe, Kind::terminal, Kind::suspendedTerminal, Kind::socket),
                          nameOf);

// A file or a device that takes everything: every line, nothing kept, nothing counted. A file is
// written through the description standard output has: what others write there (standard error
// sent to the same file) comes in turn, not over the echo's lines.
class StandardOutputEchoNeverFull : public ::testing::TestWithParam<Kind> {};

TEST_P (StandardOutputEchoNeverFull, TakesEveryLine)
{
    EchoTarget target (GetParam());
    ASSERT_TRUE (target.isOpen());
    StandardOutputEcho echo (target.writeEnd);
    std::string expected = "first\nother\n";

    echo.write ("first\n", "T");
    ASSERT_EQ (::write (target.writeEnd, "other\n", 6), 6);

    for (size_t i = 0; i < manyLines; ++i)
    {
        echo.write (line + "\n", "T");
        expected += line + "\n";
    }

    EXPECT_EQ (echo.getPendingBytes(), 0u);

    if (GetParam() == Kind::file)
    {
        EXPECT_TRUE (readFile (target.path) == expected) << "the file differs from what was written";
    }
}

INSTANTIATE_TEST_SUITE_P (Kinds, StandardOutputEchoNeverFull, ::testing::Values (Kind::file, Kind::nullDevice), nameOf);

// A reader that went away (a front end that quit, a closed terminal, a closed socket), or a
// standard output that was closed: it costs the echo and nothing else. No SIGPIPE (this test
// process does not ignore it), nothing kept for no one, and no echo at all afterwards, even
// should the descriptor's number come to name another pipe.
struct GoneReaderCase
{
    const char* name;
    Kind kind;
    bool fullWhenTheReaderGoes;
    enum class Goes { readerCloses, descriptorCloses, descriptorNeverOpen } goes = Goes::readerCloses;
};

void PrintTo (const GoneReaderCase& goneReader, std::ostream* stream)
{
    *stream << goneReader.name;
}

class StandardOutputEchoGoneReader : public ::testing::TestWithParam<GoneReaderCase> {};

TEST_P (StandardOutputEchoGoneReader, EndsTheEchoForGood)
{
    using Goes = GoneReaderCase::Goes;
    const auto& goneReader = GetParam();
    EchoTarget target (goneReader.kind);
    Pipe later;
    ASSERT_TRUE (target.isOpen());
    const auto number = target.writeEnd;

    // The number comes to name another pipe: before any line, when it was not open at the start
    // (the next file opened takes the lowest free number); else once the reader has gone.
    const auto numberTaken = [&]
    {
        ASSERT_EQ (::dup2 (later.ends[1], number), number);
        target.writeEnd = number;
    };

    if (goneReader.goes == Goes::descriptorNeverOpen)
        target.closeWriteEnd();

    StandardOutputEcho echo (number);

    if (goneReader.goes == Goes::descriptorNeverOpen)
    {
        numberTaken();
    }
    else
    {
        ASSERT_TRUE (returnWithoutTheReader (target, [&]
        {
            if (goneReader.fullWhenTheReaderGoes)
                for (size_t i = 0; i < manyLines && echo.getPendingBytes() == 0; ++i)
                    echo.write (line + "\n", "T");
            else
                echo.write (line + "\n", "T");
        })) << "a write waited for the reader";

        if (goneReader.fullWhenTheReaderGoes)
        {
            ASSERT_GT (echo.getPendingBytes(), 0u);
        }

        if (goneReader.goes == Goes::readerCloses)
            target.closeReader();
        else
            target.closeWriteEnd();
    }

    for (int i = 0; i < 10; ++i)
        echo.write (line + "\n", "T");

    EXPECT_EQ (echo.getPendingBytes(), 0u);

    if (goneReader.goes != Goes::descriptorNeverOpen)
        numberTaken();

    echo.write ("after\n", "T");
    EXPECT_EQ (later.readAvailable(), "");
    EXPECT_EQ (echo.getPendingBytes(), 0u);
}

INSTANTIATE_TEST_SUITE_P (Cases, StandardOutputEchoGoneReader,
                          ::testing::Values (GoneReaderCase { "PipeWithNothingKept", Kind::pipe, false },
                                             GoneReaderCase { "PipeWithLinesKept", Kind::pipe, true },
                                             GoneReaderCase { "TerminalHungUpWithNothingKept", Kind::terminal, false },
                                             GoneReaderCase { "TerminalHungUpWithLinesKept", Kind::terminal, true },
                                             GoneReaderCase { "SocketWithLinesKept", Kind::socket, true },
                                             GoneReaderCase { "DescriptorClosed", Kind::pipe, false,
                                                              GoneReaderCase::Goes::descriptorCloses },
                                             GoneReaderCase { "DescriptorNeverOpen", Kind::pipe, false,
                                                              GoneReaderCase::Goes::descriptorNeverOpen }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });
