#include "server/MalformedPacket.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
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

std::vector<char> slashThenNoZeroFor (int length)
{
    std::vector<char> bytes (length, 'a');
    bytes[0] = '/';
    return bytes;
}

std::vector<char> zeroAt (std::vector<char> bytes, size_t index)
{
    bytes[index] = 0;
    return bytes;
}

class MalformedPacketPath : public ::testing::TestWithParam<PathCase> {};

TEST_P (MalformedPacketPath, FindsThePathOnlyWhereTheRulesAllow)
{
    const auto& c = GetParam();
    EXPECT_EQ (extractMalformedPacketPath (c.bytes.data(), (int) c.bytes.size()).toStdString(), c.expectedPath);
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

TEST (MalformedPacketPath, KeepsBytesThatAreNotUtf8)
{
    const std::string bytes ("/\xff\xfe\0zz", 6);
    const auto path = extractMalformedPacketPath (bytes.data(), (int) bytes.size());
    EXPECT_EQ (path.length(), 3);
    EXPECT_EQ (path[0], '/');
}

TEST (MalformedPacketRawBytes, WritesTwoLowerCaseHexDigitsAndABlankPerByte)
{
    const std::string bytes ("/\0\xab\x0f", 4);
    EXPECT_EQ (formatRawBytes (bytes.data(), (int) bytes.size()).toStdString(), "2f 00 ab 0f ");
    EXPECT_EQ (formatRawBytes (nullptr, 0).toStdString(), "");
}
} // namespace
