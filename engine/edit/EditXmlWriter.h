#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace engine
{

// Writes a tree as the text of an XML document straight to a stream: byte for byte what
// tree.createXml()->writeTo (stream) writes with the default format (header, CRLF line ends,
// two-space indents, attributes wrapped after 60 characters, JUCE's escaping), without building
// the XML copy of the tree first. A large edit's XML copy is larger than the edit itself.
//
// Only what the edit reader reads back is written: names it takes (isStorableName), elements
// nested no deeper and a document no larger than it reads (EditLimits.h). At the first name, depth
// or size beyond that the writing stops, half-way, and the result says why. The caller throws
// away what was written.
juce::Result writeTreeAsXmlDocument (const juce::ValueTree&, juce::OutputStream&);

} // namespace engine
