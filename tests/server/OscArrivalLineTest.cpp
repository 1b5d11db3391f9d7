/*
 * Checks the line logged when an OSC message arrives. The pattern appears in single quotes, then
 * the arguments in brackets separated by commas: strings quoted, int32 in decimal, floats as a
 * default-formatted standard stream writes them, and blobs or colours as "unknown type".
 * formatOscArgumentForLog formats one argument, and formatOscArrivalLine the whole line.
 */
#include "server/OscArrivalLine.h"

#include <gtest/gtest.h>

namespace
{
TEST (OscArrivalLine, WritesStringsQuotedAndIntsInDecimal)
{
    juce::OSCMessage message ("/daw/play");
    message.addString ("abc");
    message.addInt32 (5);

    EXPECT_EQ (formatOscArrivalLine (message).toStdString(),
               "Received OSC message - Pattern: '/daw/play' Arguments: ['abc', 5]");
}

TEST (OscArrivalLine, WritesNoArgumentsAsEmptyBrackets)
{
    EXPECT_EQ (formatOscArrivalLine (juce::OSCMessage ("/daw/init")).toStdString(),
               "Received OSC message - Pattern: '/daw/init' Arguments: []");
}

struct FloatCase
{
    const char* name;
    float value;
    const char* expected;
};

class OscArrivalLineFloats : public ::testing::TestWithParam<FloatCase> {};

// Six significant digits, as a stream gives by default. 1/3 shows as 0.333333, and 1234567 needs
// seven digits, so it switches to exponent form.
TEST_P (OscArrivalLineFloats, WritesFloatsLikeAStandardStream)
{
    EXPECT_EQ (formatOscArgumentForLog (juce::OSCArgument (GetParam().value)).toStdString(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P (Cases, OscArrivalLineFloats,
                          ::testing::Values (FloatCase { "Whole", 120.0f, "120" },
                                             FloatCase { "Half", 0.5f, "0.5" },
                                             FloatCase { "Negative", -1.0f, "-1" },
                                             FloatCase { "SixSignificantDigits", 1.0f / 3.0f, "0.333333" },
                                             FloatCase { "Large", 1234567.0f, "1.23457e+06" },
                                             FloatCase { "Small", 0.0001f, "0.0001" }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// An empty string still shows as two quotes.
TEST (OscArrivalLine, WritesBlobsAndColoursAsUnknownType)
{
    juce::OSCMessage message ("/x");
    message.addBlob (juce::MemoryBlock (3));
    message.addColour (juce::OSCColour::fromInt32 (0x11223344));
    message.addString ("");

    EXPECT_EQ (formatOscArrivalLine (message).toStdString(),
               "Received OSC message - Pattern: '/x' Arguments: [unknown type, unknown type, '']");
}
} // namespace
