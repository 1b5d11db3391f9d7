#pragma once

#include <juce_data_structures/juce_data_structures.h>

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

// Gives the tree's own properties (not its children's) their stored kinds.
void restoreStoredKinds (juce::ValueTree& tree);

} // namespace engine
