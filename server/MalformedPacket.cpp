#include "server/MalformedPacket.h"

#include <algorithm>
#include <string>

namespace
{
    constexpr int minimumSizeWithPath = 5;
    constexpr int pathSearchLimit = 100;

    // Garbage need not be valid UTF-8; such bytes are kept one character each.
    juce::String bytesAsText (const char* data, int size)
    {
        if (juce::CharPointer_UTF8::isValidString (data, size))
            return juce::String::fromUTF8 (data, size);

        juce::String text;

        for (int i = 0; i < size; ++i)
            text << juce::String::charToString ((juce::juce_wchar) (unsigned char) data[i]);

        return text;
    }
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

juce::String extractMalformedPacketPath (const char* data, int size)
{
    if (data == nullptr || size < minimumSizeWithPath || data[0] != '/')
        return "unknown";

    const auto searchEnd = std::min (size, pathSearchLimit);

    for (int i = 1; i < searchEnd; ++i)
        if (data[i] == 0)
            return bytesAsText (data, i);

    return "unknown";
}
