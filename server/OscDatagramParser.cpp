/*
 * Validates and decodes one OSC datagram through a bounds-checked Cursor. parseOscDatagram
 * dispatches on the first byte. readMessage builds a juce::OSCMessage argument by argument through
 * readArgument. checkBundle walks each size-prefixed element with a cursor of its own and recurses
 * into nested bundles. Each read returns an empty optional or false rather than moving past the
 * end, and any failure leaves the result malformed.
 */
#include "server/OscDatagramParser.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace
{
    constexpr size_t alignment = 4;
    constexpr size_t bundleHeaderSize = 16;   // "#bundle\0" and the 8-byte time tag
    constexpr std::string_view bundleTag ("#bundle\0", 8);

    size_t paddedSize (size_t size) noexcept
    {
        return (size + alignment - 1) & ~(alignment - 1);
    }

    bool isAddressCharacter (unsigned char c) noexcept
    {
        // Printable ASCII; blank and '#' are refused by the OSC address rules as well.
        return c > ' ' && c <= '~' && c != '#';
    }

    bool isValidAddress (std::string_view address) noexcept
    {
        if (address.empty() || address.front() != '/')
            return false;

        for (const auto c : address)
            if (! isAddressCharacter ((unsigned char) c))
                return false;

        return true;
    }

    /** A read position inside [begin, end); every read checks what is left first. */
    class Cursor
    {
    public:
        Cursor (const char* data, size_t size) noexcept : position (data), end (data + size) {}

        size_t remaining() const noexcept     { return (size_t) (end - position); }
        bool atEnd() const noexcept           { return position == end; }
        const char* current() const noexcept  { return position; }

        std::optional<std::int32_t> readInt32() noexcept
        {
            if (remaining() < 4)
                return {};

            std::uint32_t value = 0;

            // Bytes are read most significant first: 00 00 01 02 gives 258.
            for (int i = 0; i < 4; ++i)
                value = (value << 8) | (unsigned char) position[i];

            position += 4;
            return (std::int32_t) value;
        }

        // A zero-terminated string padded with zeros to four bytes.
        std::optional<std::string_view> readString() noexcept
        {
            if (remaining() < alignment)
                return {};

            // The terminator is searched for only within what remains, so a missing zero fails
            // instead of reading past the end.
            const auto* zero = static_cast<const char*> (std::memchr (position, 0, remaining()));

            if (zero == nullptr)
                return {};

            const std::string_view text (position, (size_t) (zero - position));
            const auto total = paddedSize (text.size() + 1);

            // The bytes from the text's end up to total must be zero: "ab\0\0" passes with total
            // 4, and "ab\0x" fails.
            if (! skipPadded (text.size(), total))
                return {};

            return text;
        }

        std::optional<juce::MemoryBlock> readBlob() noexcept
        {
            const auto size = readInt32();

            if (! size || *size < 0 || (size_t) *size > remaining())
                return {};

            const auto* start = position;
            const auto length = (size_t) *size;

            // The blob's own bytes are not checked, only the zeros after them: size 5 takes 8
            // bytes, and the last 3 must be zero.
            if (! skipPadded (length, paddedSize (length)))
                return {};

            return juce::MemoryBlock (start, length);
        }

        // Moves past `used` bytes and the zeros that pad them to `total`.
        bool skipPadded (size_t used, size_t total) noexcept
        {
            if (total > remaining())
                return false;

            for (auto i = used; i < total; ++i)
                if (position[i] != 0)
                    return false;

            position += total;
            return true;
        }

    private:
        const char* position;
        const char* end;
    };

    std::optional<juce::OSCArgument> readArgument (Cursor& in, char type)
    {
        switch (type)
        {
            case 'i':
                if (auto value = in.readInt32())
                    return juce::OSCArgument (*value);
                return {};

            case 'f':
                if (auto bits = in.readInt32())
                {
                    float value;
                    std::memcpy (&value, &*bits, sizeof (value));
                    return juce::OSCArgument (value);
                }
                return {};

            case 's':
                // Text that is not strict UTF-8 makes the whole message malformed instead of being
                // converted.
                if (auto text = in.readString(); text && isValidUtf8 (*text))
                    return juce::OSCArgument (juce::String::fromUTF8 (text->data(), (int) text->size()));
                return {};

            case 'b':
                if (auto blob = in.readBlob())
                    return juce::OSCArgument (*blob);
                return {};

            case 'r':
                if (auto value = in.readInt32())
                    return juce::OSCArgument (juce::OSCColour::fromInt32 ((juce::uint32) *value));
                return {};

            // Any other tag, such as 'T', 'N' or 'h', is refused, so the datagram is malformed.
            default:
                return {};
        }
    }

    // A message that fills the cursor exactly. With `keep` null it is only checked.
    bool readMessage (Cursor& in, std::optional<juce::OSCMessage>* keep)
    {
        const auto address = in.readString();

        if (! address || ! isValidAddress (*address))
            return false;

        const auto types = in.readString();

        // The tag string must start with ','. A bare "," means no arguments.
        if (! types || types->empty() || types->front() != ',')
            return false;

        std::optional<juce::OSCMessage> message;

        if (keep != nullptr)
            message.emplace (juce::OSCAddressPattern (juce::String (address->data(), address->size())));

        for (const auto type : types->substr (1))
        {
            auto argument = readArgument (in, type);

            if (! argument)
                return false;

            if (message)
                message->addArgument (*argument);
        }

        // Bytes left after the last argument are refused, so a message must end exactly where its
        // datagram or bundle element ends.
        if (! in.atEnd())
            return false;

        if (keep != nullptr)
            *keep = std::move (message);

        return true;
    }

    // A bundle that fills the cursor exactly, at the given depth (the outermost is 1).
    bool checkBundle (Cursor& in, int depth)
    {
        if (depth > OscDatagramLimits::maxBundleDepth)
            return false;

        // The header must begin with "#bundle\0". The 8-byte time tag that follows is skipped
        // without being read.
        if (in.remaining() < bundleHeaderSize || std::string_view (in.current(), bundleTag.size()) != bundleTag)
            return false;

        // This cannot fail, since 16 bytes remain. With used equal to total, no zeros are checked
        // and the cursor just moves past the header.
        in.skipPadded (bundleHeaderSize, bundleHeaderSize);

        while (! in.atEnd())
        {
            const auto size = in.readInt32();

            // Sizes below four are refused, so element holds at least four bytes and reading its
            // first byte stays in bounds. A size beyond what remains is refused too.
            if (! size || *size < (std::int32_t) alignment || (size_t) *size > in.remaining())
                return false;

            Cursor element (in.current(), (size_t) *size);
            // The outer cursor moves past the whole element at once, so the next pass reads the
            // next size whatever the element holds.
            in.skipPadded ((size_t) *size, (size_t) *size);

            const auto first = *element.current();

            if (first == '/')
            {
                if (! readMessage (element, nullptr))
                    return false;
            }
            else if (first == '#')
            {
                // Depth 9 is refused on entry, so the recursion is at most 8 frames deep.
                if (! checkBundle (element, depth + 1))
                    return false;
            }
            else
            {
                return false;
            }
        }

        return true;
    }
}

bool isValidUtf8 (std::string_view text) noexcept
{
    size_t i = 0;

    while (i < text.size())
    {
        const auto lead = (unsigned char) text[i];

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        size_t length = 0;
        std::uint32_t codePoint = 0;
        std::uint32_t smallest = 0;

        // The lead byte sets the sequence length, its payload bits and the smallest code point
        // that length may encode. Continuation bytes (0x80 to 0xBF) and 0xF8 and above fall to the
        // final branch and are refused.
        if ((lead & 0xe0) == 0xc0)       { length = 2; codePoint = lead & 0x1fu; smallest = 0x80; }
        else if ((lead & 0xf0) == 0xe0)  { length = 3; codePoint = lead & 0x0fu; smallest = 0x800; }
        else if ((lead & 0xf8) == 0xf0)  { length = 4; codePoint = lead & 0x07u; smallest = 0x10000; }
        else                             return false;

        if (text.size() - i < length)
            return false;

        for (size_t k = 1; k < length; ++k)
        {
            const auto next = (unsigned char) text[i + k];

            if ((next & 0xc0) != 0x80)
                return false;

            codePoint = (codePoint << 6) | (next & 0x3fu);
        }

        // C0 80 decodes to 0, below 0x80, and is overlong. ED A0 80 decodes to 0xD800, a
        // surrogate. F4 90 80 80 decodes to 0x110000, above the range.
        if (codePoint < smallest || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;

        i += length;
    }

    return true;
}

OscDatagram parseOscDatagram (const char* data, size_t size)
{
    OscDatagram result;

    // Fewer than four bytes cannot hold even the shortest padded address, so the result stays
    // malformed.
    if (data == nullptr || size < alignment)
        return result;

    Cursor in (data, size);

    if (data[0] == '/')
    {
        if (readMessage (in, &result.message))
            result.kind = OscDatagram::Kind::message;
    }
    else if (data[0] == '#')
    {
        if (checkBundle (in, 1))
            result.kind = OscDatagram::Kind::bundle;
    }

    return result;
}
