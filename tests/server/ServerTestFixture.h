#pragma once

// Protocol tests against the real server binary: one running server shared by the tests of a
// suite, and a way to see everything one request produced on the wire and in the log.
//
// Typical use (register the test executable with orvanth_add_test (… PROTOCOL SHARED_PROCESS) so
// that the tests of a suite really share one process):
//
//     class TrackRequests : public orvanth::test::ServerSuite {};
//
//     TEST_F (TrackRequests, AddAnswersWithTheId)
//     {
//         auto result = exchange ("/daw/track/add", { std::string ("req"), std::string ("t1") });
//         ASSERT_TRUE (result.reply);
//         EXPECT_EQ (result.reply->arguments, (Args { 1, std::string ("t1"), std::string ("req") }));
//         EXPECT_TRUE (result.finished ("/daw/track/add"));
//     }
//
// Each test starts with a fresh edit ("/daw/init"), an empty message queue and a new log mark.

#include "tests/support/OscTestClient.h"
#include "tests/support/ServerProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanth::test
{
using Args = std::vector<OscArgument>;

// The log without the "YYYY-MM-DD HH:MM:SS - " that begins each line, so that tests can match
// several lines at once.
inline std::string withoutTimestamps (const std::string& log)
{
    static constexpr size_t prefixLength = 22;
    std::string result;
    result.reserve (log.size());
    size_t lineStart = 0;

    while (lineStart < log.size())
    {
        auto lineEnd = log.find ('\n', lineStart);
        lineEnd = lineEnd == std::string::npos ? log.size() : lineEnd + 1;

        const auto hasPrefix = lineEnd - lineStart >= prefixLength
                            && log[lineStart + 4] == '-' && log[lineStart + 10] == ' ' && log[lineStart + 13] == ':'
                            && log.compare (lineStart + 19, 3, " - ") == 0;

        result.append (log, hasPrefix ? lineStart + prefixLength : lineStart, lineEnd - (hasPrefix ? lineStart + prefixLength : lineStart));
        lineStart = lineEnd;
    }

    return result;
}

// Whether the texts appear in the log in this order (each after the end of the one before).
inline bool containsInOrder (const std::string& log, const std::vector<std::string>& texts)
{
    size_t from = 0;

    for (const auto& text : texts)
    {
        const auto found = log.find (text, from);

        if (found == std::string::npos)
            return false;

        from = found + text.size();
    }

    return true;
}

// Everything one request produced.
struct Exchange
{
    // Every message that arrived while the request was handled, in arrival order (the reply,
    // follow-up messages, and any notice of the position timer that happened to go out).
    std::vector<OscMessage> messages;
    // The first message on the reply address, if any.
    std::optional<OscMessage> reply;
    // The log from the request's arrival line up to (not including) the next request's, without
    // the timestamps.
    std::string log;

    std::vector<OscMessage> messagesOn (const std::string& address) const
    {
        std::vector<OscMessage> found;

        for (const auto& message : messages)
            if (message.address == address)
                found.push_back (message);

        return found;
    }

    // The messages without the position timer's notices, which may go out at any moment.
    std::vector<OscMessage> withoutTimerNotices() const
    {
        std::vector<OscMessage> found;

        for (const auto& message : messages)
            if (message.address != "/daw/position/update" && message.address != "/daw/bpm/update")
                found.push_back (message);

        return found;
    }

    bool logged (const std::string& text) const      { return log.find (text) != std::string::npos; }

    // Whether the dispatcher wrote its closing line for this request.
    bool finished (const std::string& address) const { return logged ("Finished processing OSC message: " + address + "\n"); }

    // Position of a text in the log (npos when absent), to check the order of lines.
    size_t positionInLog (const std::string& text) const { return log.find (text); }
};

// A server process and a client talking to it.
class ServerSession
{
public:
    using Milliseconds = std::chrono::milliseconds;

    explicit ServerSession (ServerProcessOptions options = {}) : server (std::move (options)) {}

    ~ServerSession()
    {
        if (started)
            server.stop();
    }

    // Starts the server and waits for "/daw/ready"; every message up to it is kept in
    // startupMessages. False (with the reason in lastError) when it does not come up.
    bool start (Milliseconds timeout = Milliseconds (60000))
    {
        if (! client.isListening())
        {
            lastError = "the test client could not listen on port 9001";
            return false;
        }

        if (! server.start())
        {
            lastError = server.getLastError();
            return false;
        }

        started = true;
        const auto deadline = std::chrono::steady_clock::now() + timeout;

        while (std::chrono::steady_clock::now() < deadline)
        {
            auto message = client.receive (Milliseconds (200));

            if (! message)
            {
                if (! server.isRunning())
                    break;

                continue;
            }

            startupMessages.push_back (*message);

            if (message->address == "/daw/ready")
                return true;
        }

        lastError = "no /daw/ready; output:\n" + server.getStandardOutput() + server.getStandardError();
        return false;
    }

    // Sends a request and gathers what it produced. The reply address defaults to the request
    // address followed by "/response".
    Exchange exchange (const std::string& address, Args arguments = {}, std::string replyAddress = {})
    {
        const auto mark = server.readLog().size();
        client.send (address, std::move (arguments));
        return finishExchange (mark, replyAddress.empty() ? address + "/response" : replyAddress);
    }

    // Sends a raw datagram and gathers what it produced.
    Exchange exchangeRaw (const std::vector<std::uint8_t>& datagram, const std::string& replyAddress = {})
    {
        const auto mark = server.readLog().size();
        client.sendRaw (datagram);
        return finishExchange (mark, replyAddress);
    }

    // Waits until everything sent so far has been handled; returns the messages that arrived
    // meanwhile.
    std::vector<OscMessage> sync()
    {
        const auto barrier = nextBarrierAddress();
        client.send (barrier);
        client.waitFor (barrier + "/error", Milliseconds (20000));
        return client.takeKept();
    }

    // The log written since `mark` (a size of the log taken earlier).
    std::string logSince (size_t mark) const
    {
        const auto text = server.readLog();
        return mark < text.size() ? text.substr (mark) : std::string();
    }

    ServerProcess server;
    OscTestClient client;
    std::vector<OscMessage> startupMessages;
    std::string lastError;

private:
    bool started = false;
    int barrierCount = 0;

    std::string nextBarrierAddress()
    {
        return "/test/barrier" + std::to_string (++barrierCount);
    }

    // Requests are handled one at a time in arrival order: once an unknown "barrier" address
    // has been answered, everything before it is done, its messages have arrived and its log
    // lines are in the file.
    Exchange finishExchange (size_t logMark, const std::string& replyAddress)
    {
        const auto barrier = nextBarrierAddress();
        client.send (barrier);

        Exchange result;

        for (;;)
        {
            auto message = client.receive (Milliseconds (20000));

            if (! message || message->address == barrier + "/error")
                break;

            result.messages.push_back (*message);
        }

        for (const auto& message : result.messages)
        {
            if (! replyAddress.empty() && message.address == replyAddress)
            {
                result.reply = message;
                break;
            }
        }

        result.log = withoutTimestamps (logSince (logMark));
        const auto barrierArrival = result.log.find ("Received OSC message - Pattern: '" + barrier + "'");

        if (barrierArrival != std::string::npos)
            result.log.resize (barrierArrival);

        return result;
    }
};

// One server for all tests of a suite; a fresh edit and a clean slate before each test.
class ServerSuite : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        startError().clear();
        session() = std::make_unique<ServerSession>();

        if (! session()->start())
            startError() = session()->lastError;
    }

    static void TearDownTestSuite()
    {
        session().reset();
    }

    void SetUp() override
    {
        ASSERT_TRUE (startError().empty()) << startError();
        ASSERT_TRUE (server().server.isRunning()) << "the server has stopped";

        const auto init = server().exchange ("/daw/init");
        ASSERT_TRUE (init.reply) << "no answer to /daw/init";
        server().client.clear();
    }

    static ServerSession& server()            { return *session(); }

    Exchange exchange (const std::string& address, Args arguments = {}, std::string replyAddress = {})
    {
        return server().exchange (address, std::move (arguments), std::move (replyAddress));
    }

private:
    static std::unique_ptr<ServerSession>& session()
    {
        static std::unique_ptr<ServerSession> instance;
        return instance;
    }

    static std::string& startError()
    {
        static std::string error;
        return error;
    }
};
} // namespace orvanth::test
