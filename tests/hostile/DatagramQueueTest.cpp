/*
 * Pushes ten equal datagrams into a DatagramQueue under three limits: a count limit, a byte limit,
 * and a limit too small for one datagram. The first datagrams must be kept in order and the rest
 * refused and counted, with room again once the queue is drained.
 */
#include "server/DatagramQueue.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
TEST (DatagramQueue, KeepsOrderAndDropsBeyondEitherBoundCountingTheDrops)
{
    struct Case
    {
        const char* name;
        DatagramQueue::Limits limits;
        size_t datagramSize;
        size_t kept;
    };

    // Each datagram is charged its bytes plus bookkeepingBytes, so the byte limit of the second
    // case holds exactly five.
    const auto perDatagram = 100 + DatagramQueue::bookkeepingBytes;

    for (const auto& c : { Case { "count", { 3, 1 << 20 }, 100, 3 },
                           Case { "bytes", { 1000, 5 * perDatagram }, 100, 5 },
                           Case { "one too big", { 1000, 50 }, 100, 0 } })
    {
        SCOPED_TRACE (c.name);
        DatagramQueue queue (c.limits);

        for (int i = 0; i < 10; ++i)
        {
            const std::string datagram (c.datagramSize, (char) ('a' + i));
            EXPECT_EQ (queue.push (datagram.data(), datagram.size()), (size_t) i < c.kept);
        }

        EXPECT_EQ (queue.size(), c.kept);
        // The drop count is handed over once and then reset.
        EXPECT_EQ (queue.takeDroppedCount(), 10 - c.kept);
        EXPECT_EQ (queue.takeDroppedCount(), 0u);

        std::vector<char> out;

        for (size_t i = 0; i < c.kept; ++i)
        {
            ASSERT_TRUE (queue.pop (out));
            EXPECT_EQ (out, std::vector<char> (c.datagramSize, (char) ('a' + i)));
        }

        EXPECT_FALSE (queue.pop (out));

        // Room again once emptied: the bounds hold what is queued, not what ever was.
        const std::string again (c.datagramSize, 'z');
        EXPECT_EQ (queue.push (again.data(), again.size()), c.kept > 0);
    }
}
} // namespace
