#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

/** The datagrams that the receiver thread has read and the message thread has not yet handled.

    Bounded both in count and in bytes: when the front end sends faster than requests are
    handled, what does not fit is dropped and counted rather than kept without limit.
*/
class DatagramQueue
{
public:
    struct Limits
    {
        size_t maxDatagrams;
        size_t maxBytes;     // each datagram counts its size plus a fixed bookkeeping share
    };

    explicit DatagramQueue (Limits limits) : limits (limits) {}

    // Receiver thread. False when the datagram was dropped because the queue is full.
    bool push (const char* data, size_t size);

    // Message thread. False when the queue is empty.
    bool pop (std::vector<char>& datagram);

    // The number of datagrams dropped since the last call.
    size_t takeDroppedCount();

    size_t size() const;

    // What one datagram counts against maxBytes beyond its own bytes.
    static constexpr size_t bookkeepingBytes = 64;

private:
    const Limits limits;
    mutable std::mutex mutex;
    std::deque<std::vector<char>> datagrams;
    size_t bytes = 0;
    size_t dropped = 0;
};
