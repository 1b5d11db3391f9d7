/*
 * Packs encoded OSC datagrams end to end in one byte buffer, with messageEnds marking where each
 * one stops, and sends them with sendmmsg, one header per datagram. add and addDatagram append
 * bytes and then call messageEnded, which flushes once either limit is reached. flush points
 * iovecs into the buffer and sends under the shared OSC send lock until every datagram is either
 * sent or counted as failed. It then empties the buffer.
 */
#include "server/OscDatagramBatch.h"

#include "server/OscDatagramEncoding.h"
#include "server/OscSend.h"

#include <arpa/inet.h>
#include <cerrno>

OscDatagramBatch::OscDatagramBatch (juce::DatagramSocket& socket, const juce::String& host, int port)
    : socketHandle (socket.getRawSocketHandle())
{
    destination.sin_family = AF_INET;
    destination.sin_port = htons ((uint16_t) port);
    // inet_pton accepts only numeric IPv4 text. A host name leaves hasDestination false, and every
    // flush then counts all queued datagrams as failed without sending them.
    hasDestination = ::inet_pton (AF_INET, host.toRawUTF8(), &destination.sin_addr) == 1;

    bytes.reserve (maxBytesPerSend);
    messageEnds.reserve (maxMessagesPerSend);
}

OscDatagramBatch::~OscDatagramBatch()
{
    flush();
}

void OscDatagramBatch::add (const juce::OSCMessage& message)
{
    if (! appendOscDatagram (bytes, message))
    {
        ++failed;
        return;
    }

    messageEnded();
}

void OscDatagramBatch::addDatagram (const std::vector<char>& datagram)
{
    if (datagram.empty())
    {
        ++failed;
        return;
    }

    bytes.insert (bytes.end(), datagram.begin(), datagram.end());
    messageEnded();
}

void OscDatagramBatch::messageEnded()
{
    messageEnds.push_back (bytes.size());

    // The byte limit is checked after appending, so a batch can exceed maxBytesPerSend by one
    // message before it is sent.
    if (messageEnds.size() >= maxMessagesPerSend || bytes.size() >= maxBytesPerSend)
        flush();
}

void OscDatagramBatch::flush()
{
    const auto count = messageEnds.size();

    if (count == 0)
        return;

    if (socketHandle < 0 || ! hasDestination)
    {
        failed += (int) count;
        bytes.clear();
        messageEnds.clear();
        return;
    }

    // The iovecs point into bytes, so they are built here, after the last append, while bytes
    // cannot move until it is cleared.
    vectors.resize (count);
    headers.resize (count);

    // start carries the previous end. With ends 12 and 40, the two iovecs cover bytes 0 to 12 and
    // 12 to 40.
    for (size_t i = 0, start = 0; i < count; start = messageEnds[i], ++i)
    {
        vectors[i] = { bytes.data() + start, messageEnds[i] - start };
        headers[i] = {};
        headers[i].msg_hdr.msg_name = &destination;
        headers[i].msg_hdr.msg_namelen = sizeof (destination);
        headers[i].msg_hdr.msg_iov = &vectors[i];
        headers[i].msg_hdr.msg_iovlen = 1;
    }

    {
        const juce::ScopedLock lock (getOscSendLock());

        for (size_t next = 0; next < count;)
        {
            const auto result = ::sendmmsg (socketHandle, headers.data() + next, (unsigned int) (count - next), 0);

            if (result < 0 && errno == EINTR)
                continue;

            // The message at `next` cannot go (the call sends the ones before a failure and
            // reports the failure itself on the next call): count it and go on after it.
            if (result <= 0)
            {
                ++failed;
                ++next;
                continue;
            }

            sent += result;
            next += (size_t) result;
        }
    }

    bytes.clear();
    messageEnds.clear();
}
