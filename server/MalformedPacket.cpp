#include "server/MalformedPacket.h"

#include <algorithm>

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
    juce::String text;
    text.preallocateBytes ((size_t) std::max (0, size) * 3);

    for (int i = 0; i < size; ++i)
        text << juce::String::toHexString ((int) (unsigned char) data[i]).paddedLeft ('0', 2) << " ";

    return text;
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
