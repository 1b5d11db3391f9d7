// The frame every request passes through: the arrival line, the request id, unknown addresses,
// bundles and datagrams that are not OSC.

#include "tests/server/ServerTestFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvanth::test
{
namespace
{
using namespace std::chrono_literals;

// Fixture for the dispatch tests; each exchange result carries the server's log, the awaited reply
// and the messages that came back on each address.
class Dispatch : public ServerSuite {};

TEST_F (Dispatch, LogsTheArrivalAndTakesALeadingStringAsTheRequestId)
{
    // The leading string "abc" becomes the request id and the trailing 5 is left to the play
    // handler.
    const auto result = exchange ("/daw/play", { std::string ("abc"), 5 });

    // The arrival line quotes string arguments and writes integers bare, in the order they came.
    EXPECT_TRUE (result.logged ("Received OSC message - Pattern: '/daw/play' Arguments: ['abc', 5]\n")) << result.log;
    ASSERT_TRUE (result.reply);
    // A successful reply puts status 1 first and echoes the request id after it.
    EXPECT_EQ (result.reply->arguments, (Args { 1, std::string ("abc") }));
    EXPECT_TRUE (result.logged ("Play command received with request ID: abc\n"));
    EXPECT_TRUE (result.finished ("/daw/play"));
}

// Floats in the arrival line are written as a default stream writes them, so a whole number loses
// its fraction.
TEST_F (Dispatch, WritesFloatsInTheArrivalLineLikeAStream)
{
    const auto result = exchange ("/daw/position/set", { std::string ("p"), 0.5f });
    EXPECT_TRUE (result.logged ("Arguments: ['p', 0.5]\n")) << result.log;

    const auto whole = exchange ("/daw/position/set", { std::string ("p"), 120.0f });
    // 120.0f is logged as 120, not 120.0.
    EXPECT_TRUE (whole.logged ("Arguments: ['p', 120]\n")) << whole.log;
}

TEST_F (Dispatch, ALeadingNumberMeansNoRequestIdAndAnEmptyStringIsOne)
{
    // With a number first there is no request id, so the reply holds only the status and the
    // handler logs its message without an id.
    const auto withoutId = exchange ("/daw/stop", { 7 });
    ASSERT_TRUE (withoutId.reply);
    EXPECT_EQ (withoutId.reply->arguments, (Args { 1 }));
    EXPECT_TRUE (withoutId.logged ("Stop command received\n"));

    // An empty string in first place still counts as an id, so it is echoed back as an empty
    // string.
    const auto emptyId = exchange ("/daw/stop", { std::string() });
    ASSERT_TRUE (emptyId.reply);
    EXPECT_EQ (emptyId.reply->arguments, (Args { 1, std::string() }));
}

TEST_F (Dispatch, AnswersUnknownAddressesOnTheirErrorAddress)
{
    // These cover three kinds of mismatch: a case change, a name that does not exist, and an extra
    // path segment after a known address. Each one must miss.
    for (const std::string address : { "/daw/Play", "/daw/nothing", "/daw/play/extra" })
    {
        SCOPED_TRACE (address);
        // The third argument names the address the reply is awaited on: the request address with
        // "/error" appended.
        const auto result = exchange (address, { std::string ("id") }, address + "/error");

        ASSERT_TRUE (result.reply);
        // The failure reply has status 0, a readable message, then the machine code
        // UNKNOWN_COMMAND.
        EXPECT_EQ (result.reply->arguments, (Args { 0, "Unrecognized command: " + address, std::string ("UNKNOWN_COMMAND") }));
        EXPECT_TRUE (result.logged ("Warning: Unknown OSC message pattern: " + address + "\n"));
        EXPECT_TRUE (result.logged ("Sent error response for unknown command: " + address + "\n"));
        EXPECT_TRUE (result.finished (address));
        // An unknown address must get only the error reply and no success reply on "/response".
        EXPECT_TRUE (result.messagesOn (address + "/response").empty());
    }
}

// Builds a bundle with one element: the 8-byte "#bundle" header with its zero, an 8-byte time tag
// holding 1 (OSC's "immediately"), the element's size as 4 big-endian bytes, then the encoded
// message. A 20-byte message, for example, gets the size bytes 00 00 00 14.
std::vector<std::uint8_t> bundleOf (const OscMessage& message)
{
    std::vector<std::uint8_t> bundle { '#', 'b', 'u', 'n', 'd', 'l', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 1 };
    const auto element = encodeOscMessage (message);
    const auto size = (std::uint32_t) element.size();
    bundle.insert (bundle.end(), { (std::uint8_t) (size >> 24), (std::uint8_t) (size >> 16), (std::uint8_t) (size >> 8), (std::uint8_t) size });
    bundle.insert (bundle.end(), element.begin(), element.end());
    return bundle;
}

// A bundle is dropped silently: no reply, no arrival line and no format error, even though its one
// message is a valid play request.
TEST_F (Dispatch, IgnoresBundles)
{
    const auto result = server().exchangeRaw (bundleOf (OscMessage ("/daw/play", { std::string ("in-bundle") })));

    EXPECT_TRUE (result.messagesOn ("/daw/play/response").empty());
    EXPECT_FALSE (result.logged ("/daw/play")) << result.log;
    EXPECT_FALSE (result.logged ("OSC Format Error")) << result.log;
}

// One datagram the server cannot read as an OSC message, with the error notice and log lines it
// must produce.
struct MalformedCase
{
    const char* name;
    std::vector<std::uint8_t> datagram;
    std::string expectedPath;         // the bytes the notice carries
    // The hex dump expected in the raw-data log line; when it is empty, that line is not checked.
    std::string expectedRawBytes;
    std::string expectedLoggedPath;   // the path as the log writes it; empty: the same bytes
};

// Makes gtest print a case by its name instead of dumping its byte vector.
void PrintTo (const MalformedCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::uint8_t> bytes (const std::string& text)
{
    return { text.begin(), text.end() };
}

class MalformedDatagrams : public ServerSuite, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P (MalformedDatagrams, AreReportedWithThePathTheyProbablyMeant)
{
    const auto& c = GetParam();
    // The count is read before the exchange, so only notices from this datagram are compared.
    const auto undecodableBefore = server().client.getUndecodableCount();
    const auto result = server().exchangeRaw (c.datagram, "/osc/format/error");

    // The test client reads OSC strictly (each string ended by a zero and padded with zeros to
    // four bytes, nothing left over): a notice it could not read would be counted here.
    EXPECT_EQ (server().client.getUndecodableCount(), undecodableBefore);
    ASSERT_TRUE (result.reply) << result.log;
    // The notice has status 0, a message ending in the path, the code OSC_FORMAT_ERROR, and the
    // path again as its own argument.
    EXPECT_EQ (result.reply->arguments, (Args { 0, "OSC format error: malformed message received for path: " + c.expectedPath,
                                                std::string ("OSC_FORMAT_ERROR"), c.expectedPath }));

    if (! c.expectedRawBytes.empty())
    {
        EXPECT_TRUE (result.logged ("OSC Format Error - Raw data: " + c.expectedRawBytes + "\n")) << result.log;
    }

    // Paths whose bytes the log re-encodes set their own logged form; all other cases reuse
    // expectedPath.
    const auto loggedPath = c.expectedLoggedPath.empty() ? c.expectedPath : c.expectedLoggedPath;
    EXPECT_TRUE (result.logged ("Sent OSC format error notification to frontend for path: " + loggedPath + "\n")) << result.log;
    // A malformed datagram must be rejected before the arrival line is written.
    EXPECT_FALSE (result.logged ("Received OSC message")) << result.log;
    // Apart from timer notices, the format-error notice is the only message the server sends.
    EXPECT_EQ (result.withoutTimerNotices().size(), 1u);
}

// A slash followed by letters with no zero byte anywhere; at 128 bytes it is longer than the
// hundred bytes the case name refers to.
std::vector<std::uint8_t> slashAndLetters (size_t length)
{
    std::vector<std::uint8_t> datagram (length, 'a');
    datagram[0] = '/';
    return datagram;
}

// Each case is named after its name field, so a failure shows which datagram was rejected wrongly.
INSTANTIATE_TEST_SUITE_P (
    Cases, MalformedDatagrams,
    ::testing::Values (
        MalformedCase { "ZeroAtIndexFive", bytes (std::string ("/daw/\0xy", 8)), "/daw/", "2f 64 61 77 2f 00 78 79 ", "" },
        MalformedCase { "FourBytes", bytes (std::string ("/ab\0", 4)), "unknown", "2f 61 62 00 ", "" },
        MalformedCase { "NoLeadingSlash", bytes (std::string ("daw/\0\0\0\0", 8)), "unknown", "", "" },
        MalformedCase { "NoZeroInTheFirstHundredBytes", slashAndLetters (128), "unknown", "", "" },
        // Addresses that are not UTF-8 come back as their bytes; the log writes each such byte
        // as one character.
        MalformedCase { "OverlongUtf8InTheAddress", bytes (std::string ("/Z\xC0\x9E\0#G\xCB", 8)), std::string ("/Z\xC0\x9E"),
                        "2f 5a c0 9e 00 23 47 cb ", "/Z\xC3\x80\xC2\x9E" },
        MalformedCase { "OverlongZeroInTheAddress", bytes (std::string ("/a\xC0\x80\0\0\0\0", 8)), std::string ("/a\xC0\x80"),
                        "", "/a\xC3\x80\xC2\x80" },
        MalformedCase { "InvalidUtf8InTheAddress", bytes (std::string ("/\xff\xfe\xed\xa0\x80\0\0", 8)), std::string ("/\xff\xfe\xed\xa0\x80"),
                        "", "/\xC3\xBF\xC3\xBE\xC3\xAD\xC2\xA0\xC2\x80" },
        MalformedCase { "UnfinishedUtf8SequenceInTheAddress", bytes (std::string ("/abc\xE2\x82\0", 8)), std::string ("/abc\xE2\x82"),
                        "", "/abc\xC3\xA2\xC2\x82" }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });
} // namespace
} // namespace orvanth::test
