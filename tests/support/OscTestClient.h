#pragma once

#include "tests/support/OscMessage.h"

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvanth::test
{
// The front end's side of the protocol for tests: sends requests to 127.0.0.1:<sendPort> and
// listens on 127.0.0.1:<receivePort>. Messages that arrive while waiting for another address are
// kept, in arrival order, for later calls.
class OscTestClient
{
public:
    static constexpr int serverPort = 9000;
    static constexpr int clientPort = 9001;
    using Milliseconds = std::chrono::milliseconds;

    explicit OscTestClient (int sendPort = serverPort, int receivePort = clientPort);
    ~OscTestClient();

    OscTestClient (const OscTestClient&) = delete;
    OscTestClient& operator= (const OscTestClient&) = delete;

    // A receive port of 0 binds any free port (see getReceivePort); for testing tools on
    // ports that do not collide with a running server.
    // False when the receive port could not be bound (another listener holds it).
    bool isListening() const { return receiveSocket >= 0; }
    int getSendPort() const { return sendPort; }
    int getReceivePort() const { return receivePort; }
    void setSendPort (int port) { sendPort = port; }

    bool send (const OscMessage& message);
    bool send (const std::string& address, std::vector<OscArgument> arguments = {});
    bool sendRaw (const std::vector<std::uint8_t>& datagram);
    bool sendRaw (const void* data, size_t size);

    // The next message (kept ones first), or nullopt when none arrives in time.
    std::optional<OscMessage> receive (Milliseconds timeout);

    // Every message that arrives within the window (kept ones first); waits the whole window.
    std::vector<OscMessage> collectFor (Milliseconds window);

    // Waits until the socket has been quiet for `quiet`, at most `limit` in all.
    std::vector<OscMessage> collectUntilQuiet (Milliseconds quiet, Milliseconds limit);

    // The first message on `address`; others that arrive meanwhile are kept.
    std::optional<OscMessage> waitFor (const std::string& address, Milliseconds timeout);

    // The first message that satisfies `predicate`; others are kept.
    std::optional<OscMessage> waitForMatch (const std::function<bool (const OscMessage&)>& predicate,
                                            Milliseconds timeout);

    // Sends the request and waits for "<address>/response".
    std::optional<OscMessage> request (const std::string& address, std::vector<OscArgument> arguments,
                                       Milliseconds timeout = Milliseconds (10000));

    // The kept messages, handed over and forgotten.
    std::vector<OscMessage> takeKept();

    // Forgets kept messages and drains whatever is queued on the socket.
    void clear();

    // Datagrams that arrived but were not valid OSC.
    int getUndecodableCount() const { return undecodableCount; }

private:
    // Reads datagrams until one decodes or the deadline passes; appends to `kept`.
    bool readIntoKept (std::chrono::steady_clock::time_point deadline);

    int sendPort;
    int receivePort;
    int sendSocket = -1;
    int receiveSocket = -1;
    int undecodableCount = 0;
    std::deque<OscMessage> kept;
};
} // namespace orvanth::test
