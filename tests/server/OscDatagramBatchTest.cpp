// Notices sent in batches must reach the front end exactly as juce::OSCSender sends them: the
// same bytes, one datagram each, in order, none lost, and a message that cannot go must not
// take the others with it. Both are compared here with what juce::OSCSender puts on the wire.

#include "server/OscDatagramBatch.h"
#include "server/OscDatagramEncoding.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <thread>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
using Bytes = std::vector<char>;

// A socket on a free loopback port that collects what arrives.
class Listener
{
public:
    // A UDP socket that asks for an 8 MiB receive buffer, so that a whole batch sent before any
    // read fits. SO_RCVBUFFORCE needs privilege on Linux, so when it fails, SO_RCVBUF is tried
    // instead.
    Listener()
    {
        handle = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int bufferBytes = 8 * 1024 * 1024;
        if (::setsockopt (handle, SOL_SOCKET, SO_RCVBUFFORCE, &bufferBytes, sizeof (bufferBytes)) != 0)
            ::setsockopt (handle, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof (bufferBytes));

        // Port 0 in the zeroed struct lets the system choose a free port, which getsockname then
        // reads back.
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        ::bind (handle, reinterpret_cast<const sockaddr*> (&address), sizeof (address));

        socklen_t length = sizeof (address);
        ::getsockname (handle, reinterpret_cast<sockaddr*> (&address), &length);
        port = ntohs (address.sin_port);
    }

    ~Listener() { ::close (handle); }

    int getPort() const { return port; }

    // Waits up to the timeout for one datagram and returns it trimmed to its size. A timeout or a
    // failed read gives nullopt.
    std::optional<Bytes> receive (std::chrono::milliseconds timeout = std::chrono::milliseconds (2000))
    {
        pollfd descriptor { handle, POLLIN, 0 };

        if (::poll (&descriptor, 1, (int) timeout.count()) <= 0)
            return std::nullopt;

        // 65536 bytes hold any UDP payload, so no datagram is cut short.
        Bytes buffer (65536);
        const auto size = ::recv (handle, buffer.data(), buffer.size(), 0);

        if (size < 0)
            return std::nullopt;

        buffer.resize ((size_t) size);
        return buffer;
    }

private:
    int handle = -1;
    int port = 0;
};

// The byte value changes from each index to the next, so a shifted or dropped byte changes the
// comparison.
juce::MemoryBlock blobOf (size_t size)
{
    juce::MemoryBlock blob (size);
    for (size_t i = 0; i < size; ++i)
        static_cast<char*> (blob.getData())[i] = (char) (i * 37 + 1);
    return blob;
}

struct MessageCase
{
    const char* name;
    std::function<juce::OSCMessage()> make;
};

// Lets gtest print a case by its name instead of the bytes of its function object.
void PrintTo (const MessageCase& c, std::ostream* os) { *os << c.name; }

// Every padding length of addresses, tags, strings and blobs, the edges of the numbers, and the
// shapes the server sends.
std::vector<MessageCase> messageCases()
{
    // An OSC string ends in a zero and is padded to a multiple of four bytes. So "/a" takes 4
    // bytes and "/abc" takes 8, and the address cases step through every remainder.
    return {
        { "NoArguments", [] { return juce::OSCMessage ("/daw/project/state/begin"); } },
        { "AddressOfTwo", [] { return juce::OSCMessage ("/a"); } },
        { "AddressOfThree", [] { return juce::OSCMessage ("/ab"); } },
        { "AddressOfFour", [] { return juce::OSCMessage ("/abc"); } },
        { "AddressOfFive", [] { return juce::OSCMessage ("/abcd"); } },
        { "TagPaddings", [] { return juce::OSCMessage ("/t", 1, 2, 3); } },
        { "FourTags", [] { return juce::OSCMessage ("/t", 1, 2, 3, 4); } },
        { "IntEdges", [] { return juce::OSCMessage ("/i", (juce::int32) 0, (juce::int32) -1,
                                                    std::numeric_limits<juce::int32>::min(),
                                                    std::numeric_limits<juce::int32>::max()); } },
        { "FloatEdges", [] { return juce::OSCMessage ("/f", 0.0f, -0.0f, 0.787f, -1.0e-38f,
                                                      std::numeric_limits<float>::infinity(),
                                                      std::numeric_limits<float>::quiet_NaN(),
                                                      std::numeric_limits<float>::max()); } },
        { "StringPaddings", [] { return juce::OSCMessage ("/s", juce::String(), juce::String ("a"), juce::String ("ab"),
                                                          juce::String ("abc"), juce::String ("abcd"), juce::String ("abcde")); } },
        { "Utf8String", [] { return juce::OSCMessage ("/s", juce::String (juce::CharPointer_UTF8 ("Gr\xc3\xbc\xc3\x9f\x65 \xe2\x99\xab"))); } },
        { "BlobPaddings", []
          {
              juce::OSCMessage message ("/b");
              // Sizes 0 to 5 and 8 cover each remainder modulo four, so every padding length of a
              // blob is checked.
              for (size_t size : { 0, 1, 2, 3, 4, 5, 8 })
                  message.addBlob (blobOf (size));
              return message;
          } },
        { "Colour", []
          {
              juce::OSCMessage message ("/c");
              message.addColour (juce::OSCColour::fromInt32 (0x80ff00c0));
              return message;
          } },
        { "NoteSync", [] { return juce::OSCMessage ("/daw/midi/note/sync", juce::String ("clip-0-0"), juce::String ("note_1700000000000_-123456789"),
                                                    (juce::int32) 60, 1.5f, 0.25f, 0.787f); } },
        { "PluginStateXml", []
          {
              juce::ValueTree state ("PLUGIN");
              state.setProperty ("type", "reverb", nullptr);
              state.setProperty ("frontendId", "fx-1", nullptr);
              return juce::OSCMessage ("/daw/plugin/state", juce::String ("fx-1"), state.createXml()->toString());
          } },
    };
}

class DatagramEncoding : public ::testing::TestWithParam<MessageCase> {};
} // namespace

// Sends the message with juce::OSCSender, encodes it again with appendOscDatagram, and compares
// the two byte for byte.
TEST_P (DatagramEncoding, IsByteForByteWhatJuceSends)
{
    Listener listener;
    juce::OSCSender sender;
    ASSERT_TRUE (sender.connect ("127.0.0.1", listener.getPort()));

    const auto message = GetParam().make();
    ASSERT_TRUE (sender.send (message));
    const auto fromJuce = listener.receive();
    ASSERT_TRUE (fromJuce.has_value());

    // The two bytes already there must stay in front, untouched.
    Bytes ours { 'x', 'y' };   // appends after what is there
    ASSERT_TRUE (appendOscDatagram (ours, message));
    EXPECT_EQ (Bytes (ours.begin() + 2, ours.end()), *fromJuce);
    // Every OSC datagram is a multiple of four bytes long.
    EXPECT_EQ (fromJuce->size() % 4, 0u);
}

INSTANTIATE_TEST_SUITE_P (Messages, DatagramEncoding, ::testing::ValuesIn (messageCases()),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (DatagramBatch, SendsEveryMessageAsItsOwnDatagramInOrderAndSkipsOnlyWhatCannotGo)
{
    Listener listener;
    juce::DatagramSocket socket (true);
    ASSERT_TRUE (socket.bindToPort (0));

    // More than a few batches' worth, of every shape, with one message too large for any
    // datagram in the middle of a batch.
    std::vector<juce::OSCMessage> messages;
    const auto shapes = messageCases();
    // Three full groups of maxMessagesPerSend plus seven more, so the last group is a partial one.
    // The oversized message sits just after the first full group.
    const auto total = 3 * OscDatagramBatch::maxMessagesPerSend + 7;
    const auto tooLargeAt = OscDatagramBatch::maxMessagesPerSend + 5;

    for (size_t i = 0; i < total; ++i)
    {
        if (i == tooLargeAt)
        {
            // 70000 bytes is more than the 65507 bytes an IPv4 UDP datagram can carry, so this
            // message cannot go.
            messages.emplace_back ("/too/large", juce::String::repeatedString ("x", 70000));
            continue;
        }

        auto message = shapes[i % shapes.size()].make();
        // A trailing index makes each datagram unique, so a swap or a duplicate shows in the
        // comparison.
        message.addInt32 ((juce::int32) i);
        messages.push_back (message);
    }

    OscDatagramBatch batch (socket, "127.0.0.1", listener.getPort());

    for (const auto& message : messages)
        batch.add (message);

    // Sends whatever has not gone out yet.
    batch.flush();

    // Only the oversized message fails, and every other one is counted as sent.
    EXPECT_EQ (batch.getSentCount(), (int) total - 1);
    EXPECT_EQ (batch.getFailedCount(), 1);

    for (size_t i = 0; i < total; ++i)
    {
        if (i == tooLargeAt)
            continue;

        Bytes expected;
        // The expected bytes are encoded again for each message, independently of the batch.
        ASSERT_TRUE (appendOscDatagram (expected, messages[i]));
        const auto received = listener.receive();
        ASSERT_TRUE (received.has_value()) << "message " << i << " did not arrive";
        ASSERT_EQ (*received, expected) << "message " << i;
    }

    // After the last expected datagram nothing more arrives: no part of the oversized message and
    // no repeat.
    EXPECT_FALSE (listener.receive (std::chrono::milliseconds (50)).has_value());
}

TEST (DatagramBatch, SendsWhatIsLeftWhenItGoes)
{
    // Messages added but never flushed go out when the batch is destroyed.
    Listener listener;
    juce::DatagramSocket socket (true);
    ASSERT_TRUE (socket.bindToPort (0));

    {
        // There is no flush call; the closing brace ends the batch's life.
        OscDatagramBatch batch (socket, "127.0.0.1", listener.getPort());
        batch.add (juce::OSCMessage ("/daw/project/state/end"));
    }

    const auto received = listener.receive();
    ASSERT_TRUE (received.has_value());
    Bytes expected;
    appendOscDatagram (expected, juce::OSCMessage ("/daw/project/state/end"));
    EXPECT_EQ (*received, expected);
}

// The overload that takes an address and plain values must match what juce::OSCMessage produces.
TEST (DatagramEncodingFromBytes, WritesTextAsJuceDoesAndOtherBytesUnchanged)
{
    // Text that is plain ASCII comes out as juce::OSCSender would send the same message, at
    // every length modulo four.
    for (const std::string path : { "/", "/a", "/ab", "/abc", "/abcd" })
    {
        Bytes ours;
        // An int, then three strings.
        ASSERT_TRUE (appendOscDatagram (ours, "/osc/format/error", { 0, "for path: " + path, "OSC_FORMAT_ERROR", path }));

        juce::OSCMessage message ("/osc/format/error");
        message.addInt32 (0);
        message.addString (juce::String ("for path: ") + path);
        message.addString ("OSC_FORMAT_ERROR");
        message.addString (path);
        Bytes fromJuce;
        ASSERT_TRUE (appendOscDatagram (fromJuce, message));
        EXPECT_EQ (ours, fromJuce) << path;
    }

    // Bytes that are no text keep their number: an overlong form is not shortened on the way.
    Bytes overlong;
    // The address takes four bytes with padding, the type tags four more, then the four string
    // bytes and four zeros that end and pad it.
    ASSERT_TRUE (appendOscDatagram (overlong, "/x", { std::string_view ("/Z\xC0\x9E") }));
    EXPECT_EQ (overlong, (Bytes { '/', 'x', 0, 0, ',', 's', 0, 0, '/', 'Z', '\xC0', '\x9E', 0, 0, 0, 0 }));

    // A zero byte would end a string early: such a message is refused and nothing is written.
    Bytes refused { 'k' };
    // A zero inside a string argument or inside the address refuses the message.
    EXPECT_FALSE (appendOscDatagram (refused, "/x", { 1, std::string_view ("a\0b", 3) }));
    EXPECT_FALSE (appendOscDatagram (refused, std::string_view ("/x\0", 3), {}));
    // The refused calls left the buffer as it was.
    EXPECT_EQ (refused, (Bytes { 'k' }));
}

TEST (DatagramBatch, SendsDatagramsEncodedBeforehand)
{
    // A datagram encoded beforehand goes out unchanged, while an empty one is counted as a
    // failure.
    Listener listener;
    juce::DatagramSocket socket (true);
    ASSERT_TRUE (socket.bindToPort (0));

    Bytes datagram;
    // These string bytes are not text, so they go on the wire as they are.
    ASSERT_TRUE (appendOscDatagram (datagram, "/osc/format/error", { 0, std::string_view ("\xFF\xFE") }));

    OscDatagramBatch batch (socket, "127.0.0.1", listener.getPort());
    batch.addDatagram (datagram);
    batch.addDatagram ({});
    batch.flush();

    EXPECT_EQ (batch.getSentCount(), 1);
    EXPECT_EQ (batch.getFailedCount(), 1);
    // What arrives is the datagram exactly as added.
    EXPECT_EQ (listener.receive(), datagram);
}
