/*
 * Pins down how RequestArguments reads an OSC message. A leading string argument is the request id
 * and is skipped by the 1-based indices; without one there is no id, and index 1 is the first
 * argument. The tests cover the id suffix strings, exact type tests, defaults read from wrong
 * types, and the int, float and flag reads of numbers, including truncation and values past the
 * int range.
 */
#include "server/RequestArguments.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
juce::OSCMessage messageWith (std::initializer_list<juce::OSCArgument> arguments)
{
    juce::OSCMessage message ("/daw/test");

    for (const auto& argument : arguments)
        message.addArgument (argument);

    return message;
}

TEST (RequestArguments, ALeadingStringIsTheRequestIdAndOwnArgumentsFollowIt)
{
    const auto message = messageWith ({ juce::OSCArgument ("req-1"), juce::OSCArgument (5), juce::OSCArgument (0.5f) });
    const RequestArguments args (message);

    ASSERT_TRUE (args.requestId().has_value());
    EXPECT_EQ (*args.requestId(), "req-1");
    // Indices are 1-based and count from after the id: with id "req-1", index 1 is the int 5 and
    // index 2 is the float 0.5, so size() is 2 and index 3 is absent.
    EXPECT_EQ (args.paramOffset(), 1);
    EXPECT_EQ (args.size(), 2);
    EXPECT_TRUE (args.isInt32 (1));
    EXPECT_TRUE (args.isFloat32 (2));
    EXPECT_FALSE (args.has (3));
    EXPECT_EQ (args.withRequestIdSuffix(), " with request ID: req-1");
    EXPECT_EQ (args.requestIdSuffix(), ", Request ID: req-1");
}

TEST (RequestArguments, ALeadingNumberMeansNoRequestId)
{
    const auto message = messageWith ({ juce::OSCArgument (7), juce::OSCArgument ("name") });
    const RequestArguments args (message);

    EXPECT_FALSE (args.requestId().has_value());
    EXPECT_EQ (args.paramOffset(), 0);
    EXPECT_EQ (args.getInt32 (1), 7);
    EXPECT_EQ (args.getString (2), "name");
    EXPECT_EQ (args.withRequestIdSuffix(), "");
    EXPECT_EQ (args.requestIdSuffix(), "");
}

TEST (RequestArguments, AnEmptyLeadingStringIsAnEmptyRequestId)
{
    const auto message = messageWith ({ juce::OSCArgument (juce::String()) });
    const RequestArguments args (message);

    // An empty leading string is still an id: it is present and empty, and it takes the only
    // argument, so size() is 0.
    ASSERT_TRUE (args.requestId().has_value());
    EXPECT_TRUE (args.requestId()->isEmpty());
    EXPECT_EQ (args.size(), 0);
}

TEST (RequestArguments, NoArgumentsAtAll)
{
    const juce::OSCMessage message ("/daw/test");
    const RequestArguments args (message);

    EXPECT_FALSE (args.requestId().has_value());
    EXPECT_EQ (args.size(), 0);
    EXPECT_FALSE (args.has (1));
    // With no arguments, both index 0 and index 1 read as absent.
    EXPECT_FALSE (args.has (0));
    EXPECT_FALSE (args.isNumber (1));
}

TEST (RequestArguments, TypeTestsAreExactAndWrongTypesReadAsDefaults)
{
    const auto message = messageWith ({ juce::OSCArgument ("id"), juce::OSCArgument (3), juce::OSCArgument (2.5f), juce::OSCArgument ("s") });
    const RequestArguments args (message);

    // isInt32 and isFloat32 match only the exact OSC type. Reading through the wrong typed getter
    // gives 0, 0.0f or an empty string rather than converting. isNumber accepts both int and float
    // but not string.
    EXPECT_FALSE (args.isFloat32 (1));
    EXPECT_FALSE (args.isInt32 (2));
    EXPECT_EQ (args.getFloat32 (1), 0.0f);
    EXPECT_EQ (args.getInt32 (2), 0);
    EXPECT_EQ (args.getString (1), "");
    EXPECT_TRUE (args.isNumber (1));
    EXPECT_TRUE (args.isNumber (2));
    EXPECT_FALSE (args.isNumber (3));
}

// One argument and the float, int and flag it should read as; name labels the generated test.
struct NumberCase
{
    const char* name;
    juce::OSCArgument argument;
    float asFloat;
    int asInt;
    bool asFlag;
};

class RequestArgumentNumbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P (RequestArgumentNumbers, ReadIntsAndFloatsAlike)
{
    const auto message = messageWith ({ GetParam().argument });
    const RequestArguments args (message);

    EXPECT_EQ (args.getNumberAsFloat (1), GetParam().asFloat);
    EXPECT_EQ (args.getNumberAsInt (1), GetParam().asInt);
    EXPECT_EQ (args.getNumberAsFlag (1), GetParam().asFlag);
}

// Ints convert to float exactly. Floats convert to int by truncation toward zero (2.9 gives 2,
// -2.9 gives -2, 0.5 gives 0). The flag is true for any nonzero value, so 0.5 is true although its
// int is 0, while -0.0f is false.
INSTANTIATE_TEST_SUITE_P (
    Cases, RequestArgumentNumbers,
    ::testing::Values (NumberCase { "IntTwo", juce::OSCArgument (2), 2.0f, 2, true },
                       NumberCase { "IntZero", juce::OSCArgument (0), 0.0f, 0, false },
                       NumberCase { "FloatTruncatedDown", juce::OSCArgument (2.9f), 2.9f, 2, true },
                       NumberCase { "NegativeFloatTruncatedUp", juce::OSCArgument (-2.9f), -2.9f, -2, true },
                       NumberCase { "FloatHalf", juce::OSCArgument (0.5f), 0.5f, 0, true },
                       NumberCase { "FloatZero", juce::OSCArgument (0.0f), 0.0f, 0, false },
                       NumberCase { "FloatNegativeZero", juce::OSCArgument (-0.0f), -0.0f, 0, false }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (RequestArguments, FloatsBeyondTheIntRangeDoNotOverflow)
{
    const auto huge = messageWith ({ juce::OSCArgument (1.0e20f), juce::OSCArgument (-1.0e20f),
                                     juce::OSCArgument (std::numeric_limits<float>::quiet_NaN()) });
    const RequestArguments args (huge);

    // 1e20 is above the int range, so the int read must saturate rather than wrap: the test asks
    // only that it stay above two billion, while -1e20 must give exactly INT_MIN.
    EXPECT_GT (args.getNumberAsInt (1), 2000000000);
    EXPECT_EQ (args.getNumberAsInt (2), std::numeric_limits<int>::min());
    // NaN reads as int 0 yet as a true flag, so the flag does not follow from the int value.
    EXPECT_EQ (args.getNumberAsInt (3), 0);
    EXPECT_TRUE (args.getNumberAsFlag (3));
}
} // namespace
