/*
 * Builds the log line for an incoming OSC message. Each argument goes through
 * formatOscArgumentForLog, and the results are joined with ", " inside brackets after the quoted
 * address pattern.
 */
#include "server/OscArrivalLine.h"

#include <sstream>

juce::String formatOscArgumentForLog (const juce::OSCArgument& argument)
{
    if (argument.isFloat32())
    {
        // Default stream formatting keeps six significant digits, so 1234567.0f is written as
        // 1.23457e+06.
        std::ostringstream stream;
        stream << argument.getFloat32();
        return juce::String (stream.str());
    }

    if (argument.isInt32())
        return juce::String (argument.getInt32());

    if (argument.isString())
        return "'" + argument.getString() + "'";

    return "unknown type";
}

juce::String formatOscArrivalLine (const juce::OSCMessage& message)
{
    juce::StringArray arguments;

    for (const auto& argument : message)
        arguments.add (formatOscArgumentForLog (argument));

    return "Received OSC message - Pattern: '" + message.getAddressPattern().toString() + "'"
         + " Arguments: [" + arguments.joinIntoString (", ") + "]";
}
