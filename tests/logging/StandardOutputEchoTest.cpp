// The log's echo on standard output never waits for a reader that does not read: what the pipe
// cannot take is kept up to a limit, the rest is counted, and the reader is told what it missed.

#include "logging/StandardOutputEcho.h"

#include <gtest/gtest.h>

#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace
{
struct Pipe
{
    int ends[2] { -1, -1 };

    Pipe()  { EXPECT_EQ (::pipe (ends), 0); }
    ~Pipe() { ::close (ends[0]); ::close (ends[1]); }

    // Everything it holds now, without waiting.
    std::string readAvailable() const
    {
        const auto flags = ::fcntl (ends[0], F_GETFL);
        ::fcntl (ends[0], F_SETFL, flags | O_NONBLOCK);
        std::string text;
        char buffer[4096];

        for (ssize_t got; (got = ::read (ends[0], buffer, sizeof (buffer))) > 0;)
            text.append (buffer, (size_t) got);

        ::fcntl (ends[0], F_SETFL, flags);
        return text;
    }
};
} // namespace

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
