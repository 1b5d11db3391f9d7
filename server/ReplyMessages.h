#pragma once

#include <juce_core/juce_core.h>

// Reply texts that several request areas share word for word.
inline const juce::String noEditLoadedMessage = "No edit is currently loaded. Create a new project or load an existing one first.";
