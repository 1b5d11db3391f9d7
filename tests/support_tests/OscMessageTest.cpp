/*
 * Checks the OSC wire codec byte for byte. A table of messages is encoded to the exact bytes
 * listed and decoded back to an equal message. A second table of malformed datagrams must be
 * refused by both decodeOscMessage and decodeOscPacket. A bundle is flattened into its messages in
 * order. The typed accessors return a value only when the tag at that index matches. The helpers
 * text and concat build the expected byte vectors from readable pieces plus explicit NUL padding.
 */
#include "tests/support/OscMessage.h"

#include <gtest/gtest.h>

using namespace orvanth::test;
using Bytes = std::vector<std::uint8_t>;

namespace
{
// Copies the characters without any terminating NUL. The tables therefore write every NUL and
// padding byte themselves.
Bytes text (const std::string& s) { return Bytes (s.begin(), s.end()); }

Bytes concat (std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& part : parts)
        out.insert (out.end(), part.begin(), part.end());
    return out;
}
} // namespace

// One row of the round-trip table: the message must encode to exactly these bytes and decode back
// from them.
struct WireCase
{
    const char* name;
    OscMessage message;
    Bytes bytes;
};

// gtest calls this overload to label a parameter, so a failing row shows its name instead of a
// dump of the struct.
void PrintTo (const WireCase& c, std::ostream* os) { *os << c.name; }

class OscWireFormat : public ::testing::TestWithParam<WireCase>
{
};

TEST_P (OscWireFormat, EncodesToExactBytesAndDecodesBack)
{
    const auto& c = GetParam();
    EXPECT_EQ (encodeOscMessage (c.message), c.bytes);

    // Decoding the expected bytes must give an equal message, so each row checks encode and decode
    // as inverses.
    auto decoded = decodeOscMessage (c.bytes);
    ASSERT_TRUE (decoded.has_value());
    EXPECT_EQ (*decoded, c.message);
}

// Worked layout for "NoArguments": "/daw/ready" is 10 bytes plus 2 NULs, making 12; the tag string
// "," is 1 byte plus 3 NULs, making 4. In "EveryType", int 1 is 00 00 00 01 big-endian and float
// 1.0 is 3f 80 00 00. The blob is a 4-byte length of 3, then its data padded to 4 bytes.
INSTANTIATE_TEST_SUITE_P (
    Table, OscWireFormat,
    ::testing::Values (
        WireCase { "NoArguments", OscMessage ("/daw/ready"),
                   concat ({ text ("/daw/ready"), { 0, 0 }, text (","), { 0, 0, 0 } }) },
        WireCase { "EveryType",
                   OscMessage ("/ab", { 1, 1.0f, std::string ("hi"), OscBlob { 1, 2, 3 } }),
                   concat ({ text ("/ab"), { 0 }, text (",ifsb"), { 0, 0, 0 },
                             { 0, 0, 0, 1 },
                             { 0x3f, 0x80, 0, 0 },
                             text ("hi"), { 0, 0 },
                             { 0, 0, 0, 3 }, { 1, 2, 3, 0 } }) },
        // A string whose length is a multiple of four still needs its NUL, hence four more bytes.
        WireCase { "FourCharStringGetsFullPadding", OscMessage ("/abc", { std::string ("wxyz") }),
                   concat ({ text ("/abc"), { 0, 0, 0, 0 }, text (",s"), { 0, 0 }, text ("wxyz"), { 0, 0, 0, 0 } }) },
        WireCase { "NegativeIntAndFloat", OscMessage ("/n", { -2, -0.5f }),
                   concat ({ text ("/n"), { 0, 0 }, text (",if"), { 0 }, { 0xff, 0xff, 0xff, 0xfe }, { 0xbf, 0, 0, 0 } }) },
        WireCase { "EmptyStringAndBlob", OscMessage ("/e", { std::string(), OscBlob {} }),
                   concat ({ text ("/e"), { 0, 0 }, text (",sb"), { 0 }, { 0, 0, 0, 0 }, { 0, 0, 0, 0 } }) },
        WireCase { "BlobOfFourNeedsNoPadding", OscMessage ("/b", { OscBlob { 9, 8, 7, 6 } }),
                   concat ({ text ("/b"), { 0, 0 }, text (",b"), { 0, 0 }, { 0, 0, 0, 4 }, { 9, 8, 7, 6 } }) }));

// A datagram that must be refused, named for the test label.
struct MalformedCase
{
    const char* name;
    Bytes bytes;
};

void PrintTo (const MalformedCase& c, std::ostream* os) { *os << c.name; }

class OscMalformed : public ::testing::TestWithParam<MalformedCase>
{
};

// Both decoders see the same bytes. decodeOscPacket signals refusal with an empty list rather than
// an empty optional.
TEST_P (OscMalformed, IsRejected)
{
    const auto& bytes = GetParam().bytes;
    EXPECT_FALSE (decodeOscMessage (bytes).has_value());
    EXPECT_TRUE (decodeOscPacket (bytes.data(), bytes.size()).empty());
}

// Examples: "NotMultipleOfFour" is 4 + 4 + 3 = 11 bytes. "TrailingBytes" is a valid message with
// no arguments followed by four extra bytes. "NegativeBlobLength" has the length ff ff ff ff,
// which reads as -1 when taken as a signed 32-bit value. "NonZeroPadding" has a 1 in the address
// padding.
INSTANTIATE_TEST_SUITE_P (
    Table, OscMalformed,
    ::testing::Values (
        MalformedCase { "Empty", {} },
        MalformedCase { "NotMultipleOfFour", concat ({ text ("/ab"), { 0 }, text (",i"), { 0, 0 }, { 0, 0, 1 } }) },
        MalformedCase { "AddressWithoutNul", text ("/abc") },
        MalformedCase { "AddressWithoutSlash", concat ({ text ("abc"), { 0 }, text (","), { 0, 0, 0 } }) },
        MalformedCase { "TagsWithoutComma", concat ({ text ("/ab"), { 0 }, text ("i"), { 0, 0, 0 }, { 0, 0, 0, 1 } }) },
        MalformedCase { "UnknownTag", concat ({ text ("/ab"), { 0 }, text (",x"), { 0, 0 }, { 0, 0, 0, 1 } }) },
        MalformedCase { "MissingInt", concat ({ text ("/ab"), { 0 }, text (",i"), { 0, 0 } }) },
        MalformedCase { "BlobLongerThanPacket", concat ({ text ("/ab"), { 0 }, text (",b"), { 0, 0 }, { 0, 0, 0, 9 }, { 1, 2, 3, 4 } }) },
        MalformedCase { "NegativeBlobLength", concat ({ text ("/ab"), { 0 }, text (",b"), { 0, 0 }, { 0xff, 0xff, 0xff, 0xff } }) },
        MalformedCase { "TrailingBytes", concat ({ text ("/ab"), { 0 }, text (","), { 0, 0, 0 }, { 0, 0, 0, 1 } }) },
        MalformedCase { "NonZeroPadding", concat ({ text ("/a"), { 0, 1 }, text (","), { 0, 0, 0 } }) }));

// Bundle layout: "#bundle" plus a NUL (8 bytes), an 8-byte time tag, then each element preceded by
// its 4-byte big-endian size.
TEST (OscPacket, FlattensBundlesInOrder)
{
    const auto first = encodeOscMessage (OscMessage ("/one", { 1 }));
    const auto second = encodeOscMessage (OscMessage ("/two", { std::string ("x") }));
    // Writes only the low byte of the size. That is enough here: "/one" with int 1 is 8 + 4 + 4 =
    // 16 bytes.
    auto sizeOf = [] (const Bytes& b) { return Bytes { 0, 0, 0, (std::uint8_t) b.size() }; };

    const auto bundle = concat ({ text ("#bundle"), { 0 }, { 0, 0, 0, 0, 0, 0, 0, 1 },
                                  sizeOf (first), first, sizeOf (second), second });
    const auto messages = decodeOscPacket (bundle.data(), bundle.size());
    ASSERT_EQ (messages.size(), 2u);
    EXPECT_EQ (messages[0], OscMessage ("/one", { 1 }));
    EXPECT_EQ (messages[1], OscMessage ("/two", { std::string ("x") }));

    // A single message is not a bundle.
    EXPECT_FALSE (decodeOscMessage (bundle).has_value());
}

// Accessors are typed: each returns an empty optional when the tag at that index differs. Index 4
// is also empty because it is past the last of the four arguments.
TEST (OscMessageAccessors, ReadOnlyTheRightType)
{
    const OscMessage m ("/x", { 5, 0.25f, std::string ("s"), OscBlob { 1 } });
    EXPECT_EQ (m.typeTags(), "ifsb");
    EXPECT_EQ (m.intAt (0), 5);
    EXPECT_EQ (m.floatAt (1), 0.25f);
    EXPECT_EQ (m.stringAt (2), "s");
    EXPECT_EQ (m.blobAt (3), OscBlob { 1 });

    EXPECT_FALSE (m.intAt (1).has_value());
    EXPECT_FALSE (m.stringAt (0).has_value());
    EXPECT_FALSE (m.floatAt (4).has_value());
    // toString prints the address, the tag string with its comma, and then each value. Strings are
    // quoted and a blob shows as blob[size].
    EXPECT_EQ (m.toString(), "/x ,ifsb 5 0.25 \"s\" blob[1]");
}
