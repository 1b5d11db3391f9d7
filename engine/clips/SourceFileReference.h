#pragma once

#include <juce_core/juce_core.h>

namespace engine
{

// The audio file a clip plays, as stored in the clip's tree (a full path).
struct SourceFileReference
{
    juce::String source;

    juce::File getFile() const                  { return source.isEmpty() ? juce::File() : juce::File (source); }
    bool isEmpty() const noexcept               { return source.isEmpty(); }
};

} // namespace engine
