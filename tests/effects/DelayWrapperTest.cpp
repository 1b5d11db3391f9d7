/*
 * Drives the Delay wrapper the same way the compressor tests do. It covers initialisation, aliases
 * and clamps, refused names and values, the two switches, and presets. The wrapper reports
 * delayTime in seconds but logs it in milliseconds. The engine plugin's "length" property holds it
 * as an int of whole milliseconds, so the time read back can sit below the time sent.
 */
#include "engine/plugins/effects/DelayPlugin.h"
#include "plugins/effects/DelayPlugin.h"
#include "tests/effects/WrapperTestFixture.h"

using namespace orvanth::test;

namespace
{
    struct ParameterCase
    {
        const char* name;
        float value;
        const char* reportedAs;
        float reported;
        float shownInLog;
    };

    // As the rows expect, delay time is clamped to 0.001–5 s and then cut to whole milliseconds.
    // Example: 0.2509 s is logged as 250.9 but reported as 0.25. Feedback is held to -60–0 dB and
    // mix to 0–1, and wet and wetLevel are aliases of mix.
    const ParameterCase delayParameters[] = {
        { "delayTime", 0.5f, "delayTime", 0.5f, 500.0f },
        { "time", 10.0f, "delayTime", 5.0f, 5000.0f },
        { "length", 0.0f, "delayTime", 0.001f, 1.0f },
        { "delayTime", 0.0015f, "delayTime", 0.001f, 1.5f },     // clamped, then cut to whole ms
        { "length", 0.2509f, "delayTime", 0.25f, 250.9f },
        { "feedback", 3.0f, "feedback", 0.0f, 0.0f },
        { "fb", -100.0f, "feedback", -60.0f, -60.0f },
        { "feedback", -9.5f, "feedback", -9.5f, -9.5f },
        { "mix", 0.45f, "mix", 0.45f, 0.45f },
        { "wet", 2.0f, "mix", 1.0f, 1.0f },
        { "wetLevel", -1.0f, "mix", 0.0f, 0.0f },
    };

    // The expected getParameters map, with the time in seconds.
    std::map<juce::String, float> delayRow (float seconds, float feedback, float mix)
    {
        return { { "delayTime", seconds }, { "feedback", feedback }, { "mix", mix } };
    }

    struct DelayWrapperTest : public WrapperTestFixture {};
}

// Initialising applies the default preset of 150 ms, -6 dB and 0.3 mix. That is why "Set length to
// 150" is already in the log.
TEST_F (DelayWrapperTest, InitializeTagsAppendsAndStartsFromTheDefaultPreset)
{
    LogCapture log;
    auto wrapper = makeWrapper ("Delay", "echo-1");
    ASSERT_NE (wrapper, nullptr);

    auto* engineDelay = dynamic_cast<engine::DelayPlugin*> (lastPluginOnTrack());
    ASSERT_NE (engineDelay, nullptr);
    EXPECT_EQ (engineDelay->state.getProperty ("frontendId").toString(), "echo-1");
    // The engine stores the default time as 150 whole milliseconds.
    EXPECT_EQ ((int) engineDelay->state.getProperty ("length"), 150);
    expectParameters (wrapper->getParameters(), delayRow (0.15f, -6.0f, 0.3f));
    EXPECT_TRUE (log.contains ("DelayPlugin: Set length to 150"));
    EXPECT_TRUE (log.contains ("DelayPlugin: Initialized with ID echo-1"));
    EXPECT_EQ (wrapper->getState().getProperty ("pluginType").toString(), "Delay");

    auto unused = PluginFactory::createPlugin ("Delay");
    EXPECT_FALSE (unused->setParameter ("mix", 0.5f));
    EXPECT_TRUE (log.contains ("DelayPlugin: Cannot set parameter - plugin not initialized"));
    EXPECT_FALSE (unused->initialize (nullptr, "x"));
    EXPECT_TRUE (log.contains ("DelayPlugin: Cannot initialize - track is null"));
}

TEST_F (DelayWrapperTest, ParametersTheirAliasesUnitsAndClamps)
{
    auto wrapper = makeWrapper ("Delay");
    ASSERT_NE (wrapper, nullptr);
    auto* engineDelay = dynamic_cast<engine::DelayPlugin*> (wrapper->getJucePlugin().get());
    ASSERT_NE (engineDelay, nullptr);

    for (const auto& c : delayParameters)
    {
        SCOPED_TRACE (testing::Message() << c.name << " " << c.value);
        LogCapture log;
        EXPECT_TRUE (wrapper->setParameter (c.name, c.value));
        // Compared exactly here; the whole-millisecond cut is what makes 0.0015 come back as
        // 0.001.
        EXPECT_FLOAT_EQ (wrapper->getParameters()[c.reportedAs], c.reported);
        EXPECT_TRUE (log.contains ("DelayPlugin: Set " + std::string (c.name) + " to " + shown (c.shownInLog)));
    }

    // The time is stored as whole milliseconds.
    wrapper->setParameter ("delayTime", 0.0015f);
    // The property must be an int, not just a value that reads as 1.
    EXPECT_TRUE (engineDelay->state.getProperty ("length").isInt());
    EXPECT_EQ ((int) engineDelay->state.getProperty ("length"), 1);
}

TEST_F (DelayWrapperTest, RefusesUnknownNamesAndSwitchesWithEnabledAndBypass)
{
    auto wrapper = makeWrapper ("Delay");
    ASSERT_NE (wrapper, nullptr);

    // Names are case-sensitive, and "delay" is not an alias of anything.
    for (const auto* name : { "Mix", "delay", "" })
    {
        LogCapture log;
        EXPECT_FALSE (wrapper->setParameter (name, 0.5f));
        EXPECT_TRUE (log.contains ("DelayPlugin: Unknown parameter: " + std::string (name)));
    }

    // NaN is refused, and mix keeps the default preset's 0.3.
    EXPECT_FALSE (wrapper->setParameter ("mix", std::nanf ("")));
    EXPECT_FLOAT_EQ (wrapper->getParameters()["mix"], 0.3f);

    // "bypass" 0.9 switches the plugin off, and "enabled" 1.0 switches it back on.
    EXPECT_TRUE (wrapper->setParameter ("bypass", 0.9f));
    EXPECT_FALSE (wrapper->getJucePlugin()->isEnabled());
    EXPECT_TRUE (wrapper->setParameter ("enabled", 1.0f));
    EXPECT_TRUE (wrapper->getJucePlugin()->isEnabled());
}

TEST_F (DelayWrapperTest, PresetsByNameInAnyCase)
{
    auto wrapper = makeWrapper ("Delay");
    ASSERT_NE (wrapper, nullptr);

    EXPECT_EQ (wrapper->getAvailablePresets(),
               juce::StringArray ({ "ambient", "default", "dotted_eighth", "dub", "echo", "eighth_note", "long_delay",
                                    "ping_pong", "quarter_note", "rockabilly", "sixteenth_note", "slapback", "subtle",
                                    "vocal_double" }));

    // Mixed-case keys such as "Echo" and "VOCAL_DOUBLE" check that preset lookup ignores case.
    // Each applied preset replaces all three parameters.
    const std::map<juce::String, std::map<juce::String, float>> rows {
        { "slapback", delayRow (0.05f, -20.0f, 0.4f) },      { "Echo", delayRow (0.375f, -4.0f, 0.35f) },
        { "quarter_note", delayRow (0.5f, -5.0f, 0.3f) },    { "eighth_note", delayRow (0.25f, -7.0f, 0.25f) },
        { "dotted_eighth", delayRow (0.375f, -5.0f, 0.3f) }, { "sixteenth_note", delayRow (0.125f, -8.0f, 0.2f) },
        { "ping_pong", delayRow (0.25f, -3.0f, 0.4f) },      { "long_delay", delayRow (1.0f, -2.0f, 0.5f) },
        { "ambient", delayRow (0.75f, -1.5f, 0.35f) },       { "rockabilly", delayRow (0.175f, -10.0f, 0.5f) },
        { "dub", delayRow (0.375f, -1.0f, 0.6f) },           { "subtle", delayRow (0.125f, -12.0f, 0.15f) },
        { "VOCAL_DOUBLE", delayRow (0.03f, -60.0f, 0.5f) },  { "default", delayRow (0.15f, -6.0f, 0.3f) },
    };

    for (const auto& [name, expected] : rows)
    {
        SCOPED_TRACE (name);
        LogCapture log;
        EXPECT_TRUE (wrapper->applyPreset (name));
        expectParameters (wrapper->getParameters(), expected);
        EXPECT_TRUE (log.contains ("DelayPlugin: Applied preset '" + name.toStdString() + "'"));
    }

    LogCapture log;
    // An unknown preset name is refused and logged.
    EXPECT_FALSE (wrapper->applyPreset ("tape"));
    EXPECT_TRUE (log.contains ("DelayPlugin: Unknown preset: tape"));
}
