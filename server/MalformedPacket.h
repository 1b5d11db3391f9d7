#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <string_view>

// Helpers for a datagram that does not parse as OSC. They read only the bytes given, so they are
// safe on whatever arrives at the port.

// Every byte as two lower-case hex digits followed by a blank ("2f 64 00 ").
juce::String formatRawBytes (const char* data, int size);

// The OSC path the sender probably meant, as its bytes: from a leading '/' up to the first zero
// byte within the first 100 bytes. "unknown" for 4 bytes or less, no leading slash, or no zero
// byte there. The bytes need not be UTF-8.
std::string extractMalformedPacketPath (const char* data, int size);

// The path as text for the log: UTF-8 kept as it is; otherwise each byte one character, so
// that the line stays valid text.
juce::String malformedPacketPathAsText (std::string_view path);
