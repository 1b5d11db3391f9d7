// Lines queued by threads that must not wait, written to the log by the message thread. The queue
// never grows: what does not fit is counted, and the count reaches the log. No line may arrive
// torn, mixed with another, or twice, however many threads add lines at once.

#include "tests/logging/LogTestSupport.h"
#include "logging/DAWLogger.h"
#include "logging/LogLineQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <stdlib.h>

namespace
{
std::vector<std::string> drainAll (LogLineQueue& queue)
{
    std::vector<std::string> lines;
    while (queue.drain ([&lines] (std::string_view line) { lines.emplace_back (line); }) > 0)
        ;
    return lines;
}
} // namespace

TEST (LogLineQueue, AFullQueueCountsWhatItDropsAndTheLogSaysHowMany)
{
    auto queue = std::make_unique<LogLineQueue>();
    const auto extra = 5;

    for (size_t i = 0; i < LogLineQueue::capacity + extra; ++i)
        EXPECT_EQ (queue->push ("lib: ", "line " + std::to_string (i)), i < LogLineQueue::capacity) << i;

    // A long line is cut to its slot, not in the middle of a character; a line break at the end goes.
    char folder[] = "/tmp/orvanth-log-queue-XXXXXX";
    ASSERT_NE (mkdtemp (folder), nullptr);
    std::ostringstream printed;
    DAWLogger::Options options;
    options.environment = DAWLogger::Environment { std::nullopt, std::string (folder), "/" };
    options.output = &printed;
    DAWLogger logger (std::move (options));
    const auto before = orvanth::test::readFile (logger.getLogFilePath()).size();

    queue->drainInto (logger);
    const std::string accented = "\xc3\xa9";   // two bytes
    EXPECT_TRUE (queue->push ("lib: ", std::string (LogLineQueue::maxLineBytes - 6, 'x') + accented + "\n"));
    EXPECT_TRUE (queue->push ("lib: ", "after the drain\n"));
    queue->drainInto (logger);

    const auto log = orvanth::test::readFile (logger.getLogFilePath()).substr (before);
    std::istringstream lines (log);
    std::string line;
    std::vector<std::string> messages;

    while (std::getline (lines, line))
        messages.push_back (line.substr (line.find (" - ") + 3));

    ASSERT_EQ (messages.size(), LogLineQueue::capacity + 3);
    EXPECT_EQ (messages.front(), "lib: line 0");
    EXPECT_EQ (messages[LogLineQueue::capacity - 1], "lib: line " + std::to_string (LogLineQueue::capacity - 1));
    EXPECT_EQ (messages[LogLineQueue::capacity], "Log queue full: 5 library log lines dropped");
    EXPECT_EQ (messages[LogLineQueue::capacity + 1], "lib: " + std::string (LogLineQueue::maxLineBytes - 6, 'x'));
    EXPECT_EQ (messages.back(), "lib: after the drain");
    EXPECT_EQ (queue->takeDroppedCount(), 0u);

    std::filesystem::remove_all (folder);
}

TEST (LogLineQueue, ManyThreadsAtOnceLoseNoLineUncountedAndTearNone)
{
    constexpr int producers = 4;
    constexpr int linesEach = 20000;
    auto queue = std::make_unique<LogLineQueue>();
    std::atomic<int> running { producers };
    std::vector<std::string> received;

    std::vector<std::thread> threads;
    for (int t = 0; t < producers; ++t)
    {
        threads.emplace_back ([&, t]
        {
            // Each line repeats its thread's letter, so a torn or mixed line shows.
            const std::string body (40 + 10 * t, (char) ('a' + t));

            for (int i = 0; i < linesEach; ++i)
                queue->push (std::to_string (t) + " " + std::to_string (i) + " ", body);

            --running;
        });
    }

    while (running > 0)
        queue->drain ([&received] (std::string_view line) { received.emplace_back (line); });

    for (auto& thread : threads)
        thread.join();

    for (auto& line : drainAll (*queue))
        received.push_back (std::move (line));

    std::vector<int> next (producers, 0);
    size_t delivered = 0;

    for (const auto& line : received)
    {
        std::istringstream fields (line);
        int t = -1, i = -1;
        std::string body;
        fields >> t >> i >> body;
        ASSERT_TRUE (t >= 0 && t < producers) << line;
        EXPECT_EQ (body, std::string (40 + 10 * t, (char) ('a' + t))) << line;
        // A thread's lines arrive in its order, each once.
        EXPECT_GE (i, next[(size_t) t]) << line;
        next[(size_t) t] = i + 1;
        ++delivered;
    }

    EXPECT_EQ (delivered + queue->takeDroppedCount(), (size_t) (producers * linesEach));
}
