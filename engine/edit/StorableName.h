#pragma once

#include <juce_core/juce_core.h>

namespace engine
{

/** Whether an edit file can hold this as the name of an element or a property: the names the
    edit reader reads back as they were, and no others.

    That is a non-empty run of ASCII letters, digits, '_', '-', '.' and ':', not beginning with
    "base64:" (the reader's mark of a binary value). XML itself allows more (letters beyond
    ASCII), but the reader does not, so the writer refuses them and nothing that turns request
    text into a property name may let one in.
*/
bool isStorableName (juce::StringRef name) noexcept;

/** The prefix under which a property holding binary data is written. */
inline constexpr char binaryPropertyPrefix[] = "base64:";
inline constexpr int binaryPropertyPrefixLength = (int) sizeof (binaryPropertyPrefix) - 1;

} // namespace engine
