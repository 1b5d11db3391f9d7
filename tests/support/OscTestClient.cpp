/*
 * Talks OSC over UDP on the loopback interface: messages go out to sendPort, and datagrams are
 * read from a socket bound to receivePort. readIntoKept decodes everything received and queues it
 * in kept. The waiting methods search kept first and read more only when nothing there fits, so
 * messages that missed an earlier wait stay queued in order for later ones. A socket that could
 * not be made or bound is left negative, after which sending or reading returns false.
 */
#include "tests/support/OscTestClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace orvanth::test
{
namespace
{
sockaddr_in loopbackAddress (int port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons ((std::uint16_t) port);
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    return address;
}
} // namespace

OscTestClient::OscTestClient (int sendPortToUse, int receivePortToUse)
    : sendPort (sendPortToUse), receivePort (receivePortToUse)
{
    // If socket creation fails this stays negative, and sendRaw returns false.
    sendSocket = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);

    receiveSocket = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (receiveSocket >= 0)
    {
        // Big enough that a burst of notices (a whole project state) is not dropped.
        int bufferSize = 4 * 1024 * 1024;
        ::setsockopt (receiveSocket, SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof (bufferSize));

        auto address = loopbackAddress (receivePort);
        // Bound to the loopback address only, so only senders on this machine reach it.
        if (::bind (receiveSocket, (const sockaddr*) &address, sizeof (address)) != 0)
        {
            ::close (receiveSocket);
            // -1 makes every later read return false at once.
            receiveSocket = -1;
        }
        else
        {
            // Port 0 asks for any free port; report the one we got.
            socklen_t length = sizeof (address);
            if (::getsockname (receiveSocket, (sockaddr*) &address, &length) == 0)
                receivePort = ntohs (address.sin_port);
        }
    }
}

OscTestClient::~OscTestClient()
{
    if (sendSocket >= 0)
        ::close (sendSocket);
    if (receiveSocket >= 0)
        ::close (receiveSocket);
}

bool OscTestClient::send (const OscMessage& message)
{
    return sendRaw (encodeOscMessage (message));
}

bool OscTestClient::send (const std::string& address, std::vector<OscArgument> arguments)
{
    return send (OscMessage (address, std::move (arguments)));
}

bool OscTestClient::sendRaw (const std::vector<std::uint8_t>& datagram)
{
    return sendRaw (datagram.data(), datagram.size());
}

bool OscTestClient::sendRaw (const void* data, size_t size)
{
    if (sendSocket < 0)
        return false;
    auto address = loopbackAddress (sendPort);
    const auto sent = ::sendto (sendSocket, data, size, 0, (const sockaddr*) &address, sizeof (address));
    // A datagram is sent whole or not at all; a short count or -1 counts as failure.
    return sent == (ssize_t) size;
}

// Reads until one datagram decodes into at least one message, appends its messages (several for a
// bundle) and returns true. It returns false on timeout or socket error.
bool OscTestClient::readIntoKept (std::chrono::steady_clock::time_point deadline)
{
    if (receiveSocket < 0)
        return false;

    // 64 KiB holds the largest UDP payload, so no datagram is cut short.
    std::vector<std::uint8_t> buffer (65536);
    for (;;)
    {
        // Rounded up so a remainder under a millisecond still waits instead of spinning with a
        // zero timeout. It is clamped to zero once the deadline has passed, which makes the poll a
        // non-blocking check.
        const auto left = std::chrono::ceil<Milliseconds> (deadline - std::chrono::steady_clock::now());
        pollfd descriptor { receiveSocket, POLLIN, 0 };
        const int ready = ::poll (&descriptor, 1, (int) std::max<long long> (0, left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return false;
        if (ready == 0)
        {
            // poll may return before its timeout, so this waits again for the time remaining.
            if (std::chrono::steady_clock::now() < deadline)
                continue;
            return false;
        }

        const auto received = ::recv (receiveSocket, buffer.data(), buffer.size(), 0);
        if (received < 0)
        {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }

        auto messages = decodeOscPacket (buffer.data(), (size_t) received);
        if (messages.empty())
        {
            // Undecodable datagrams are counted and skipped without ending the wait.
            ++undecodableCount;
            continue;
        }
        for (auto& message : messages)
            kept.push_back (std::move (message));
        return true;
    }
}

std::optional<OscMessage> OscTestClient::receive (Milliseconds timeout)
{
    // Any message matches, so this takes the oldest kept one, or else the next to arrive.
    return waitForMatch ([] (const OscMessage&) { return true; }, timeout);
}

std::vector<OscMessage> OscTestClient::collectFor (Milliseconds window)
{
    const auto deadline = std::chrono::steady_clock::now() + window;
    // Reads until the window ends, whatever arrives; the result also holds messages kept before
    // the call.
    while (std::chrono::steady_clock::now() < deadline)
        readIntoKept (deadline);
    return takeKept();
}

std::vector<OscMessage> OscTestClient::collectUntilQuiet (Milliseconds quiet, Milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;)
    {
        // Each round waits at most quiet from now. With quiet at 100 ms, messages every 50 ms keep
        // it going up to limit, while a 100 ms gap ends it. Undecodable datagrams do not restart
        // the quiet period.
        const auto deadline = std::min (end, std::chrono::steady_clock::now() + quiet);
        if (! readIntoKept (deadline) || std::chrono::steady_clock::now() >= end)
            break;
    }
    return takeKept();
}

std::optional<OscMessage> OscTestClient::waitFor (const std::string& address, Milliseconds timeout)
{
    return waitForMatch ([&] (const OscMessage& m) { return m.address == address; }, timeout);
}

std::optional<OscMessage> OscTestClient::waitForMatch (const std::function<bool (const OscMessage&)>& predicate,
                                                       Milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Kept across rounds so messages already tested are not tested again; new ones are appended
    // after them.
    size_t checked = 0;
    for (;;)
    {
        for (; checked < kept.size(); ++checked)
        {
            if (predicate (kept[checked]))
            {
                auto found = std::move (kept[checked]);
                // Only the match is removed; earlier non-matching messages stay in their order.
                kept.erase (kept.begin() + (std::ptrdiff_t) checked);
                return found;
            }
        }
        if (! readIntoKept (deadline))
            return std::nullopt;
    }
}

std::optional<OscMessage> OscTestClient::request (const std::string& address, std::vector<OscArgument> arguments,
                                                  Milliseconds timeout)
{
    if (! send (address, std::move (arguments)))
        return std::nullopt;
    // The reply is expected on the same address plus "/response": "/x" is answered on
    // "/x/response". A matching reply already kept is taken at once.
    return waitFor (address + "/response", timeout);
}

std::vector<OscMessage> OscTestClient::takeKept()
{
    std::vector<OscMessage> messages (std::make_move_iterator (kept.begin()), std::make_move_iterator (kept.end()));
    kept.clear();
    return messages;
}

void OscTestClient::clear()
{
    // A deadline of now polls without blocking, so this drains only what is already queued in the
    // socket.
    while (readIntoKept (std::chrono::steady_clock::now()))
    {
    }
    // Drained messages and ones kept earlier are discarded together; undecodableCount is left as
    // it is.
    kept.clear();
}
} // namespace orvanth::test
