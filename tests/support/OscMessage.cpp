/*
 * Encodes and decodes OSC 1.0 packets, and gives typed access to a message's arguments. Decoding
 * runs through Reader, a bounds-checked cursor over a byte span. A Reader is copied by value to
 * peek ahead, or carved into sub-readers for bundle elements. decodeInto recurses through bundles
 * and hands each message to decodeMessage, and any malformed part fails the whole decode. Encoding
 * appends big-endian words and NUL-padded strings and blobs, with the same four-byte alignment the
 * decoder checks.
 */
#include "tests/support/OscMessage.h"

#include <cstring>
#include <sstream>

namespace orvanth::test
{
namespace
{
// Merges several lambdas into one callable, so std::visit picks the overload that matches the
// variant's held type.
template <typename... Ts>
struct Overloaded : Ts...
{
    using Ts::operator()...;
};
// Lets Overloaded { ... } deduce its lambda types from the braces.
template <typename... Ts>
Overloaded (Ts...) -> Overloaded<Ts...>;

// Big-endian, most significant byte first, as OSC requires.
void appendUint32 (std::vector<std::uint8_t>& out, std::uint32_t value)
{
    out.push_back ((std::uint8_t) (value >> 24));
    out.push_back ((std::uint8_t) (value >> 16));
    out.push_back ((std::uint8_t) (value >> 8));
    out.push_back ((std::uint8_t) value);
}

// Pads with NUL bytes; output that is already aligned gets none.
void padToFour (std::vector<std::uint8_t>& out)
{
    while (out.size() % 4 != 0)
        out.push_back (0);
}

// A string is its bytes, at least one NUL, then NULs up to a multiple of four.
void appendString (std::vector<std::uint8_t>& out, const std::string& text)
{
    out.insert (out.end(), text.begin(), text.end());
    out.push_back (0);
    padToFour (out);
}

// A cursor over borrowed bytes; it owns nothing, so the buffer must outlive it and every reader
// copied or carved from it.
class Reader
{
public:
    Reader (const std::uint8_t* d, size_t s) : data (d), size (s) {}

    bool atEnd() const { return position == size; }
    size_t remaining() const { return size - position; }

    std::optional<std::uint32_t> readUint32()
    {
        if (remaining() < 4)
            return std::nullopt;
        std::uint32_t value = ((std::uint32_t) data[position] << 24) | ((std::uint32_t) data[position + 1] << 16)
                            | ((std::uint32_t) data[position + 2] << 8) | (std::uint32_t) data[position + 3];
        position += 4;
        return value;
    }

    std::optional<std::string> readString()
    {
        // The NUL must lie within the bytes left, so a string that runs unterminated to the end
        // fails.
        const void* nul = std::memchr (data + position, 0, remaining());
        if (nul == nullptr)
            return std::nullopt;
        const auto length = (size_t) ((const std::uint8_t*) nul - (data + position));
        // Length plus the one required NUL, rounded up to four: "abc" (3) takes 4 bytes, "abcd"
        // (4) takes 8, "hello" (5) takes 8.
        const auto padded = (length + 4) & ~(size_t) 3;
        if (padded > remaining())
            return std::nullopt;
        // Padding bytes must all be NUL; anything else there makes the string malformed.
        for (size_t i = length; i < padded; ++i)
            if (data[position + i] != 0)
                return std::nullopt;
        std::string text ((const char*) data + position, length);
        position += padded;
        return text;
    }

    std::optional<OscBlob> readBlob()
    {
        auto length = readUint32();
        // A size with the top bit set is negative as int32, and is rejected.
        if (! length || (std::int32_t) *length < 0)
            return std::nullopt;
        // Blob data has no terminator, so it is rounded up from the length alone: 5 bytes take 8,
        // 0 bytes take 0. The padding is skipped without being checked.
        const auto padded = ((size_t) *length + 3) & ~(size_t) 3;
        if (padded > remaining())
            return std::nullopt;
        OscBlob blob (data + position, data + position + *length);
        position += padded;
        return blob;
    }

    // Hands out the next length bytes as an independent reader and moves past them, so an element
    // cannot read into its neighbour.
    std::optional<Reader> readSubReader (size_t length)
    {
        if (length > remaining())
            return std::nullopt;
        Reader sub (data + position, length);
        position += length;
        return sub;
    }

private:
    const std::uint8_t* data;
    size_t size;
    size_t position = 0;
};

bool decodeInto (Reader reader, std::vector<OscMessage>& out, int depth);

std::optional<OscMessage> decodeMessage (Reader reader)
{
    auto address = reader.readString();
    // An address is a non-empty string starting with '/'; this also turns away "#bundle".
    if (! address || address->empty() || (*address)[0] != '/')
        return std::nullopt;

    OscMessage message (*address);
    if (reader.atEnd())
        return message; // old senders may omit the type tag string

    auto tags = reader.readString();
    // Type tags start with ','; a lone "," means no arguments.
    if (! tags || tags->empty() || (*tags)[0] != ',')
        return std::nullopt;

    for (size_t i = 1; i < tags->size(); ++i)
    {
        switch ((*tags)[i])
        {
            case 'i':
            {
                auto v = reader.readUint32();
                if (! v)
                    return std::nullopt;
                // The bits are read as signed, so 0xffffffff gives -1.
                message.arguments.emplace_back ((std::int32_t) *v);
                break;
            }
            case 'f':
            {
                auto v = reader.readUint32();
                if (! v)
                    return std::nullopt;
                float f;
                // Copies the bit pattern instead of converting the integer's value.
                std::memcpy (&f, &*v, sizeof (f));
                message.arguments.emplace_back (f);
                break;
            }
            case 's':
            {
                auto v = reader.readString();
                if (! v)
                    return std::nullopt;
                message.arguments.emplace_back (std::move (*v));
                break;
            }
            case 'b':
            {
                auto v = reader.readBlob();
                if (! v)
                    return std::nullopt;
                message.arguments.emplace_back (std::move (*v));
                break;
            }
            // Any tag other than these four rejects the message, since the data of an unknown type
            // could not be stepped over.
            default:
                return std::nullopt;
        }
    }

    // Bytes left after the last argument mean the tags and the data disagree, so the message is
    // rejected.
    if (! reader.atEnd())
        return std::nullopt;
    return message;
}

bool decodeInto (Reader reader, std::vector<OscMessage>& out, int depth)
{
    // Caps recursion: the top packet is depth 0, so bundles nested up to eight deep decode, and a
    // ninth level fails the whole packet.
    if (depth > 8)
        return false;

    // The copy reads ahead without moving reader, so a plain message is still decoded from its
    // first byte.
    Reader peek = reader;
    auto first = peek.readString();
    if (first && *first == "#bundle")
    {
        reader = peek;
        // The 8-byte time tag is read as two words and ignored; messages come back without their
        // timing.
        if (! reader.readUint32() || ! reader.readUint32()) // time tag
            return false;
        while (! reader.atEnd())
        {
            auto length = reader.readUint32();
            // Each element is a size word followed by that many bytes, and the size must be a
            // multiple of four.
            if (! length || *length % 4 != 0)
                return false;
            auto element = reader.readSubReader (*length);
            // One bad element fails the whole bundle; messages pushed before it stay in out, and
            // decodeOscPacket drops them.
            if (! element || ! decodeInto (*element, out, depth + 1))
                return false;
        }
        // A bundle with no elements succeeds with nothing added.
        return true;
    }

    auto message = decodeMessage (reader);
    if (! message)
        return false;
    out.push_back (std::move (*message));
    return true;
}
} // namespace

// One character per argument, chosen by the type the variant holds.
std::string OscMessage::typeTags() const
{
    std::string tags;
    for (const auto& argument : arguments)
        tags += std::visit (Overloaded {
                                [] (std::int32_t) { return 'i'; },
                                [] (float) { return 'f'; },
                                [] (const std::string&) { return 's'; },
                                [] (const OscBlob&) { return 'b'; },
                            },
                            argument);
    return tags;
}

// The index is checked first, so an out-of-range index gives false instead of reading past the
// vector.
bool OscMessage::isInt (size_t i) const { return i < size() && std::holds_alternative<std::int32_t> (arguments[i]); }
bool OscMessage::isFloat (size_t i) const { return i < size() && std::holds_alternative<float> (arguments[i]); }
bool OscMessage::isString (size_t i) const { return i < size() && std::holds_alternative<std::string> (arguments[i]); }
bool OscMessage::isBlob (size_t i) const { return i < size() && std::holds_alternative<OscBlob> (arguments[i]); }

std::optional<std::int32_t> OscMessage::intAt (size_t i) const
{
    return isInt (i) ? std::optional (std::get<std::int32_t> (arguments[i])) : std::nullopt;
}

std::optional<float> OscMessage::floatAt (size_t i) const
{
    return isFloat (i) ? std::optional (std::get<float> (arguments[i])) : std::nullopt;
}

std::optional<std::string> OscMessage::stringAt (size_t i) const
{
    return isString (i) ? std::optional (std::get<std::string> (arguments[i])) : std::nullopt;
}

std::optional<OscBlob> OscMessage::blobAt (size_t i) const
{
    return isBlob (i) ? std::optional (std::get<OscBlob> (arguments[i])) : std::nullopt;
}

std::string OscMessage::toString() const
{
    std::ostringstream text;
    text << address << " ," << typeTags();
    for (const auto& argument : arguments)
    {
        text << ' ';
        // Strings appear in quotes, blobs only by size, and floats in the stream's default
        // six-significant-digit form.
        std::visit (Overloaded {
                        [&] (std::int32_t v) { text << v; },
                        [&] (float v) { text << v; },
                        [&] (const std::string& v) { text << '"' << v << '"'; },
                        [&] (const OscBlob& v) { text << "blob[" << v.size() << ']'; },
                    },
                    argument);
    }
    return text.str();
}

void PrintTo (const OscMessage& message, std::ostream* os)
{
    *os << message.toString();
}

std::vector<std::uint8_t> encodeOscMessage (const OscMessage& message)
{
    std::vector<std::uint8_t> out;
    appendString (out, message.address);
    // The tag string is ',' followed by typeTags, so a message with no arguments still sends ",".
    std::string tags (1, ',');
    tags.append (message.typeTags());
    appendString (out, tags);

    for (const auto& argument : message.arguments)
    {
        // Ints keep their two's-complement bits, floats are sent as their raw bit pattern, and a
        // blob is a size word, its bytes, then NUL padding.
        std::visit (Overloaded {
                        [&] (std::int32_t v) { appendUint32 (out, (std::uint32_t) v); },
                        [&] (float v)
                        {
                            std::uint32_t bits;
                            std::memcpy (&bits, &v, sizeof (bits));
                            appendUint32 (out, bits);
                        },
                        [&] (const std::string& v) { appendString (out, v); },
                        [&] (const OscBlob& v)
                        {
                            appendUint32 (out, (std::uint32_t) v.size());
                            out.insert (out.end(), v.begin(), v.end());
                            padToFour (out);
                        },
                    },
                    argument);
    }
    return out;
}

std::optional<OscMessage> decodeOscMessage (const std::uint8_t* data, size_t size)
{
    // An empty or unaligned buffer is rejected before any read. A bundle fails inside
    // decodeMessage, because "#bundle" lacks the leading '/'.
    if (data == nullptr || size == 0 || size % 4 != 0)
        return std::nullopt;
    return decodeMessage (Reader (data, size));
}

std::vector<OscMessage> decodeOscPacket (const std::uint8_t* data, size_t size)
{
    std::vector<OscMessage> messages;
    // On any failure the partly filled vector is discarded and an empty one returned; a bundle
    // with no messages gives the same empty result.
    if (data == nullptr || size == 0 || size % 4 != 0 || ! decodeInto (Reader (data, size), messages, 0))
        return {};
    return messages;
}
} // namespace orvanth::test
