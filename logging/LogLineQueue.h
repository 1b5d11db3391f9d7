#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

class DAWLogger;

/** Log lines from threads that must never wait: the audio thread, render workers, and the
    libraries they call into. Any thread adds a line without blocking, locking or allocating; the
    message thread takes the lines out and writes them to the log. The room is fixed: when it is
    full, further lines are counted and dropped, and the count is logged with the next drain.

    Many producers, one consumer. Each slot carries a sequence number that says whose turn it is:
    a producer claims a slot by advancing the write index, fills it and then publishes it; the
    consumer takes slots in order and stops at the first one not yet published.
*/
class LogLineQueue
{
public:
    static constexpr size_t capacity = 256;       // a power of two
    static constexpr size_t maxLineBytes = 240;   // longer lines are cut

    LogLineQueue() noexcept;

    /** The queue into which the libraries' log output goes, for the whole process. */
    static LogLineQueue& forLibraries() noexcept;

    //==============================================================================
    // Any thread. Never blocks, locks or allocates.

    /** Adds one line, `prefix` followed by `text`; false when it was dropped because the queue
        was full.
    */
    bool push (std::string_view prefix, std::string_view text) noexcept;

    //==============================================================================
    // The one consumer (the message thread).

    /** Hands the lines published so far, oldest first, to `receiver`, at most one queue's
        worth (so that producers that never stop cannot keep the caller here); returns how many.
    */
    template <typename Receiver>
    size_t drain (Receiver&& receiver)
    {
        size_t count = 0;

        while (count < capacity)
        {
            auto& slot = slots[readIndex & indexMask];

            if (slot.sequence.load (std::memory_order_acquire) != readIndex + 1)
                break;

            receiver (std::string_view (slot.text.data(), slot.length));
            slot.sequence.store (readIndex + capacity, std::memory_order_release);
            ++readIndex;
            ++count;
        }

        return count;
    }

    /** The number of lines dropped since the last call. */
    uint64_t takeDroppedCount() noexcept;

    /** Writes the queued lines to `logger`, then, when lines were dropped, one line that says
        how many.
    */
    void drainInto (DAWLogger& logger);

private:
    static constexpr uint64_t indexMask = capacity - 1;
    static_assert ((capacity & indexMask) == 0, "capacity must be a power of two");

    struct Slot
    {
        // `index` while the slot waits for the line of write index `index`; index + 1 once
        // that line is in it, until the consumer frees the slot for index + capacity.
        std::atomic<uint64_t> sequence { 0 };
        uint32_t length = 0;
        std::array<char, maxLineBytes> text {};
    };

    std::array<Slot, capacity> slots;
    alignas (64) std::atomic<uint64_t> writeIndex { 0 };
    alignas (64) uint64_t readIndex = 0;
    std::atomic<uint64_t> dropped { 0 };
};
