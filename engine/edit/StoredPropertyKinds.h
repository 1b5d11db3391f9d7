#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace engine
{

// A file keeps every property as text; the engine stores its own numbers and flags as numbers and
// flags. Reading a document back, the engine's own properties get their stored kind again, so a
// loaded edit holds the same values as a built one, and a note carries no string per number.
//
// The value for a property read as text: the engine's kind for that property of that tree type,
// when the text is exactly how that value is written (so a save writes the same bytes again);
// the text itself otherwise (other properties, foreign spellings such as "07" or "1e2").
juce::var storedValueFromText (const juce::Identifier& treeType, const juce::Identifier& property, const juce::String& text);

// The stored values of a document's properties, for one document: as storedValueFromText, with
// texts held in strings of their own rather than the parser's.
//
// Decimal texts repeat a great deal (grid positions and lengths), and checking that one is written
// exactly as its value would be means formatting the number again, which costs far more than a
// lookup: the answers are remembered, up to a bound.
class StoredKindRestorer
{
public:
    juce::var valueFor (const juce::Identifier& treeType, const juce::Identifier& property, const juce::String& text);

private:
    struct TextHash
    {
        using is_transparent = void;
        size_t operator() (std::string_view s) const noexcept   { return std::hash<std::string_view>() (s); }
    };

    static constexpr size_t maximumRememberedTexts = 16384;
    std::unordered_map<std::string, std::optional<double>, TextHash, std::equal_to<>> realTexts;

    juce::var realFromText (const juce::String&);
    static juce::var keptApart (juce::var);
};

} // namespace engine
