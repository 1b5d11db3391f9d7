#pragma once

#include <juce_osc/juce_osc.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <vector>

/** Messages that go out one right after the other, as in a burst of notices: each is still one
    datagram of its own, byte for byte what juce::OSCSender would send, in the order added, but
    up to maxMessagesPerSend of them leave with one system call. Sending is the cost of a burst;
    a call per datagram would be most of it.

    A message waits in the batch only while the next ones are built; flush() (or the destructor)
    sends what is left. A message that cannot be sent (too large for a datagram, say) is counted
    as failed and the rest go on.
*/
class OscDatagramBatch
{
public:
    static constexpr size_t maxMessagesPerSend = 64;
    static constexpr size_t maxBytesPerSend = 256 * 1024;

    // Sends through the socket to the host (a numeric IPv4 address) and port.
    OscDatagramBatch (juce::DatagramSocket& socket, const juce::String& host, int port);
    ~OscDatagramBatch();

    void add (const juce::OSCMessage& message);
    // A datagram already encoded (appendOscDatagram); an empty one counts as failed.
    void addDatagram (const std::vector<char>& datagram);
    void flush();

    int getSentCount() const noexcept       { return sent; }
    int getFailedCount() const noexcept     { return failed; }

private:
    void messageEnded();

    int socketHandle = -1;
    sockaddr_in destination {};
    bool hasDestination = false;

    std::vector<char> bytes;
    std::vector<size_t> messageEnds;
    std::vector<iovec> vectors;
    std::vector<mmsghdr> headers;

    int sent = 0;
    int failed = 0;

    JUCE_DECLARE_NON_COPYABLE (OscDatagramBatch)
};
