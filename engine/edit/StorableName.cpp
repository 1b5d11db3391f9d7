/*
 * Checks a name against the edit file's rules: it is refused when empty or when it starts with the
 * binary prefix, and otherwise each code point must be an ASCII name character.
 */
#include "engine/edit/StorableName.h"

namespace engine
{

namespace
{
    constexpr bool isNameCharacter (juce::juce_wchar c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '_' || c == '-' || c == '.' || c == ':';
    }

    bool startsWithBinaryPrefix (juce::StringRef name) noexcept
    {
        return name.text.compareUpTo (juce::CharPointer_ASCII (binaryPropertyPrefix), binaryPropertyPrefixLength) == 0;
    }
}

bool isStorableName (juce::StringRef name) noexcept
{
    if (name.isEmpty() || startsWithBinaryPrefix (name))
        return false;

    // The loop walks decoded code points, so a letter beyond ASCII fails as a single character.
    for (auto c = name.text; ! c.isEmpty();)
        if (! isNameCharacter (c.getAndAdvance()))
            return false;

    return true;
}

} // namespace engine
