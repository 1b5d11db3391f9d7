#pragma once

#include <juce_osc/juce_osc.h>

#include <cstddef>
#include <optional>
#include <string_view>

/** Reads one datagram from port 9000 as OSC 1.0, without trusting any of its bytes.

    JUCE's own OSC reader must never see a datagram from the port: an address byte above 0x7F
    sends its address tokeniser into a copy of negative length, and nested bundles cost it
    unbounded work. This reader accepts what JUCE accepts for well-formed traffic (int32, float32,
    string, blob and colour arguments, padded to four bytes, and bundles) and refuses the rest:

    - an address is '/' followed by printable ASCII other than blank and '#';
    - a string argument is valid UTF-8;
    - bundles nest at most maxBundleDepth deep (the outermost bundle counts as one).

    Its work is linear in the datagram's size and its recursion is bounded by the depth limit.
*/
struct OscDatagram
{
    enum class Kind
    {
        message,     // `message` holds it
        bundle,      // well-formed; the server ignores bundles, so its content is not kept
        malformed
    };

    Kind kind = Kind::malformed;
    std::optional<juce::OSCMessage> message;
};

namespace OscDatagramLimits
{
    // Bundles nested deeper than this are malformed.
    constexpr int maxBundleDepth = 8;
}

OscDatagram parseOscDatagram (const char* data, size_t size);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8 (std::string_view text) noexcept;
