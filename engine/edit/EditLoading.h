#pragma once

#include "engine/edit/Edit.h"
#include "engine/edit/EditLimits.h"

#include <memory>

namespace engine
{

// A fresh, empty EDIT tree: 120 bpm and 4/4 at beat 0, no tracks.
juce::ValueTree createEmptyEdit (Engine&);

// An edit built on the given EDIT tree (the tree is used, not copied). Null when the tree is not
// an EDIT tree, or holds more than an edit may (findEditSizeProblem); then `whyNot`, when
// given, says why.
std::unique_ptr<Edit> loadEditFromState (Engine&, const juce::ValueTree& editState, Edit::EditRole = Edit::forEditing,
                                         juce::String* whyNot = nullptr);

// An edit read from an edit file; the file becomes the edit's own. Null, never an exception,
// for anything that is not a readable edit file: missing, a folder, empty, not XML, truncated,
// another root element, more than an edit may hold. Then `whyNot`, when given, says why.
std::unique_ptr<Edit> loadEditFromFile (Engine&, const juce::File&, Edit::EditRole = Edit::forEditing,
                                        juce::String* whyNot = nullptr);

// The document of an edit file, or an invalid tree when the file is not a readable edit file.
juce::ValueTree readEditStateFromFile (const juce::File&);

// The same for the bytes of an edit file (UTF-8 XML).
juce::ValueTree readEditStateFromData (const void* data, size_t numBytes);

// The same for edit XML text.
juce::ValueTree readEditStateFromText (const juce::String& xmlText);

} // namespace engine
