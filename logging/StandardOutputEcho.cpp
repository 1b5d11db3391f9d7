#include "logging/StandardOutputEcho.h"

#include <algorithm>

#include <cerrno>
#include <climits>
#include <poll.h>
#include <unistd.h>

StandardOutputEcho::StandardOutputEcho (int descriptorToUse) : descriptor (descriptorToUse)
{
}

StandardOutputEcho& StandardOutputEcho::forStandardOutput()
{
    // Never destroyed: the process-wide logger may still echo while statics are torn down.
    static auto* echo = new StandardOutputEcho (STDOUT_FILENO);
    return *echo;
}

void StandardOutputEcho::write (std::string_view lines, std::string_view timestamp)
{
    std::lock_guard lock (mutex);

    if (readerGone)
        return;

    // Once lines are missed, later ones are too until the count is out: the reader sees the
    // gap where it is.
    if (droppedLines > 0 || pending.size() + lines.size() > maxPendingBytes)
        droppedLines += (uint64_t) std::count (lines.begin(), lines.end(), '\n');
    else
        pending.append (lines);

    writeKept (timestamp);
}

void StandardOutputEcho::writeKept (std::string_view timestamp)
{
    writePending();

    if (readerGone || droppedLines == 0 || ! pending.empty())
        return;

    pending.append (timestamp);
    pending.append (" - Standard output was not read: " + std::to_string (droppedLines)
                    + " log lines were not echoed here (the log file has them)\n");
    droppedLines = 0;
    writePending();
}

void StandardOutputEcho::writePending()
{
    while (! pending.empty())
    {
        // A pipe that reports room takes up to PIPE_BUF bytes without blocking.
        pollfd ready { descriptor, POLLOUT, 0 };

        if (::poll (&ready, 1, 0) != 1)
            return;

        // No reader left, and none will come: a pipe without a reader reports room as well, and
        // a write to it would only fail (or raise SIGPIPE).
        if ((ready.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
        {
            stopForGood();
            return;
        }

        if ((ready.revents & POLLOUT) == 0)
            return;

        const auto written = ::write (descriptor, pending.data(), std::min (pending.size(), (size_t) PIPE_BUF));

        if (written < 0)
        {
            if (errno == EINTR)
                continue;

            // The reader went between the poll and the write.
            if (errno == EPIPE)
            {
                stopForGood();
                return;
            }

            if (errno != EAGAIN)
                pending.clear();

            return;
        }

        pending.erase (0, (size_t) written);
    }
}

void StandardOutputEcho::stopForGood()
{
    readerGone = true;
    droppedLines = 0;
    std::string().swap (pending);
}

size_t StandardOutputEcho::getPendingBytes() const
{
    std::lock_guard lock (mutex);
    return pending.size();
}
