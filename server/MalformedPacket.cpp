#include "server/MalformedPacket.h"

#include "server/OscDatagramParser.h"

#include <algorithm>
#include <string>

namespace
{
    constexpr int minimumSizeWithPath = 5;
    constexpr int pathSearchLimit = 100;

}

juce::String malformedPacketPathAsText (std::string_view path)
{
    // Strictly UTF-8 only: an overlong form read as text is shorter than its bytes.
    if (isValidUtf8 (path))
        return juce::String::fromUTF8 (path.data(), (int) path.size());

    juce::String text;

    for (const auto byte : path)
        text << juce::String::charToString ((juce::juce_wchar) (unsigned char) byte);

    return text;
}

juce::String formatRawBytes (const char* data, int size)
{
    // Built as plain bytes and converted once: appending to a juce::String measures the whole
    // text each time, which made a 64 kB datagram cost a third of a second.
    static constexpr char hexDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve ((size_t) std::max (0, size) * 3);

    for (int i = 0; i < size; ++i)
    {
        const auto byte = (unsigned char) data[i];
        text += hexDigits[byte >> 4];
        text += hexDigits[byte & 0x0f];
        text += ' ';
    }

    return juce::String (text.data(), text.size());
}

std::string extractMalformedPacketPath (const char* data, int size)
{
    if (data == nullptr || size < minimumSizeWithPath || data[0] != '/')
        return "unknown";

    const auto searchEnd = std::min (size, pathSearchLimit);

    for (int i = 1; i < searchEnd; ++i)
        if (data[i] == 0)
            return std::string (data, (size_t) i);

    return "unknown";
}
