// The reader that stands between the request port and the dispatcher: well-formed OSC comes
// through as JUCE would have read it; everything else is malformed, never a crash.

#include "server/OscDatagramParser.h"
#include "tests/hostile/HostileBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace orvanth::test
{
namespace
{
OscDatagram parse (const Bytes& bytes)
{
    // The parser reads a raw char buffer and a length, so the byte vector's storage is handed over
    // as it is, with no copy and no terminator.
    return parseOscDatagram (reinterpret_cast<const char*> (bytes.data()), bytes.size());
}

TEST (OscDatagramParser, ReadsEveryArgumentTypeOfAMessage)
{
    // The trailing slash on the address and the UTF-8 string test that the parser trims and
    // decodes as JUCE would.
    const auto bytes = encodeOscMessage (OscMessage ("/daw/plugin/param/set/",
                                                     { std::string ("req"), -5, 0.25f, OscBlob { 1, 2, 3 }, std::string ("\xc3\xa9t\xc3\xa9") }));
    const auto parsed = parse (bytes);

    ASSERT_EQ (parsed.kind, OscDatagram::Kind::message);
    const auto& message = *parsed.message;
    // JUCE drops the trailing slash, so the parser must too, or dispatch would see a different
    // address.
    EXPECT_EQ (message.getAddressPattern().toString(), "/daw/plugin/param/set");   // as JUCE trims it
    ASSERT_EQ (message.size(), 5);
    EXPECT_EQ (message[0].getString(), "req");
    EXPECT_EQ (message[1].getInt32(), -5);
    EXPECT_EQ (message[2].getFloat32(), 0.25f);
    EXPECT_EQ (message[3].getBlob(), juce::MemoryBlock ("\x01\x02\x03", 3));
    EXPECT_EQ (message[4].getString(), juce::String (juce::CharPointer_UTF8 ("\xc3\xa9t\xc3\xa9")));
}

TEST (OscDatagramParser, ReadsAColourAndAMessageWithoutArguments)
{
    Bytes colour;
    appendPaddedString (colour, "/c");
    appendPaddedString (colour, ",r");
    appendInt32 (colour, 0x11223344);
    const auto parsed = parse (colour);
    ASSERT_EQ (parsed.kind, OscDatagram::Kind::message);
    // An "r" tag carries one 32-bit value, which must come back unchanged as the colour.
    EXPECT_EQ (parsed.message->begin()->getColour().toInt32(), 0x11223344u);

    const auto bare = parse (encodeOscMessage (OscMessage ("/daw/play")));
    ASSERT_EQ (bare.kind, OscDatagram::Kind::message);
    EXPECT_EQ (bare.message->size(), 0);
}

// Each helper takes its bytes by value and returns the changed copy, so shared seeds such as
// playWithInt stay intact for later cases.
Bytes withByte (Bytes bytes, size_t index, std::uint8_t value)
{
    bytes[index] = value;
    return bytes;
}

Bytes truncated (Bytes bytes, size_t removed)
{
    // `removed` must not exceed the size, since the subtraction is unsigned.
    bytes.resize (bytes.size() - removed);
    return bytes;
}

Bytes appended (Bytes bytes, const Bytes& more)
{
    bytes.insert (bytes.end(), more.begin(), more.end());
    return bytes;
}

struct MalformedCase
{
    const char* name;
    Bytes bytes;
};

class MalformedDatagram : public ::testing::TestWithParam<MalformedCase> {};

TEST_P (MalformedDatagram, IsRefused)
{
    // Every case must be classed as malformed; being read as a message or as a bundle both fail
    // it.
    EXPECT_EQ (parse (GetParam().bytes).kind, OscDatagram::Kind::malformed);
}

const Bytes playWithInt = encodeOscMessage (OscMessage ("/daw/play", { 5 }));
// In OSC layout, "/b" and ",b" each pad to four bytes, so the blob's big-endian size fills bytes 8
// to 11. Setting byte 8 to 0xff makes the size negative, and setting byte 11 to 0x40 claims 64
// bytes where five follow.
const Bytes blobMessage = encodeOscMessage (OscMessage ("/b", { OscBlob { 9, 9, 9, 9, 9 } }));

// Builds a message from an address and a tag string exactly as given, so the tags can break rules
// that the encoder would not let through.
Bytes rawMessage (const std::string& address, const std::string& tags, const Bytes& payload = {})
{
    Bytes bytes;
    appendPaddedString (bytes, address);
    appendPaddedString (bytes, tags);
    return appended (bytes, payload);
}

// Byte offsets follow OSC padding. "/daw/play" plus its terminator pads to 12 bytes, so byte 10 is
// padding. In a bundle, "#bundle" and the 8-byte time tag come first, so the first element's size
// sits at bytes 16 to 19.
INSTANTIATE_TEST_SUITE_P (
    Cases, MalformedDatagram,
    ::testing::Values (
        MalformedCase { "Empty", {} },
        MalformedCase { "ThreeBytes", { '/', 'a', 0 } },
        MalformedCase { "HighByteInAddress", { 0x2f, 0x61, 0xaf, 0x00 } },
        MalformedCase { "HighByteInAddressOfWholeMessage", rawMessage ("/a\xaf", ",i", { 0, 0, 0, 1 }) },
        MalformedCase { "ControlByteInAddress", rawMessage ("/a\x01", ",") },
        MalformedCase { "BlankInAddress", rawMessage ("/a b", ",") },
        MalformedCase { "HashInAddress", rawMessage ("/a#", ",") },
        MalformedCase { "NoTypeTags", rawMessage ("/daw/play", "") },
        MalformedCase { "TypeTagsWithoutComma", rawMessage ("/daw/play", "i", { 0, 0, 0, 1 }) },
        MalformedCase { "UnknownTypeTag", rawMessage ("/daw/play", ",d", Bytes (8, 0)) },
        MalformedCase { "MissingInt", truncated (playWithInt, 4) },
        MalformedCase { "TrailingBytes", appended (playWithInt, { 0, 0, 0, 0 }) },
        MalformedCase { "NonZeroPadding", withByte (playWithInt, 10, 'x') },
        MalformedCase { "NoZeroInAddress", Bytes (64, 'a') },
        MalformedCase { "NegativeBlobSize", withByte (blobMessage, 8, 0xff) },
        MalformedCase { "BlobLongerThanDatagram", withByte (blobMessage, 11, 0x40) },
        MalformedCase { "StringNotUtf8", rawMessage ("/s", ",s", { 0xff, 0xfe, 0, 0 }) },
        MalformedCase { "StringWithSurrogate", rawMessage ("/s", ",s", { 0xed, 0xa0, 0x80, 0 }) },
        MalformedCase { "NeitherSlashNorHash", { 'x', 0, 0, 0 } },
        MalformedCase { "BundleWithoutTimeTag", [] { Bytes b; appendPaddedString (b, "#bundle"); return b; }() },
        MalformedCase { "BundleElementTooLong", withByte (bundleOfElements ({ playWithInt }), 19, 0xff) },
        MalformedCase { "BundleElementNegative", withByte (bundleOfElements ({ playWithInt }), 16, 0x80) },
        MalformedCase { "BundleElementOfOtherKind", bundleOfElements ({ Bytes { 'x', 0, 0, 0 } }) },
        MalformedCase { "BundleHoldingBadAddress", bundleOfElements ({ rawMessage ("/\xc3", ",") }) },
        MalformedCase { "NineBundlesDeep", nestedInBundles (playWithInt, 9) },
        MalformedCase { "ThreeThousandBundlesDeep", nestedInBundles (playWithInt, 3000) }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (OscDatagramParser, BundlesUpToEightDeepAreWellFormed)
{
    EXPECT_EQ (parse (bundleOfElements ({})).kind, OscDatagram::Kind::bundle);
    EXPECT_EQ (parse (bundleOfElements ({ playWithInt, nestedInBundles (playWithInt, 2) })).kind, OscDatagram::Kind::bundle);
    // A bundle nested to exactly the depth limit is still accepted, while the nine-deep and
    // three-thousand-deep cases above are refused.
    EXPECT_EQ (parse (nestedInBundles (playWithInt, OscDatagramLimits::maxBundleDepth)).kind, OscDatagram::Kind::bundle);
}

// Random bytes and random damage to good datagrams: every outcome is a kind, never a crash or a
// read outside the datagram (the sanitizer build checks that).
TEST (OscDatagramParser, SurvivesRandomAndDamagedDatagrams)
{
    // A fixed seed makes every run see the same 20000 datagrams, so any failure can be repeated.
    std::mt19937 random (20261214);
    const std::vector<Bytes> seeds { playWithInt, blobMessage, bundleOfElements ({ playWithInt, blobMessage }),
                                     nestedInBundles (blobMessage, 5),
                                     encodeOscMessage (OscMessage ("/x", { std::string ("abc"), 1.5f, 7 })) };
    int messages = 0;

    for (int round = 0; round < 20000; ++round)
    {
        Bytes bytes;

        // One round in four is pure noise up to 63 bytes long. The rest overwrite one to four
        // bytes of a seed, and a third of those are also cut to a random length, possibly zero or
        // the full length.
        if (round % 4 == 0)
        {
            bytes.resize (random() % 64);
            for (auto& b : bytes)
                b = (std::uint8_t) random();
        }
        else
        {
            bytes = seeds[random() % seeds.size()];
            const auto flips = 1 + random() % 4;

            for (unsigned i = 0; i < flips && ! bytes.empty(); ++i)
                bytes[random() % bytes.size()] = (std::uint8_t) random();

            if (random() % 3 == 0)
                bytes.resize (random() % (bytes.size() + 1));
        }

        // An exact-size copy, so that a read past the end is caught.
        std::vector<char> exact (bytes.begin(), bytes.end());
        const auto parsed = parseOscDatagram (exact.data(), exact.size());
        messages += parsed.kind == OscDatagram::Kind::message ? 1 : 0;

        if (parsed.kind == OscDatagram::Kind::message)
        {
            // Whatever gets through as a message must have an address of printable ASCII with no
            // blanks.
            for (const auto c : parsed.message->getAddressPattern().toString())
                ASSERT_TRUE (c > ' ' && c <= '~');
        }
    }

    // At least one damaged datagram must still parse as a message, or the address check above
    // would never have run.
    EXPECT_GT (messages, 0);
}
} // namespace
} // namespace orvanth::test
