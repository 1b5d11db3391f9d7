/*
 * Pins down how a datagram that failed to parse is reported: extractMalformedPacketPath takes a
 * path from the raw bytes, malformedPacketPathAsText turns that path into log text, and
 * formatRawBytes dumps the bytes in hex. The table sets the path rules. A path needs at least five
 * bytes, a leading '/', and a zero at index 99 or below inside the datagram; the path is then the
 * bytes before that zero. Any other datagram gives "unknown".
 */
#include "server/MalformedPacket.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// One datagram and the path expected from it. The name becomes the test's suffix.
struct PathCase
{
    const char* name;
    std::vector<char> bytes;
    std::string expectedPath;
};

std::vector<char> bytesOf (const std::string& text)
{
    return { text.begin(), text.end() };
}

// A slash followed by 'a' bytes, with no zero anywhere.
std::vector<char> slashThenNoZeroFor (int length)
{
    std::vector<char> bytes (length, 'a');
    bytes[0] = '/';
    return bytes;
}

// Takes the bytes by value, so each case gets its own copy with the zero put in.
std::vector<char> zeroAt (std::vector<char> bytes, size_t index)
{
    bytes[index] = 0;
    return bytes;
}

class MalformedPacketPath : public ::testing::TestWithParam<PathCase> {};

TEST_P (MalformedPacketPath, FindsThePathOnlyWhereTheRulesAllow)
{
    const auto& c = GetParam();
    EXPECT_EQ (extractMalformedPacketPath (c.bytes.data(), (int) c.bytes.size()), c.expectedPath);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, MalformedPacketPath,
    ::testing::Values (
        PathCase { "eightBytesZeroAtFive", bytesOf (std::string ("/daw/\0xy", 8)), "/daw/" },
        PathCase { "zeroRightAfterSlash", bytesOf (std::string ("/\0abcdef", 8)), "/" },
        PathCase { "fourBytesOnly", bytesOf (std::string ("/ab\0", 4)), "unknown" },
        PathCase { "fiveBytesIsEnough", bytesOf (std::string ("/abc\0", 5)), "/abc" },
        PathCase { "noLeadingSlash", bytesOf (std::string ("daw/\0xyz", 8)), "unknown" },
        PathCase { "noZeroAtAll", slashThenNoZeroFor (40), "unknown" },
        PathCase { "zeroAtIndex99", zeroAt (slashThenNoZeroFor (120), 99), "/" + std::string (98, 'a') },
        PathCase { "zeroOnlyAtIndex100", zeroAt (slashThenNoZeroFor (120), 100), "unknown" },
        PathCase { "zeroBeyondShortDatagram", slashThenNoZeroFor (6), "unknown" },
        PathCase { "emptyDatagram", {}, "unknown" }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// The path keeps the raw bytes. In the log text a valid UTF-8 path stays as it is, as the last
// case shows; in the other cases each byte becomes one character of its own.
TEST (MalformedPacketPath, KeepsBytesThatAreNotUtf8AndLogsThemAsOneCharacterEach)
{
    const struct
    {
        std::string datagram, path, logged;
    } cases[] = {
        { std::string ("/\xff\xfe\0zz", 6), "/\xff\xfe", "/\xC3\xBF\xC3\xBE" },
        { std::string ("/Z\xC0\x9E\0#G\xCB", 8), "/Z\xC0\x9E", "/Z\xC3\x80\xC2\x9E" },     // overlong
        { std::string ("/\xed\xa0\x80\0", 5), "/\xed\xa0\x80", "/\xC3\xAD\xC2\xA0\xC2\x80" },  // a surrogate
        { std::string ("/sp\xC3\xA9t\0", 7), "/sp\xC3\xA9t", "/sp\xC3\xA9t" },                // UTF-8 stays
    };

    for (const auto& c : cases)
    {
        const auto path = extractMalformedPacketPath (c.datagram.data(), (int) c.datagram.size());
        EXPECT_EQ (path, c.path);
        EXPECT_EQ (malformedPacketPathAsText (path).toStdString(), c.logged);
    }
}

// Each byte gives two lower-case hex digits and a blank, the last byte included. A null pointer
// with length zero gives an empty string.
TEST (MalformedPacketRawBytes, WritesTwoLowerCaseHexDigitsAndABlankPerByte)
{
    const std::string bytes ("/\0\xab\x0f", 4);
    EXPECT_EQ (formatRawBytes (bytes.data(), (int) bytes.size()).toStdString(), "2f 00 ab 0f ");
    EXPECT_EQ (formatRawBytes (nullptr, 0).toStdString(), "");
}
} // namespace
