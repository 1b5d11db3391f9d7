/*
 * Exercises OscTestClient over loopback UDP. It binds a free port and receive times out cleanly.
 * waitFor sets aside unmatched messages in a kept list, which later receive, collect and takeKept
 * calls return first and in arrival order. request returns the matching "/response" message and
 * keeps anything else. Raw datagrams are sent, and undecodable ones are counted. clear empties
 * both the kept list and the queue. JUCE's OSC receiver and sender must understand this client's
 * messages in both directions. ClientPair wires two clients to each other so that one can play the
 * server.
 */
#include "tests/support/OscTestClient.h"

#include <gtest/gtest.h>
#include <juce_osc/juce_osc.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace orvanth::test;
using namespace std::chrono_literals;

namespace
{
// Two clients on free ports, each sending to the other: `client` plays the test, `peer` the server.
struct ClientPair
{
    // The second constructor argument is the receive port, where 0 takes a free one. The send port
    // 1 is a placeholder until the client's port is known.
    OscTestClient peer { 1, 0 };
    // Declared after peer, so peer has already bound and its receive port can be used as this
    // client's target.
    OscTestClient client { peer.getReceivePort(), 0 };

    // The client's port exists only once it has been constructed, so the peer's send port is
    // corrected afterwards.
    ClientPair() { peer.setSendPort (client.getReceivePort()); }
};

// Collects what a JUCE receiver parses, on the receiver's own thread.
class JuceCollector : public juce::OSCReceiver::Listener<juce::OSCReceiver::RealtimeCallback>
{
public:
    // Runs on the receiver's thread. Pushing and notifying under the mutex wakes waitFor with the
    // new message already visible.
    void oscMessageReceived (const juce::OSCMessage& message) override
    {
        std::lock_guard lock (mutex);
        messages.push_back (message);
        changed.notify_all();
    }

    void formatError()
    {
        std::lock_guard lock (mutex);
        ++formatErrors;
        changed.notify_all();
    }

    // Waits up to 10 s, re-checking the condition under the mutex after each notification, and
    // returns false if it still fails then.
    bool waitFor (const std::function<bool()>& condition)
    {
        std::unique_lock lock (mutex);
        return changed.wait_for (lock, 10s, condition);
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<juce::OSCMessage> messages;
    int formatErrors = 0;
};
} // namespace

TEST (OscTestClient, BindsFreePortAndRefusesATakenOne)
{
    // Receive port 0 lets the system choose a free port.
    OscTestClient first (1, 0);
    ASSERT_TRUE (first.isListening());
    EXPECT_GT (first.getReceivePort(), 0);

    // Binding a port that is already taken fails. The client reports that it is not listening, and
    // receive still just times out empty.
    OscTestClient second (1, first.getReceivePort());
    EXPECT_FALSE (second.isListening());
    EXPECT_FALSE (second.receive (50ms).has_value());
}

TEST (OscTestClient, DefaultsToTheServerPorts)
{
    EXPECT_EQ (OscTestClient::serverPort, 9000);
    EXPECT_EQ (OscTestClient::clientPort, 9001);
}

TEST (OscTestClient, ReceiveTimesOutWithNothingSent)
{
    ClientPair pair;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE (pair.client.receive (200ms).has_value());
    // receive must wait the whole timeout before giving up, not return early.
    EXPECT_GE (std::chrono::steady_clock::now() - start, 200ms);
}

TEST (OscTestClient, WaitForSkipsOthersAndKeepsThemInOrder)
{
    ClientPair pair;
    ASSERT_TRUE (pair.peer.send ("/a", { 1 }));
    ASSERT_TRUE (pair.peer.send ("/b", { 2 }));
    ASSERT_TRUE (pair.peer.send ("/target", { std::string ("hit") }));
    ASSERT_TRUE (pair.peer.send ("/c", { 3 }));

    // waitFor passes over /a and /b and keeps them. The later receive calls must return them
    // first, then /c from the socket.
    auto target = pair.client.waitFor ("/target", 5s);
    ASSERT_TRUE (target.has_value());
    EXPECT_EQ (target->stringAt (0), "hit");

    auto a = pair.client.receive (5s);
    auto b = pair.client.receive (5s);
    auto c = pair.client.receive (5s);
    ASSERT_TRUE (a && b && c);
    EXPECT_EQ (a->address, "/a");
    EXPECT_EQ (b->address, "/b");
    EXPECT_EQ (c->address, "/c");

    // A waitFor that times out returns empty.
    EXPECT_FALSE (pair.client.waitFor ("/never", 100ms).has_value());
}

TEST (OscTestClient, CollectForReturnsKeptThenNewInArrivalOrder)
{
    ClientPair pair;
    pair.peer.send ("/first");
    pair.peer.send ("/wanted");
    ASSERT_TRUE (pair.client.waitFor ("/wanted", 5s).has_value());

    pair.peer.send ("/second");
    pair.peer.send ("/third");
    // /wanted was consumed by waitFor, so the result is the kept /first followed by the two new
    // messages. The call also empties the kept list.
    const auto all = pair.client.collectFor (500ms);
    ASSERT_EQ (all.size(), 3u);
    EXPECT_EQ (all[0].address, "/first");
    EXPECT_EQ (all[1].address, "/second");
    EXPECT_EQ (all[2].address, "/third");
    EXPECT_TRUE (pair.client.takeKept().empty());
}

TEST (OscTestClient, CollectUntilQuietStopsAfterTheBurst)
{
    ClientPair pair;
    for (int i = 0; i < 50; ++i)
        pair.peer.send ("/burst", { i });

    // All 50 messages must come back complete and in send order, which is checked through their
    // int arguments.
    const auto burst = pair.client.collectUntilQuiet (300ms, 10s);
    ASSERT_EQ (burst.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ (burst[(size_t) i].intAt (0), i);
}

TEST (OscTestClient, RequestWaitsForItsResponse)
{
    ClientPair pair;
    // Plays the server: it waits for the request, then sends an unrelated notice before a response
    // that echoes the request's string argument.
    std::thread server ([&] {
        if (auto request = pair.peer.waitFor ("/daw/track/add", 10s))
        {
            pair.peer.send ("/daw/notice", { 0 });
            pair.peer.send ("/daw/track/add/response", { 1, *request->stringAt (0) });
        }
    });

    auto response = pair.client.request ("/daw/track/add", { std::string ("req-1") });
    server.join();
    ASSERT_TRUE (response.has_value());
    EXPECT_EQ (*response, OscMessage ("/daw/track/add/response", { 1, std::string ("req-1") }));
    // The notice arrived before the response, so request kept it instead of dropping it.
    EXPECT_EQ (pair.client.takeKept(), std::vector<OscMessage> { OscMessage ("/daw/notice", { 0 }) });
}

TEST (OscTestClient, RawDatagramsArriveUnchangedAndGarbageIsCounted)
{
    ClientPair pair;
    // Three bytes cannot be an OSC message. The peer delivers nothing and counts one undecodable
    // datagram.
    ASSERT_TRUE (pair.client.sendRaw (std::vector<std::uint8_t> { 1, 2, 3 }));
    EXPECT_FALSE (pair.peer.receive (300ms).has_value());
    EXPECT_EQ (pair.peer.getUndecodableCount(), 1);

    // Bytes sent raw are decoded like any other message when they are valid OSC.
    ASSERT_TRUE (pair.client.sendRaw (encodeOscMessage (OscMessage ("/raw", { 7 }))));
    auto raw = pair.peer.receive (5s);
    ASSERT_TRUE (raw.has_value());
    EXPECT_EQ (*raw, OscMessage ("/raw", { 7 }));
}

TEST (OscTestClient, ClearDropsKeptAndQueued)
{
    ClientPair pair;
    pair.peer.send ("/old");
    pair.peer.send ("/marker");
    ASSERT_TRUE (pair.client.waitFor ("/marker", 5s).has_value());
    pair.peer.send ("/queued");
    ASSERT_TRUE (pair.client.waitFor ("/queued", 5s).has_value()); // now known to be delivered
    pair.peer.send ("/late");
    std::this_thread::sleep_for (100ms); // let it land; clear drains what is already queued
    // At this point /old sits in the kept list and /late in the queue; clear must drop both.
    pair.client.clear();
    EXPECT_FALSE (pair.client.receive (200ms).has_value());
}

// JUCE parses what we send and we parse what JUCE sends, the same as the server does.
TEST (OscTestClientInterop, JuceReceiverParsesOurMessagesAndRejectsGarbage)
{
    // The socket is bound first so its port is known before the receiver takes it over in
    // connectToSocket.
    auto socket = std::make_unique<juce::DatagramSocket> (false);
    ASSERT_TRUE (socket->bindToPort (0, "127.0.0.1"));
    const int port = socket->getBoundPort();

    JuceCollector collector;
    juce::OSCReceiver receiver;
    receiver.addListener (&collector);
    // Counts datagrams that JUCE fails to parse, which lets the garbage case be checked.
    receiver.registerFormatErrorHandler ([&] (const char*, int) { collector.formatError(); });
    ASSERT_TRUE (receiver.connectToSocket (*socket));

    OscTestClient client (port, 0);
    ASSERT_TRUE (client.send ("/daw/x", { 42, 1.5f, std::string ("five"), OscBlob { 1, 2, 3, 4, 5 } }));
    ASSERT_TRUE (collector.waitFor ([&] { return ! collector.messages.empty(); }));

    {
        // messages is written on the receiver's thread, so it is read under the same mutex.
        std::lock_guard lock (collector.mutex);
        const auto& m = collector.messages.front();
        EXPECT_EQ (m.getAddressPattern().toString(), "/daw/x");
        ASSERT_EQ (m.size(), 4);
        EXPECT_EQ (m[0].getInt32(), 42);
        EXPECT_EQ (m[1].getFloat32(), 1.5f);
        EXPECT_EQ (m[2].getString(), "five");
        EXPECT_EQ (m[3].getBlob().getSize(), 5u);
        EXPECT_EQ (((const std::uint8_t*) m[3].getBlob().getData())[4], 5);
    }

    // Five bytes cannot be OSC.
    ASSERT_TRUE (client.sendRaw (std::vector<std::uint8_t> { '/', 'a', 0, 0, 1 }));
    // The five-byte datagram must produce exactly one format error.
    EXPECT_TRUE (collector.waitFor ([&] { return collector.formatErrors == 1; }));

    // The receiver is disconnected before the listener is removed, so no callback reaches the
    // collector as the test ends.
    receiver.disconnect();
    receiver.removeListener (&collector);
}

TEST (OscTestClientInterop, WeParseJuceSenderMessages)
{
    OscTestClient client (1, 0);
    juce::OSCSender sender;
    ASSERT_TRUE (sender.connect ("127.0.0.1", client.getReceivePort()));

    juce::MemoryBlock blob;
    blob.append ("xyz", 3);
    // JUCE builds an int32, a float, a string and a three-byte blob. The test client must decode
    // them into an equal OscMessage.
    ASSERT_TRUE (sender.send (juce::OSCMessage ("/daw/ready", (juce::int32) -7, 0.125f, juce::String ("ok"), blob)));

    auto received = client.waitFor ("/daw/ready", 5s);
    ASSERT_TRUE (received.has_value());
    EXPECT_EQ (*received, OscMessage ("/daw/ready", { -7, 0.125f, std::string ("ok"), OscBlob { 'x', 'y', 'z' } }));
}
