#pragma once

#include <cstddef>
#include <string_view>

namespace orvanth::test
{
// How many times `part` stands in `text`, without overlaps (a log line counted in a log).
inline size_t countOccurrences (std::string_view text, std::string_view part)
{
    size_t count = 0;

    for (auto at = text.find (part); at != std::string_view::npos; at = text.find (part, at + part.size()))
        ++count;

    return count;
}
} // namespace orvanth::test
