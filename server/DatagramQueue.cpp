/*
 * A mutex-guarded deque between the receiver and message threads: push charges each datagram its
 * size plus bookkeepingBytes and pop refunds the same amount, so bytes always equals the charge of
 * what is held.
 */
#include "server/DatagramQueue.h"

bool DatagramQueue::push (const char* data, size_t size)
{
    const auto cost = size + bookkeepingBytes;
    const std::lock_guard lock (mutex);

    // Example: with maxBytes 1000 and 964 held (900 + 64), a 10-byte datagram costing 74 is
    // dropped.
    if (datagrams.size() >= limits.maxDatagrams || bytes + cost > limits.maxBytes)
    {
        ++dropped;
        return false;
    }

    datagrams.emplace_back (data, data + size);
    bytes += cost;
    return true;
}

bool DatagramQueue::pop (std::vector<char>& datagram)
{
    const std::lock_guard lock (mutex);

    if (datagrams.empty())
        return false;

    datagram = std::move (datagrams.front());
    datagrams.pop_front();
    bytes -= datagram.size() + bookkeepingBytes;
    return true;
}

size_t DatagramQueue::takeDroppedCount()
{
    const std::lock_guard lock (mutex);
    const auto count = dropped;
    dropped = 0;
    return count;
}

size_t DatagramQueue::size() const
{
    const std::lock_guard lock (mutex);
    return datagrams.size();
}
