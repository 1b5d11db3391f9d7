#pragma once

// Datagrams built byte by byte for the hostile-input tests and the fuzzer.

#include "tests/support/OscMessage.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orvanth::test
{
using Bytes = std::vector<std::uint8_t>;

inline void appendInt32 (Bytes& out, std::uint32_t value)
{
    out.insert (out.end(), { (std::uint8_t) (value >> 24), (std::uint8_t) (value >> 16),
                             (std::uint8_t) (value >> 8), (std::uint8_t) value });
}

// A string as OSC writes it: the bytes, a zero, zeros up to a multiple of four.
inline void appendPaddedString (Bytes& out, const std::string& text)
{
    for (const auto c : text)
        out.push_back ((std::uint8_t) c);

    out.push_back (0);

    while (out.size() % 4 != 0)
        out.push_back (0);
}

// "#bundle", a time tag of 1 (immediately), then each element with its size in front.
inline Bytes bundleOfElements (const std::vector<Bytes>& elements)
{
    Bytes bundle;
    appendPaddedString (bundle, "#bundle");
    appendInt32 (bundle, 0);
    appendInt32 (bundle, 1);

    for (const auto& element : elements)
    {
        appendInt32 (bundle, (std::uint32_t) element.size());
        bundle.insert (bundle.end(), element.begin(), element.end());
    }

    return bundle;
}

// `content` wrapped in bundles `depth` times (depth 0 gives content itself).
inline Bytes nestedInBundles (Bytes content, int depth)
{
    for (int i = 0; i < depth; ++i)
        content = bundleOfElements ({ content });

    return content;
}
} // namespace orvanth::test
