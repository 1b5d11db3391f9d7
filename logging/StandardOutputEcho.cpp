#include "logging/StandardOutputEcho.h"

#include <algorithm>

#include <unistd.h>

StandardOutputEcho::StandardOutputEcho (int descriptor) : output (descriptor)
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
        const auto result = output.write (pending);

        if (result.readerGone)
        {
            stopForGood();
            return;
        }

        pending.erase (0, result.written);

        // What could not be written for another reason would only fail again.
        if (result.failed)
            pending.clear();

        if (result.written == 0)
            return;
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
