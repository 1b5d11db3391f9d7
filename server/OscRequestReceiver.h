#pragma once

#include <juce_events/juce_events.h>
#include <juce_osc/juce_osc.h>

#include <functional>
#include <memory>

#include "server/DatagramQueue.h"

/** Receives the requests on the request port.

    Its own thread only reads datagrams and queues them: nothing that may block or take long
    (no parsing, no logging, no file I/O) happens there, so bursts are not lost for want of a
    reader. The socket's receive buffer is raised as far as the system allows. The queue is
    bounded; what does not fit is dropped and reported once per burst.

    On the message thread each datagram is read by parseOscDatagram (never by JUCE's own OSC
    reader) and handed on: messages to `message`, unreadable datagrams to `malformed`; bundles
    are ignored.
*/
class OscRequestReceiver  : private juce::Thread,
                            private juce::AsyncUpdater
{
public:
    struct Handlers
    {
        std::function<void (const juce::OSCMessage&)> message;
        std::function<void (const char* data, int size)> malformed;
        // Called on the message thread once a burst is over, with the number of datagrams dropped.
        std::function<void (size_t dropped)> dropped;
    };

    static constexpr DatagramQueue::Limits defaultQueueLimits { 262144, 64 * 1024 * 1024 };

    explicit OscRequestReceiver (Handlers handlers, DatagramQueue::Limits queueLimits = defaultQueueLimits);
    ~OscRequestReceiver() override;

    // Binds the port on the address (not shared with any other socket) and starts reading.
    bool connect (int port, const juce::String& address);
    void disconnect();

    // The socket's receive buffer in bytes as the system reports it (0 when not connected).
    int getReceiveBufferSize() const;

    // The receive buffer asked for; the system may grant less.
    static constexpr int wantedReceiveBufferBytes = 16 * 1024 * 1024;

private:
    void run() override;
    void handleAsyncUpdate() override;
    void handleDatagram (const std::vector<char>& datagram);

    Handlers handlers;
    DatagramQueue queue;
    std::unique_ptr<juce::DatagramSocket> socket;

    JUCE_DECLARE_NON_COPYABLE (OscRequestReceiver)
};
