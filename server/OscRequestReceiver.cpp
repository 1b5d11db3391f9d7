#include "server/OscRequestReceiver.h"

#include "server/OscDatagramParser.h"

#include <cerrno>
#include <sys/socket.h>

namespace
{
    // The largest UDP payload over IPv4 is 65,507 bytes.
    constexpr size_t readBufferBytes = 65536;
    constexpr int pollMilliseconds = 100;
    constexpr int stopTimeoutMilliseconds = 5000;

    // The message thread hands datagrams on in turns, so that timers and other events are not
    // held up by a long queue.
    constexpr int maxDatagramsPerTurn = 256;
    constexpr double maxMillisecondsPerTurn = 20.0;

    void raiseReceiveBuffer (int handle)
    {
        const int wanted = OscRequestReceiver::wantedReceiveBufferBytes;

        // Beyond the system's usual ceiling where the process may; otherwise up to that ceiling.
        if (::setsockopt (handle, SOL_SOCKET, SO_RCVBUFFORCE, &wanted, sizeof (wanted)) != 0)
            ::setsockopt (handle, SOL_SOCKET, SO_RCVBUF, &wanted, sizeof (wanted));
    }
}

OscRequestReceiver::OscRequestReceiver (Handlers h, DatagramQueue::Limits queueLimits)
    : juce::Thread ("JUCE OSC server"),
      handlers (std::move (h)),
      queue (queueLimits)
{
}

OscRequestReceiver::~OscRequestReceiver()
{
    disconnect();
}

bool OscRequestReceiver::connect (int port, const juce::String& address)
{
    disconnect();

    // Another process binding the same port could silently take the requests: not reusable.
    auto newSocket = std::make_unique<juce::DatagramSocket> (false);
    const int reuse = 0;
    ::setsockopt (newSocket->getRawSocketHandle(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof (reuse));
    raiseReceiveBuffer (newSocket->getRawSocketHandle());

    if (! newSocket->bindToPort (port, address))
        return false;

    socket = std::move (newSocket);
    startThread();
    return true;
}

void OscRequestReceiver::disconnect()
{
    if (socket != nullptr)
    {
        stopThread (stopTimeoutMilliseconds);
        socket.reset();
    }

    cancelPendingUpdate();
}

int OscRequestReceiver::getReceiveBufferSize() const
{
    if (socket == nullptr)
        return 0;

    int size = 0;
    socklen_t length = sizeof (size);
    ::getsockopt (socket->getRawSocketHandle(), SOL_SOCKET, SO_RCVBUF, &size, &length);
    return size;
}

void OscRequestReceiver::run()
{
    std::vector<char> buffer (readBufferBytes);
    const auto handle = socket->getRawSocketHandle();

    while (! threadShouldExit())
    {
        const auto ready = socket->waitUntilReady (true, pollMilliseconds);

        if (ready < 0)
            return;

        // Everything that is waiting, then back to the poll.
        while (ready > 0 && ! threadShouldExit())
        {
            const auto received = ::recv (handle, buffer.data(), buffer.size(), MSG_DONTWAIT);

            if (received < 0)
            {
                if (errno == EINTR)
                    continue;

                break;
            }

            queue.push (buffer.data(), (size_t) received);
            triggerAsyncUpdate();
        }
    }
}

void OscRequestReceiver::handleAsyncUpdate()
{
    const auto turnEnd = juce::Time::getMillisecondCounterHiRes() + maxMillisecondsPerTurn;
    std::vector<char> datagram;

    for (int handled = 0; handled < maxDatagramsPerTurn && queue.pop (datagram); ++handled)
    {
        handleDatagram (datagram);

        if (juce::Time::getMillisecondCounterHiRes() > turnEnd)
            break;
    }

    if (queue.size() > 0)
    {
        triggerAsyncUpdate();
        return;
    }

    // The queue has run dry: whatever was dropped belongs to the burst that just ended.
    if (const auto dropped = queue.takeDroppedCount(); dropped > 0 && handlers.dropped)
        handlers.dropped (dropped);
}

void OscRequestReceiver::handleDatagram (const std::vector<char>& datagram)
{
    // A handler that throws must not take the message loop down with it.
    try
    {
        const auto parsed = parseOscDatagram (datagram.data(), datagram.size());

        switch (parsed.kind)
        {
            case OscDatagram::Kind::message:
                if (handlers.message)
                    handlers.message (*parsed.message);
                break;

            case OscDatagram::Kind::bundle:
                break;

            case OscDatagram::Kind::malformed:
                if (handlers.malformed)
                    handlers.malformed (datagram.data(), (int) datagram.size());
                break;
        }
    }
    catch (...)
    {
    }
}
