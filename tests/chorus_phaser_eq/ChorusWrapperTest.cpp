// The chorus wrapper's names, aliases, clamps, reported values and presets.

#include "tests/chorus_phaser_eq/WrapperFixture.h"

namespace
{
// One setParameter call and what it must leave behind: the engine property and its clamped value.
struct ParameterCase
{
    const char* name;
    float value;
    const char* property;       // engine value written
    float stored;
    const char* logged;         // the value as the success line shows it (the one received)
};

// Each clamp is hit from the side that matters. Rate 0.05 rises to 0.1 and 20 falls to 10 Hz,
// depth 15 falls to 10 ms, depth and mix at -1 rise to 0, and width 1.5 falls to 1. The log still
// shows the number that was sent.
const ParameterCase parameterCases[] {
    { "rate",          0.05f, "speedHz",       0.1f,  "0.05" },
    { "speedHz",       20.0f, "speedHz",       10.0f, "20" },
    { "speedHz",       2.5f,  "speedHz",       2.5f,  "2.5" },
    { "depth",         15.0f, "depthMs",       10.0f, "15" },
    { "depthMs",       -1.0f, "depthMs",       0.0f,  "-1" },
    { "depth",         0.4f,  "depthMs",       0.4f,  "0.4" },    // milliseconds as received
    { "mix",           -1.0f, "mixProportion", 0.0f,  "-1" },
    { "mixProportion", 0.7f,  "mixProportion", 0.7f,  "0.7" },
    { "width",         1.5f,  "width",         1.0f,  "1.5" },
    { "width",         0.0f,  "width",         0.0f,  "0" },
};

// A preset's expected engine values, with depth in milliseconds.
struct PresetRow
{
    const char* name;
    float rate, depth, mix, width;
};

const PresetRow presetRows[] {
    { "subtle_chorus",  0.5f, 0.3f,  0.3f,  0.5f },
    { "rich_chorus",    1.2f, 0.5f,  0.5f,  0.7f },
    { "deep_chorus",    0.8f, 0.7f,  0.6f,  0.8f },
    { "ensemble",       1.5f, 0.4f,  0.4f,  0.6f },
    { "vibrato",        5.0f, 0.2f,  1.0f,  0.3f },
    { "shimmer",        2.0f, 0.6f,  0.35f, 0.65f },
    { "vintage_chorus", 0.7f, 0.45f, 0.45f, 0.55f },
    { "wide_stereo",    0.3f, 0.8f,  0.5f,  1.0f },
};
} // namespace

using ChorusWrapper = WrapperFixture;

TEST_F (ChorusWrapper, StartsWithItsStartingValuesSetOneByOne)
{
    LogCapture log;
    // Creating the wrapper alone must set its four starting values, each with its own log line.
    auto chorus = addWrapper ("Chorus");
    ASSERT_NE (chorus, nullptr);

    EXPECT_FLOAT_EQ (engineValue (*chorus, "speedHz"), 1.0f);
    EXPECT_FLOAT_EQ (engineValue (*chorus, "depthMs"), 0.4f);
    EXPECT_FLOAT_EQ (engineValue (*chorus, "mixProportion"), 0.4f);
    EXPECT_FLOAT_EQ (engineValue (*chorus, "width"), 0.5f);

    // Depth reads back on a scale of 0 .. 1 per 10 ms.
    const std::map<juce::String, float> expected { { "rate", 1.0f }, { "depth", 0.04f }, { "mix", 0.4f }, { "width", 0.5f } };
    // Exactly four names are reported, so no alias appears in getParameters.
    const auto reported = chorus->getParameters();
    ASSERT_EQ (reported.size(), expected.size());

    for (const auto& [name, value] : expected)
        EXPECT_FLOAT_EQ (reported.at (name), value) << name;

    // Each starting value is logged as set, in the order rate, depth, mix, width, after the
    // initialised line.
    EXPECT_EQ (linesStartingWith (log, "ChorusPlugin: "),
               (std::vector<std::string> { "ChorusPlugin: Initialized on track with frontend ID: fx-1",
                                           "ChorusPlugin: Set rate to 1", "ChorusPlugin: Set depth to 0.4",
                                           "ChorusPlugin: Set mix to 0.4", "ChorusPlugin: Set width to 0.5" }));
}

TEST_F (ChorusWrapper, NamesAndAliasesWriteClampedValues)
{
    auto chorus = addWrapper ("Chorus");
    ASSERT_NE (chorus, nullptr);

    // One wrapper takes every case in turn, so each write starts from the value the previous case
    // left.
    for (const auto& c : parameterCases)
    {
        SCOPED_TRACE (testing::Message() << c.name << " = " << c.value);
        LogCapture log;

        EXPECT_TRUE (chorus->setParameter (c.name, c.value));
        EXPECT_FLOAT_EQ (engineValue (*chorus, c.property), c.stored);
        EXPECT_EQ (linesStartingWith (log, "ChorusPlugin: "),
                   (std::vector<std::string> { std::string ("ChorusPlugin: Set ") + c.name + " to " + c.logged }));
    }

    ASSERT_TRUE (chorus->setParameter ("depth", 15.0f));
    // 15 ms clamps to 10 ms, which reads back as 10 / 10 = 1.0 on the reported scale.
    EXPECT_FLOAT_EQ (chorus->getParameters().at ("depth"), 1.0f);
}

TEST_F (ChorusWrapper, RefusesNamesOutsideItsTable)
{
    auto chorus = addWrapper ("Chorus");
    ASSERT_NE (chorus, nullptr);
    const auto before = chorus->getState();

    // Names must match exactly: a capitalised name, a near alias, the empty name and a dotted form
    // are all refused, and enabled and bypass are not taken as switches.
    for (const char* name : { "enabled", "bypass", "Rate", "speed", "feedback", "", "depth.ms" })
    {
        SCOPED_TRACE (name);
        LogCapture log;
        EXPECT_FALSE (chorus->setParameter (name, 0.5f));
        EXPECT_TRUE (log.contains (std::string ("ChorusPlugin: Unknown parameter: ") + name));
    }

    // A refused name leaves the state as it was and the effect still enabled.
    EXPECT_TRUE (chorus->getState().isEquivalentTo (before));
    EXPECT_TRUE (chorus->isEnabled());
}

TEST_F (ChorusWrapper, PresetsWriteTheirRowsInNameOrder)
{
    auto chorus = addWrapper ("Chorus");
    ASSERT_NE (chorus, nullptr);

    // Presets are applied back to back on one wrapper, so each row must overwrite every value the
    // last one left.
    for (const auto& row : presetRows)
    {
        SCOPED_TRACE (row.name);
        LogCapture log;

        ASSERT_TRUE (chorus->applyPreset (row.name));
        EXPECT_FLOAT_EQ (engineValue (*chorus, "speedHz"), row.rate);
        EXPECT_FLOAT_EQ (engineValue (*chorus, "depthMs"), row.depth);
        EXPECT_FLOAT_EQ (engineValue (*chorus, "mixProportion"), row.mix);
        EXPECT_FLOAT_EQ (engineValue (*chorus, "width"), row.width);

        const auto lines = linesStartingWith (log, "ChorusPlugin: ");
        // Four set lines come first, in alphabetical order by name (depth, mix, rate, width)
        // rather than rate first, followed by the applied line.
        ASSERT_EQ (lines.size(), 5u);
        // rfind with position 0 matches only at the start, so this tests the prefix and leaves the
        // number free.
        EXPECT_EQ (lines[0].rfind ("ChorusPlugin: Set depth to ", 0), 0u);
        EXPECT_EQ (lines[1].rfind ("ChorusPlugin: Set mix to ", 0), 0u);
        EXPECT_EQ (lines[2].rfind ("ChorusPlugin: Set rate to ", 0), 0u);
        EXPECT_EQ (lines[3].rfind ("ChorusPlugin: Set width to ", 0), 0u);
        EXPECT_EQ (lines[4], std::string ("ChorusPlugin: Applied preset '") + row.name + "'");
    }
}
