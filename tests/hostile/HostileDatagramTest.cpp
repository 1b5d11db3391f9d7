// Datagrams that any local process can send to the request port: bytes that are not ASCII in
// addresses, bundles nested without end, strings that are not UTF-8, bursts faster than requests
// are handled. None may stop the server or leave it deaf; each unreadable one gets the
// malformed-packet notice.

#include "tests/hostile/HostileBytes.h"
#include "tests/server/ServerTestFixture.h"
#include "tests/support/CountOccurrences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>

namespace orvanth::test
{
namespace
{
using namespace std::chrono_literals;

class HostileDatagrams : public ServerSuite
{
protected:
    // Sends the datagrams, waits until the server has handled them, and returns the paths of the
    // malformed-packet notices that came back, counted.
    // Every notice must itself be well-formed OSC, whatever bytes its path repeats.
    std::map<std::string, int> noticesFor (const std::vector<Bytes>& datagrams)
    {
        const auto undecodableBefore = server().client.getUndecodableCount();

        for (const auto& datagram : datagrams)
            server().client.sendRaw (datagram);

        std::map<std::string, int> paths;

        for (const auto& message : server().sync())
            if (message.address == "/osc/format/error" && message.stringAt (3))
                ++paths[*message.stringAt (3)];

        EXPECT_EQ (server().client.getUndecodableCount(), undecodableBefore) << "replies that are not OSC arrived";
        return paths;
    }

    // A well-formed request is still answered.
    void expectStillAnswering()
    {
        ASSERT_TRUE (server().server.isRunning()) << "the server has stopped";
        const auto reply = exchange ("/daw/stop", { std::string ("probe") });
        ASSERT_TRUE (reply.reply) << "no answer after the hostile datagrams";
        EXPECT_EQ (reply.reply->arguments, (Args { 1, std::string ("probe") }));
    }
};

// "/a", "/ab", "/abc" with one byte replaced, as a whole message with one int argument.
Bytes messageWithAddress (const std::string& address)
{
    Bytes datagram;
    appendPaddedString (datagram, address);
    appendPaddedString (datagram, ",i");
    appendInt32 (datagram, 7);
    return datagram;
}

TEST_F (HostileDatagrams, EveryByteAboveAsciiAtEveryPlaceOfAShortAddressIsMalformed)
{
    for (const std::string address : { "/a", "/ab", "/abc" })
    {
        for (size_t position = 0; position < address.size(); ++position)
        {
            SCOPED_TRACE (address + " byte " + std::to_string (position));
            std::vector<Bytes> alone, inBundle;
            std::map<std::string, int> expectedAlone;

            for (int byte = 0x80; byte <= 0xff; ++byte)
            {
                auto hostile = address;
                hostile[position] = (char) byte;
                alone.push_back (messageWithAddress (hostile));
                inBundle.push_back (bundleOfElements ({ messageWithAddress (hostile) }));
                ++expectedAlone[position == 0 ? std::string ("unknown") : hostile];
            }

            EXPECT_EQ (noticesFor (alone), expectedAlone);
            EXPECT_EQ (noticesFor (inBundle), (std::map<std::string, int> { { "unknown", 128 } }));
            expectStillAnswering();
        }
    }
}

TEST_F (HostileDatagrams, TheFourByteAddressThatStoppedTheReceiverIsReported)
{
    const Bytes bare { 0x2f, 0x61, 0xaf, 0x00 };
    const auto result = server().exchangeRaw (bare, "/osc/format/error");

    ASSERT_TRUE (result.reply) << result.log;
    EXPECT_EQ (result.reply->stringAt (3), std::string ("unknown"));
    EXPECT_TRUE (result.logged ("OSC Format Error - Raw data: 2f 61 af 00 \n")) << result.log;

    EXPECT_EQ (noticesFor ({ bundleOfElements ({ bare }), nestedInBundles (bare, 3) }),
               (std::map<std::string, int> { { "unknown", 2 } }));
    expectStillAnswering();
}

TEST_F (HostileDatagrams, BundlesNestedBeyondEightDeepAreMalformedAndCostLittle)
{
    const auto play = encodeOscMessage (OscMessage ("/daw/play", { std::string ("nested") }));

    // Up to eight bundles deep a bundle is well-formed and, like every bundle, ignored.
    EXPECT_TRUE (noticesFor ({ nestedInBundles (play, 1), nestedInBundles (play, 8) }).empty());

    // Deeper is malformed; the deepest that fits a datagram (about 3,000 levels) among them.
    const int deepest = (65000 - (int) play.size()) / 20;
    const auto deep = nestedInBundles (play, deepest);
    ASSERT_LT (deep.size(), 65507u);

    EXPECT_EQ (noticesFor ({ nestedInBundles (play, 9), nestedInBundles (play, 100), deep }),
               (std::map<std::string, int> { { "unknown", 3 } }));

    // Many of the deepest in a row leave the server answering.
    EXPECT_EQ (noticesFor (std::vector<Bytes> (40, deep)), (std::map<std::string, int> { { "unknown", 40 } }));
    expectStillAnswering();

    const auto log = server().server.readLog();
    EXPECT_EQ (log.find ("'nested'"), std::string::npos) << "a bundled message reached the dispatcher";
}

TEST_F (HostileDatagrams, StringsThatAreNotUtf8AndTruncatedElementsAreMalformed)
{
    auto notUtf8 = encodeOscMessage (OscMessage ("/daw/track/add", { std::string ("id"), std::string ("t\xff\xfe") }));
    auto overlong = encodeOscMessage (OscMessage ("/daw/track/add", { std::string ("id"), std::string ("\xc0\xaf") }));
    auto truncated = encodeOscMessage (OscMessage ("/daw/track/add", { std::string ("id"), 5 }));
    truncated.resize (truncated.size() - 4);
    auto lyingBundle = bundleOfElements ({ encodeOscMessage (OscMessage ("/daw/play")) });
    lyingBundle[19] = 0xff;   // the element claims more bytes than the datagram holds

    EXPECT_EQ (noticesFor ({ notUtf8, overlong, truncated }),
               (std::map<std::string, int> { { "/daw/track/add", 3 } }));
    EXPECT_EQ (noticesFor ({ lyingBundle, Bytes {}, Bytes { '/' }, Bytes { '/', 'a', 0 } }),
               (std::map<std::string, int> { { "unknown", 4 } }));

    // Text that is UTF-8 still passes.
    const auto track = exchange ("/daw/track/add", { std::string ("id"), std::string ("spur-\xc3\xa9") });
    ASSERT_TRUE (track.reply);
    EXPECT_EQ (track.reply->intAt (0), 1);
    expectStillAnswering();
}

TEST_F (HostileDatagrams, ABurstOfRequestsSentWithoutPauseIsHandledWhole)
{
    constexpr int burst = 20000;
    const auto mark = server().server.readLog().size();

    for (int i = 0; i < burst; ++i)
        server().client.send ("/test/burst", { i });

    // A slow build (the sanitizers) may take longer than one barrier's wait to work through them.
    const auto deadline = std::chrono::steady_clock::now() + 120s;

    while (countOccurrences (server().logSince (mark), "Finished processing OSC message: /test/burst") < (size_t) burst
           && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (200ms);

    server().sync();
    const auto log = server().logSince (mark);

    EXPECT_EQ (countOccurrences (log, "Received OSC message - Pattern: '/test/burst'"), (size_t) burst);
    EXPECT_EQ (countOccurrences (log, "datagrams were dropped"), 0u);
    expectStillAnswering();
}

TEST_F (HostileDatagrams, WhatDoesNotFitTheQueueIsDroppedWithOneWarningPerBurst)
{
    ASSERT_TRUE (exchange ("/daw/track/add", { std::string ("id"), std::string ("t") }).reply);
    ASSERT_TRUE (exchange ("/daw/midi/add", { std::string ("id"), std::string ("t"), std::string ("long"), 0.0f, 2400.0f, std::string ("m") }).reply);

    const auto file = server().server.getTmpDirectory() + "/flood-export.wav";
    const auto datagram = encodeOscMessage (OscMessage ("/test/flood", { OscBlob (60000, 0x55) }));
    const auto mark = server().server.readLog().size();
    int bursts = 0;

    // A long export (20 minutes of silence, about a second's work) keeps the message thread busy
    // while 100 MB of requests arrive, more than the queue's 64 MB. The flood is paced a little so
    // that it reaches the queue rather than overflowing the socket's buffer; should the socket
    // still have lost some (a loaded machine, whose receiver thread may wait its turn while the
    // socket's buffer overflows), another burst follows, up to six.
    while (bursts < 6 && server().logSince (mark).find ("datagrams were dropped") == std::string::npos)
    {
        ++bursts;
        server().client.send ("/daw/export", { std::string ("id"), file, std::string ("wav"), 44100, 0.0f, -1.0f });

        for (int i = 0; i < 1700; ++i)
        {
            server().client.sendRaw (datagram);

            if (i % 4 == 3)
                std::this_thread::sleep_for (1ms);
        }

        server().sync();

        // The warning follows once the queue has run dry, after the barrier's answer.
        server().server.waitForLogLine ("datagrams were dropped", 3s);
    }

    server().sync();
    const auto log = server().logSince (mark);
    const auto warnings = countOccurrences (log, "datagrams were dropped");

    EXPECT_GE (warnings, 1u) << "handled: " << countOccurrences (log, "'/test/flood'");
    EXPECT_LE (warnings, (size_t) bursts);
    expectStillAnswering();
    std::filesystem::remove (file);
}
} // namespace
} // namespace orvanth::test
