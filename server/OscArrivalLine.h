#pragma once

#include <juce_osc/juce_osc.h>

// The line logged for every request before it is dispatched:
// Received OSC message - Pattern: '/daw/play' Arguments: ['abc', 5]
juce::String formatOscArrivalLine (const juce::OSCMessage& message);

// One argument as the arrival line writes it: a float as a standard stream writes it (120, 0.5),
// an int32 in decimal, a string in single quotes, anything else as "unknown type".
juce::String formatOscArgumentForLog (const juce::OSCArgument& argument);
