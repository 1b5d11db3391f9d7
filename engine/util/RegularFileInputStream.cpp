/*
 * Streams a held RegularFile by keeping its own position and reading with readAt, clamped to the
 * size seen at open. endReached records when a read or an exhaustion check found nothing left.
 */
#include "engine/util/RegularFileInputStream.h"

namespace engine
{

RegularFileInputStream::RegularFileInputStream (RegularFile opened)
    : file (std::move (opened))
{
}

bool RegularFileInputStream::isExhausted()
{
    const auto exhausted = position >= getTotalLength();
    endReached = endReached || exhausted;
    return exhausted;
}

int RegularFileInputStream::read (void* destination, int maxBytesToRead)
{
    // A negative request counts as 0; with length 100 at position 90, asking 50 gives 10.
    const auto wanted = juce::jmin ((juce::int64) juce::jmax (0, maxBytesToRead), getTotalLength() - position);

    if (wanted <= 0)
    {
        // Asking for zero bytes does not count as reaching the end.
        endReached = endReached || maxBytesToRead > 0;
        return 0;
    }

    const auto count = file.readAt (position, destination, (size_t) wanted);

    // Nothing where the size at the open promised bytes: the file was cut meanwhile.
    if (count <= 0)
    {
        endReached = true;
        return 0;
    }

    position += count;
    return (int) count;
}

bool RegularFileInputStream::setPosition (juce::int64 newPosition)
{
    lastPositionAsked = newPosition;
    // Position is clamped to the length, while lastPositionAsked keeps the value asked.
    position = juce::jlimit<juce::int64> (0, getTotalLength(), newPosition);
    return true;
}

} // namespace engine
