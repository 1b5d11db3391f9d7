#include "logging/NonBlockingOutput.h"

#include <algorithm>
#include <string>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

NonBlockingOutput::NonBlockingOutput (int descriptorToUse) : descriptor (descriptorToUse)
{
    // Looked at now, not at the first write: a descriptor that is not open now must not be
    // taken for standard output once something else is opened under its number.
    follow();
}

NonBlockingOutput::~NonBlockingOutput()
{
    closeOwnDescription();
}

bool NonBlockingOutput::follow()
{
    // Once not open, the number is not ours any more: whatever is opened under it later (the
    // log file, say) is not standard output.
    if (descriptorClosed)
        return false;

    struct stat info {};

    if (::fstat (descriptor, &info) != 0)
    {
        closeOwnDescription();
        route = Route::readerGone;
        descriptorClosed = true;
        return false;
    }

    const auto type = info.st_mode & S_IFMT;

    if (chosen && info.st_dev == device && info.st_ino == inode && type == fileType)
        return route != Route::readerGone;

    chosen = true;
    device = info.st_dev;
    inode = info.st_ino;
    fileType = type;
    choose (type);
    return route != Route::readerGone;
}

void NonBlockingOutput::choose (mode_t type)
{
    closeOwnDescription();

    if (S_ISREG (type) || S_ISBLK (type))
    {
        route = Route::direct;
        return;
    }

    if (S_ISSOCK (type))
    {
        route = Route::socket;
        return;
    }

    // A new open file description of the same pipe or terminal: its O_NONBLOCK is ours alone.
    // O_NOCTTY: a terminal opened again must not become our controlling terminal.
    const auto path = "/proc/self/fd/" + std::to_string (descriptor);
    const auto own = ::open (path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

    if (own >= 0)
    {
        struct stat info {};

        if (::fstat (own, &info) == 0 && info.st_dev == device && info.st_ino == inode)
        {
            ownDescription = own;
            route = Route::ownDescription;
            return;
        }

        ::close (own);
    }
    // A pseudo-terminal whose other side has closed, a FIFO without a reader.
    else if (errno == EIO || errno == ENXIO)
    {
        route = Route::readerGone;
        return;
    }

    // A pipe that reports room takes up to PIPE_BUF bytes without blocking; a terminal makes no
    // such promise.
    route = S_ISFIFO (type) ? Route::pipeChunks : Route::none;
}

void NonBlockingOutput::closeOwnDescription()
{
    if (ownDescription >= 0)
        ::close (ownDescription);

    ownDescription = -1;
}

NonBlockingOutput::Result NonBlockingOutput::write (std::string_view data)
{
    Result result;

    if (! follow())
    {
        result.readerGone = true;
        return result;
    }

    if (route == Route::none || data.empty())
        return result;

    const auto target = route == Route::ownDescription ? ownDescription : descriptor;

    // No reader left, and none will come: a pipe without a reader reports room as well, and a
    // write to it would only fail (or raise SIGPIPE).
    pollfd ready { target, POLLOUT, 0 };
    int polled = 0;

    do
        polled = ::poll (&ready, 1, 0);
    while (polled < 0 && errno == EINTR);

    if (polled < 0)
    {
        result.failed = true;
        return result;
    }

    if ((ready.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
    {
        result.readerGone = true;
        return result;
    }

    if ((ready.revents & POLLOUT) == 0)
        return result;

    const auto size = route == Route::pipeChunks ? std::min (data.size(), (size_t) PIPE_BUF) : data.size();
    ssize_t written = 0;

    do
        written = route == Route::socket ? ::send (target, data.data(), size, MSG_DONTWAIT | MSG_NOSIGNAL)
                                         : ::write (target, data.data(), size);
    while (written < 0 && errno == EINTR);

    if (written >= 0)
    {
        result.written = (size_t) written;
        return result;
    }

    switch (errno)
    {
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
            break;

        // The reader went between the poll and the write; EIO is a terminal hung up meanwhile.
        case EPIPE:
        case ECONNRESET:
        case ENOTCONN:
            result.readerGone = true;
            break;

        case EIO:
            result.readerGone = route == Route::ownDescription;
            result.failed = ! result.readerGone;
            break;

        default:
            result.failed = true;
            break;
    }

    return result;
}
