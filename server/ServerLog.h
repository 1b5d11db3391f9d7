#pragma once

#include <juce_core/juce_core.h>
#include <string>

#include "logging/DAWLogger.h"

// The server's log lines carry no prefix of their own; every line goes through the one process log.
inline void logLine (const juce::String& text)
{
    DAWLogger::getInstance().log (text.toStdString());
}

// Floating-point numbers in the server's log lines: six digits after the point ("120.000000").
inline juce::String formatDouble (double value)
{
    return juce::String (std::to_string (value));
}

// Flags in log lines are written 1 or 0.
inline juce::String formatFlag (bool value)
{
    return value ? "1" : "0";
}

// Some lines and reply messages write a float the way juce::String does ("500.0", "0.5").
inline juce::String formatJuceFloat (float value)
{
    return juce::String (value);
}

// Device names in log lines and notices: an empty name is written "None".
inline juce::String nameOrNone (const juce::String& name)
{
    return name.isEmpty() ? juce::String ("None") : name;
}
