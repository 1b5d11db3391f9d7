/*
 * Writes OSC datagrams into a byte vector by hand: big-endian words, zero padding, padded strings
 * and size-prefixed blobs, assembled as address, type tag string and arguments. One overload reads
 * a juce::OSCMessage. The other takes raw bytes with only int32 or string arguments and checks for
 * zero bytes before appending anything.
 */
#include "server/OscDatagramEncoding.h"

#include <cstring>
#include <string>

namespace
{
    void appendBytes (std::vector<char>& out, const void* data, size_t size)
    {
        const auto* bytes = static_cast<const char*> (data);
        out.insert (out.end(), bytes, bytes + size);
    }

    void appendZeros (std::vector<char>& out, size_t count)
    {
        out.insert (out.end(), count, '\0');
    }

    void appendInt32 (std::vector<char>& out, juce::uint32 value)
    {
        // Most significant byte first, whatever the host order: 0x01020304 becomes bytes 01 02 03
        // 04.
        const char bytes[4] { (char) (value >> 24), (char) (value >> 16), (char) (value >> 8), (char) value };
        appendBytes (out, bytes, sizeof (bytes));
    }

    void appendFloat32 (std::vector<char>& out, float value)
    {
        juce::uint32 bits = 0;
        static_assert (sizeof (bits) == sizeof (value));
        std::memcpy (&bits, &value, sizeof (bits));
        appendInt32 (out, bits);
    }

    // The text, its terminating zero, and zeros up to the next multiple of four.
    void appendString (std::vector<char>& out, const juce::String& text)
    {
        const auto size = text.getNumBytesAsUTF8();
        appendBytes (out, text.toRawUTF8(), size + 1);
        // ~size & 3 is the padding after the terminator. A 5-byte text takes 6 bytes with its
        // zero, plus 2, ending at 8. A 4-byte text takes 5, plus 3.
        appendZeros (out, ~size & 3);
    }

    void appendStringBytes (std::vector<char>& out, std::string_view bytes)
    {
        appendBytes (out, bytes.data(), bytes.size());
        // 4 - (size & 3) writes the terminator and padding together, one to four zeros: 5 bytes
        // get 3, and 4 bytes get 4.
        appendZeros (out, 4 - (bytes.size() & 3));
    }

    bool holdsZero (std::string_view bytes)
    {
        return bytes.find ('\0') != std::string_view::npos;
    }

    void appendBlob (std::vector<char>& out, const juce::MemoryBlock& blob)
    {
        appendInt32 (out, (juce::uint32) blob.getSize());
        appendBytes (out, blob.getData(), blob.getSize());
        // ~(size - 1) & 3 pads to four bytes with no terminator: 5 bytes get 3 and 4 get none. For
        // an empty blob, size - 1 wraps to all ones, so the padding is 0.
        appendZeros (out, ~(blob.getSize() - 1) & 3);
    }
}

bool appendOscDatagram (std::vector<char>& out, const juce::OSCMessage& message)
{
    const auto start = out.size();
    appendString (out, message.getAddressPattern().toString());

    out.push_back (',');
    for (const auto& argument : message)
        out.push_back ((char) argument.getType());
    out.push_back ('\0');
    // The tag string is ',' plus one tag per argument plus its zero, n + 2 bytes. ~(n + 1) & 3
    // pads it: two arguments give 4 bytes and no padding, and none gives ",\0" plus 2.
    appendZeros (out, ~((size_t) message.size() + 1) & 3);

    for (const auto& argument : message)
    {
        const auto type = argument.getType();

        if (type == juce::OSCTypes::int32)          appendInt32 (out, (juce::uint32) argument.getInt32());
        else if (type == juce::OSCTypes::float32)   appendFloat32 (out, argument.getFloat32());
        else if (type == juce::OSCTypes::string)    appendString (out, argument.getString());
        else if (type == juce::OSCTypes::blob)      appendBlob (out, argument.getBlob());
        else if (type == juce::OSCTypes::colour)    appendInt32 (out, argument.getColour().toInt32());
        else
        {
            out.resize (start);
            return false;
        }
    }

    return true;
}

bool appendOscDatagram (std::vector<char>& out, std::string_view address, std::initializer_list<OscByteArgument> arguments)
{
    if (holdsZero (address))
        return false;

    for (const auto& argument : arguments)
        if (const auto* bytes = std::get_if<std::string_view> (&argument); bytes != nullptr && holdsZero (*bytes))
            return false;

    appendStringBytes (out, address);

    std::string tags (",");

    for (const auto& argument : arguments)
        tags += std::holds_alternative<juce::int32> (argument) ? 'i' : 's';

    appendStringBytes (out, tags);

    for (const auto& argument : arguments)
    {
        if (const auto* number = std::get_if<juce::int32> (&argument))
            appendInt32 (out, (juce::uint32) *number);
        else
            appendStringBytes (out, std::get<std::string_view> (argument));
    }

    return true;
}
