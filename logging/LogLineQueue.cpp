/*
 * Implements the fixed-room line queue. The constructor seeds each slot's sequence with its index;
 * push claims a slot by compare-exchange on the write index, fills it, then publishes it with a
 * release store of index + 1; drainInto passes the published lines to the logger and then reports
 * any drops.
 */
#include "logging/LogLineQueue.h"

#include "logging/DAWLogger.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace
{
// The length of `text` cut to `room` bytes without splitting a UTF-8 character.
size_t fittingLength (std::string_view text, size_t room) noexcept
{
    if (text.size() <= room)
        return text.size();

    auto length = room;

    // Steps back over UTF-8 continuation bytes (10xxxxxx) so the cut lands on a character start;
    // with room 5 and a two-byte character at bytes 4 and 5, the length becomes 4.
    while (length > 0 && (static_cast<unsigned char> (text[length]) & 0xc0) == 0x80)
        --length;

    return length;
}

std::string_view withoutTrailingLineBreaks (std::string_view text) noexcept
{
    while (! text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix (1);

    return text;
}
} // namespace

LogLineQueue::LogLineQueue() noexcept
{
    // Slot i first waits for write index i, so every slot gives turn 0 in the first round.
    for (uint64_t i = 0; i < capacity; ++i)
        slots[i].sequence.store (i, std::memory_order_relaxed);
}

LogLineQueue& LogLineQueue::forLibraries() noexcept
{
    static LogLineQueue queue;
    return queue;
}

bool LogLineQueue::push (std::string_view prefix, std::string_view text) noexcept
{
    auto index = writeIndex.load (std::memory_order_relaxed);
    Slot* slot = nullptr;

    for (;;)
    {
        slot = &slots[index & indexMask];
        const auto sequence = slot->sequence.load (std::memory_order_acquire);
        // Signed difference: 0 means the slot is free for this index, negative means it still
        // holds an unread line, positive means this index was already claimed and filled.
        const auto turn = static_cast<int64_t> (sequence - index);

        if (turn == 0)
        {
            // On failure index is reloaded with the current write index; a spurious failure
            // retries the same index.
            if (writeIndex.compare_exchange_weak (index, index + 1, std::memory_order_relaxed))
                break;
        }
        else if (turn < 0)
        {
            // The slot still holds a line from a whole round ago: the consumer is that far behind.
            dropped.fetch_add (1, std::memory_order_relaxed);
            return false;
        }
        else
        {
            index = writeIndex.load (std::memory_order_relaxed);
        }
    }

    // The slot is filled only after the claim and before the release store, so the consumer never
    // reads a half-written line.
    text = withoutTrailingLineBreaks (text);
    const auto prefixLength = fittingLength (prefix, maxLineBytes);
    // The prefix is kept whole first; a 10-byte prefix leaves 230 bytes for the text.
    const auto textLength = fittingLength (text, maxLineBytes - prefixLength);
    std::memcpy (slot->text.data(), prefix.data(), prefixLength);
    std::memcpy (slot->text.data() + prefixLength, text.data(), textLength);
    slot->length = static_cast<uint32_t> (prefixLength + textLength);
    slot->sequence.store (index + 1, std::memory_order_release);
    return true;
}

uint64_t LogLineQueue::takeDroppedCount() noexcept
{
    return dropped.exchange (0, std::memory_order_relaxed);
}

void LogLineQueue::drainInto (DAWLogger& logger)
{
    drain ([&logger] (std::string_view line) { logger.log (std::string (line)); });

    // Counted after the drain, so the drop line follows the lines that did get through.
    if (const auto lost = takeDroppedCount(); lost > 0)
        logger.log ("Log queue full: " + std::to_string (lost) + " library log lines dropped");
}
