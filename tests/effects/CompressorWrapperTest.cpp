/*
 * Drives the Compressor wrapper that PluginFactory creates through WrapperTestFixture. It covers
 * initialisation on the track, parameter names and their aliases with clamping, refused names and
 * values, the enabled and bypass switches, and the named presets. Each test compares the wrapper's
 * getParameters report, the engine plugin behind it, and the lines captured by LogCapture.
 * Threshold is set and logged in dB but reported as linear gain, so the expected tables convert it
 * with gainOf.
 */
#include "engine/plugins/effects/CompressorPlugin.h"
#include "plugins/effects/CompressorPlugin.h"
#include "tests/effects/WrapperTestFixture.h"

using namespace orvanth::test;

namespace
{
    float gainOf (float decibels)    { return juce::Decibels::decibelsToGain (decibels); }

    // One parameter set, with five parts: the name and value sent, the key read back from
    // getParameters, the value expected under that key, and the number the log line should show.
    struct ParameterCase
    {
        const char* name;
        float value;
        const char* reportedAs;
        float reported;
        float shownInLog;
    };

    // As the rows expect, threshold is reported as gain clamped to 0.01–1 while its log line keeps
    // the dB value sent. Ratio is clamped to 1–100, attack is raised to at least 0.1, release is
    // held to 1–1000, and output gain to ±24. Example: "ratio" 250 is reported and logged as 100.
    const ParameterCase compressorParameters[] = {
        { "threshold", -12.0f, "threshold", gainOf (-12.0f), -12.0f },
        { "thresh", -60.0f, "threshold", 0.01f, -60.0f },
        { "threshold", 6.0f, "threshold", 1.0f, 6.0f },
        { "ratio", 4.0f, "ratio", 4.0f, 4.0f },
        { "ratio", 0.5f, "ratio", 1.0f, 1.0f },
        { "ratio", 250.0f, "ratio", 100.0f, 100.0f },
        { "attack", 0.0f, "attack", 0.1f, 0.1f },
        { "attackTime", 30.0f, "attack", 30.0f, 30.0f },
        { "release", 5000.0f, "release", 1000.0f, 1000.0f },
        { "releaseTime", 0.0f, "release", 1.0f, 1.0f },
        { "makeupGain", 30.0f, "outputGain", 24.0f, 24.0f },
        { "outputDb", -3.0f, "outputGain", -3.0f, -3.0f },
        { "outputGain", -40.0f, "outputGain", -24.0f, -24.0f },
        { "gain", 2.5f, "outputGain", 2.5f, 2.5f },
    };

    // Builds the expected getParameters map in its own units, converting only the threshold from
    // dB to gain.
    std::map<juce::String, float> compressorRow (float thresholdDb, float ratio, float attack, float release, float output)
    {
        return { { "threshold", gainOf (thresholdDb) }, { "ratio", ratio }, { "attack", attack },
                 { "release", release }, { "outputGain", output } };
    }

    struct CompressorWrapperTest : public WrapperTestFixture {};
}

// A single LogCapture spans the whole test, so it also holds the lines from the unused wrapper
// below. That wrapper is never initialised: setParameter is refused before any track exists, and
// initialize refuses a null track.
TEST_F (CompressorWrapperTest, InitializeTagsAppendsAndStartsFromTheDefaultPreset)
{
    LogCapture log;
    auto wrapper = makeWrapper ("Compressor", "comp-1");
    ASSERT_NE (wrapper, nullptr);

    auto* engineCompressor = dynamic_cast<engine::CompressorPlugin*> (lastPluginOnTrack());
    ASSERT_NE (engineCompressor, nullptr);
    EXPECT_EQ (engineCompressor->state.getProperty ("frontendId").toString(), "comp-1");
    expectParameters (wrapper->getParameters(), compressorRow (-12.0f, 4.0f, 10.0f, 100.0f, 0.0f));
    // 0.251 is the gain of the default preset's -12 dB threshold, and 0.25 is the reciprocal of
    // its 4:1 ratio.
    EXPECT_NEAR (engineCompressor->getThreshold(), 0.251f, 0.001f);
    EXPECT_FLOAT_EQ (engineCompressor->getRatio(), 0.25f);
    EXPECT_TRUE (log.contains ("CompressorPlugin: Initialized with ID comp-1"));
    EXPECT_EQ (wrapper->getState().getProperty ("pluginType").toString(), "Compressor");

    auto unused = PluginFactory::createPlugin ("Compressor");
    EXPECT_FALSE (unused->setParameter ("ratio", 2.0f));
    EXPECT_TRUE (log.contains ("CompressorPlugin: Cannot set parameter - plugin not initialized"));
    EXPECT_FALSE (unused->initialize (nullptr, "x"));
    EXPECT_TRUE (log.contains ("CompressorPlugin: Cannot initialize - track is null"));
}

TEST_F (CompressorWrapperTest, ParametersTheirAliasesUnitsAndClamps)
{
    auto wrapper = makeWrapper ("Compressor");
    ASSERT_NE (wrapper, nullptr);

    for (const auto& c : compressorParameters)
    {
        SCOPED_TRACE (testing::Message() << c.name << " " << c.value);
        // A fresh capture for each case, so `contains` only sees the line from this one set.
        LogCapture log;
        EXPECT_TRUE (wrapper->setParameter (c.name, c.value));
        // The tolerance is relative, 1e-4 of the expected value, but never less than 1e-4
        // absolute.
        EXPECT_NEAR (wrapper->getParameters()[c.reportedAs], c.reported, 1.0e-4f * std::max (1.0f, std::abs (c.reported)));
        EXPECT_TRUE (log.contains ("CompressorPlugin: Set " + std::string (c.name) + " to " + shown (c.shownInLog)));
    }
}

TEST_F (CompressorWrapperTest, KneeUnknownNamesAndSwitches)
{
    auto wrapper = makeWrapper ("Compressor");
    ASSERT_NE (wrapper, nullptr);
    const auto before = wrapper->getParameters();

    // Knee names are refused with their own message rather than being reported as unknown.
    for (const auto* name : { "knee", "kneeWidth" })
    {
        LogCapture log;
        EXPECT_FALSE (wrapper->setParameter (name, 3.0f));
        EXPECT_TRUE (log.contains ("CompressorPlugin: Knee parameter not supported in this implementation"));
        EXPECT_FALSE (log.containsStartingWith ("CompressorPlugin: Unknown parameter"));
    }

    // Names are matched case-sensitively, so "Knee" and "Threshold" are unknown, and so is an
    // empty name.
    for (const auto* name : { "Knee", "Threshold", "" })
    {
        LogCapture log;
        EXPECT_FALSE (wrapper->setParameter (name, 3.0f));
        EXPECT_TRUE (log.contains ("CompressorPlugin: Unknown parameter: " + std::string (name)));
    }

    // A NaN value is refused and leaves every parameter as it was before.
    EXPECT_FALSE (wrapper->setParameter ("threshold", std::nanf ("")));
    expectParameters (wrapper->getParameters(), before);

    // 0.2 counts as off for both switches: "enabled" 0.2 disables the plugin, and "bypass" 0.2
    // enables it again.
    EXPECT_TRUE (wrapper->setParameter ("enabled", 0.2f));
    EXPECT_FALSE (wrapper->getJucePlugin()->isEnabled());
    EXPECT_TRUE (wrapper->setParameter ("bypass", 0.2f));
    EXPECT_TRUE (wrapper->getJucePlugin()->isEnabled());
}

TEST_F (CompressorWrapperTest, PresetsByNameInAnyCase)
{
    auto wrapper = makeWrapper ("Compressor");
    ASSERT_NE (wrapper, nullptr);

    // The preset list comes back sorted by name.
    EXPECT_EQ (wrapper->getAvailablePresets(),
               juce::StringArray ({ "aggressive", "bass", "default", "drum_bus", "gentle", "guitar", "limiter",
                                    "master_bus", "parallel", "piano", "transparent", "vocal" }));

    // Mixed-case keys such as "Vocal" and "LIMITER" check that preset lookup ignores case, while
    // the log line echoes the name as given.
    const std::map<juce::String, std::map<juce::String, float>> rows {
        { "gentle", compressorRow (-18.0f, 2.0f, 10.0f, 150.0f, 0.0f) },
        { "Vocal", compressorRow (-15.0f, 3.0f, 5.0f, 100.0f, 2.0f) },
        { "drum_bus", compressorRow (-10.0f, 4.0f, 1.0f, 50.0f, 3.0f) },
        { "bass", compressorRow (-12.0f, 5.0f, 10.0f, 200.0f, 2.0f) },
        { "master_bus", compressorRow (-6.0f, 2.5f, 15.0f, 250.0f, 1.0f) },
        { "aggressive", compressorRow (-20.0f, 8.0f, 0.5f, 50.0f, 6.0f) },
        { "LIMITER", compressorRow (-3.0f, 20.0f, 0.1f, 30.0f, 0.0f) },
        { "guitar", compressorRow (-14.0f, 4.0f, 2.0f, 80.0f, 3.0f) },
        { "piano", compressorRow (-10.0f, 3.0f, 20.0f, 300.0f, 1.0f) },
        { "parallel", compressorRow (-25.0f, 10.0f, 0.5f, 40.0f, -6.0f) },
        { "transparent", compressorRow (-8.0f, 1.5f, 25.0f, 400.0f, 0.0f) },
        { "default", compressorRow (-12.0f, 4.0f, 10.0f, 100.0f, 0.0f) },
    };

    for (const auto& [name, expected] : rows)
    {
        SCOPED_TRACE (name);
        LogCapture log;
        EXPECT_TRUE (wrapper->applyPreset (name));
        expectParameters (wrapper->getParameters(), expected, 1.0e-4f);
        EXPECT_TRUE (log.contains ("CompressorPlugin: Applied preset '" + name.toStdString() + "'"));
    }

    LogCapture log;
    EXPECT_FALSE (wrapper->applyPreset ("squash"));
    EXPECT_TRUE (log.contains ("CompressorPlugin: Unknown preset: squash"));
}
