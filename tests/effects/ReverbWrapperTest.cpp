/*
 * Checks the frontend "Reverb" wrapper against the engine reverb it drives, mostly by reading back
 * getParameters() and the log lines caught by LogCapture. Each test builds its own wrapper: most
 * come from makeWrapper, after which the engine reverb is the last plugin on the fixture's track
 * and carries the frontendId tag, while one comes straight from PluginFactory and is never
 * initialised. The tests cover refusals before initialisation, parameter names and their aliases
 * with clamping, enable and bypass, refused input, named presets, and restoring a saved state.
 */
#include "engine/plugins/effects/ReverbPlugin.h"
#include "plugins/effects/ReverbPlugin.h"
#include "tests/effects/WrapperTestFixture.h"

#include <limits>

using namespace orvanth::test;

namespace
{
    // One row of the parameter table: the name passed to setParameter, the value sent, the key
    // getParameters() reports it under, the value expected back after clamping or snapping, and
    // the value the log line is expected to show.
    struct ParameterCase
    {
        const char* name;
        float value;
        const char* reportedAs;
        float stored;
        float shownInLog;
    };

    // Several aliases share each reported key, and a stored value is clamped to 0..1: roomSize 1.7
    // reads back as 1.0, and an infinite stereoWidth as 1.0. Freeze snaps to 0 or 1 only above 0.5
    // (0.51 gives 1, 0.5 gives 0), yet the log echoes the raw value, such as -4 for "mode".
    const ParameterCase reverbParameters[] = {
        { "roomSize", 1.7f, "roomSize", 1.0f, 1.0f },
        { "size", 0.25f, "roomSize", 0.25f, 0.25f },
        { "damping", -1.0f, "damping", 0.0f, 0.0f },
        { "damp", 0.6f, "damping", 0.6f, 0.6f },
        { "wetLevel", 0.7f, "wetLevel", 0.7f, 0.7f },
        { "wet", -0.2f, "wetLevel", 0.0f, 0.0f },
        { "mix", 0.45f, "wetLevel", 0.45f, 0.45f },
        { "dryLevel", 0.8f, "dryLevel", 0.8f, 0.8f },
        { "dry", 3.0f, "dryLevel", 1.0f, 1.0f },
        { "width", 0.3f, "width", 0.3f, 0.3f },
        { "stereoWidth", std::numeric_limits<float>::infinity(), "width", 1.0f, 1.0f },
        { "freezeMode", 0.51f, "freezeMode", 1.0f, 0.51f },
        { "freeze", 0.5f, "freezeMode", 0.0f, 0.5f },
        { "frozen", 2.0f, "freezeMode", 1.0f, 2.0f },
        { "mode", -4.0f, "freezeMode", 0.0f, -4.0f },
    };

    // The values expected from the "default" preset, which an initialised wrapper starts from;
    // freeze is off.
    const std::map<juce::String, float> defaultRow { { "roomSize", 0.5f }, { "damping", 0.5f }, { "wetLevel", 0.33f },
                                                     { "dryLevel", 0.4f }, { "width", 1.0f }, { "freezeMode", 0.0f } };

    // Builds an expected row for a preset; freezeMode is always 0, since applying any preset is
    // expected to turn freeze off.
    std::map<juce::String, float> reverbRow (float roomSize, float damping, float wet, float dry, float width)
    {
        return { { "roomSize", roomSize }, { "damping", damping }, { "wetLevel", wet },
                 { "dryLevel", dry }, { "width", width }, { "freezeMode", 0.0f } };
    }

    struct ReverbWrapperTest : public WrapperTestFixture {};
}

TEST_F (ReverbWrapperTest, InitializeTagsAppendsAndStartsFromTheDefaultPreset)
{
    LogCapture log;
    auto wrapper = makeWrapper ("Reverb", "verb-1");
    ASSERT_NE (wrapper, nullptr);

    auto* engineReverb = dynamic_cast<engine::ReverbPlugin*> (lastPluginOnTrack());
    ASSERT_NE (engineReverb, nullptr) << "the engine reverb is the track's last plugin";
    EXPECT_EQ (engineReverb, wrapper->getJucePlugin().get());
    // The frontend ID given to makeWrapper is written onto the engine plugin's own state, where
    // setState must keep it.
    EXPECT_EQ (engineReverb->state.getProperty ("frontendId").toString(), "verb-1");
    expectParameters (wrapper->getParameters(), defaultRow);
    EXPECT_EQ (wrapper->getPluginType(), "Reverb");

    EXPECT_TRUE (log.contains ("ReverbPlugin: Applied preset 'default'"));
    EXPECT_TRUE (log.contains ("ReverbPlugin: Initialized with ID verb-1"));

    const auto state = wrapper->getState();
    EXPECT_EQ (state.getProperty ("pluginType").toString(), "Reverb");
    EXPECT_EQ (state.getProperty ("frontendId").toString(), "verb-1");
    EXPECT_DOUBLE_EQ ((double) state.getProperty ("roomSize"), 0.5);
    // getState adds pluginType to what it returns, but the engine plugin's state must not gain it,
    // so the returned tree cannot be the engine state itself.
    EXPECT_FALSE (engineReverb->state.hasProperty ("pluginType")) << "the state is a detached copy";
}

TEST_F (ReverbWrapperTest, RefusalsBeforeAndDuringInitialize)
{
    LogCapture log;
    auto wrapper = PluginFactory::createPlugin ("Reverb");
    ASSERT_NE (wrapper, nullptr);

    // A wrapper that was never initialised refuses everything: its state is invalid, setState and
    // setParameter fail, and the parameter map is empty. A null track then makes initialize fail,
    // with its own log line.
    EXPECT_FALSE (wrapper->getState().isValid());
    EXPECT_FALSE (wrapper->setState (juce::ValueTree ("PLUGIN")));
    EXPECT_FALSE (wrapper->setParameter ("roomSize", 0.5f));
    EXPECT_TRUE (wrapper->getParameters().empty());
    EXPECT_TRUE (log.contains ("ReverbPlugin: Cannot set parameter - plugin not initialized"));

    EXPECT_FALSE (wrapper->initialize (nullptr, "x"));
    EXPECT_TRUE (log.contains ("ReverbPlugin: Cannot initialize - track is null"));
}

TEST_F (ReverbWrapperTest, ParametersTheirAliasesAndClamps)
{
    auto wrapper = makeWrapper ("Reverb");
    ASSERT_NE (wrapper, nullptr);

    for (const auto& c : reverbParameters)
    {
        SCOPED_TRACE (c.name);
        LogCapture log;
        EXPECT_TRUE (wrapper->setParameter (c.name, c.value));
        EXPECT_FLOAT_EQ (wrapper->getParameters()[c.reportedAs], c.stored);
        // shown() formats the float the same way the wrapper's log does, so the compare is
        // textual.
        EXPECT_TRUE (log.contains ("ReverbPlugin: Set " + std::string (c.name) + " to " + shown (c.shownInLog)));
    }
}

TEST_F (ReverbWrapperTest, EnabledAndBypassSwitchTheEnginePlugin)
{
    auto wrapper = makeWrapper ("Reverb");
    ASSERT_NE (wrapper, nullptr);
    auto engineReverb = wrapper->getJucePlugin();

    // Both switches use the same threshold, strictly above 0.5: bypass 0.5 leaves the reverb
    // enabled, and enabled 0.5 disables it.
    const struct { const char* name; float value; bool enabledAfter; } cases[] = {
        { "bypass", 1.0f, false }, { "bypass", 0.5f, true }, { "enabled", 0.5f, false }, { "enabled", 0.51f, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.name << " " << c.value);
        LogCapture log;
        EXPECT_TRUE (wrapper->setParameter (c.name, c.value));
        EXPECT_EQ (engineReverb->isEnabled(), c.enabledAfter);
        EXPECT_TRUE (log.contains ("ReverbPlugin: Set " + std::string (c.name) + " to " + shown (c.value)));
    }
}

TEST_F (ReverbWrapperTest, UnknownNamesAndNaNAreRefusedAndChangeNothing)
{
    auto wrapper = makeWrapper ("Reverb");
    ASSERT_NE (wrapper, nullptr);

    // Names are matched by exact case: "RoomSize" and "Bypass" are refused even though "roomSize"
    // and "bypass" are known, and so are the empty name and the bare prefix "room".
    for (const auto* name : { "RoomSize", "", "room", "Bypass" })
    {
        SCOPED_TRACE (name);
        LogCapture log;
        EXPECT_FALSE (wrapper->setParameter (name, 0.9f));
        EXPECT_TRUE (log.contains ("ReverbPlugin: Unknown parameter: " + std::string (name)));
    }

    LogCapture log;
    // NaN is refused before any "Set" line is logged, and the parameters stay at the default row,
    // so nothing was half applied.
    EXPECT_FALSE (wrapper->setParameter ("roomSize", std::nanf ("")));
    EXPECT_FALSE (log.containsStartingWith ("ReverbPlugin: Set "));
    expectParameters (wrapper->getParameters(), defaultRow);
}

TEST_F (ReverbWrapperTest, PresetsByNameInAnyCase)
{
    auto wrapper = makeWrapper ("Reverb");
    ASSERT_NE (wrapper, nullptr);

    // The list reports the names in lower case and in sorted order.
    EXPECT_EQ (wrapper->getAvailablePresets(),
               juce::StringArray ({ "ambient", "cathedral", "default", "drum", "hall", "large_room", "medium_room",
                                    "plate", "small_room", "spring", "subtle", "vocal" }));

    // "Hall" and "PLATE" are given in mixed or upper case to show that lookup ignores case, and
    // the log line repeats the name as it was passed.
    const std::map<juce::String, std::map<juce::String, float>> rows {
        { "small_room", reverbRow (0.2f, 0.7f, 0.25f, 0.75f, 0.8f) },
        { "medium_room", reverbRow (0.4f, 0.6f, 0.3f, 0.7f, 0.9f) },
        { "large_room", reverbRow (0.6f, 0.5f, 0.35f, 0.65f, 1.0f) },
        { "Hall", reverbRow (0.75f, 0.4f, 0.4f, 0.6f, 1.0f) },
        { "cathedral", reverbRow (0.9f, 0.3f, 0.5f, 0.5f, 1.0f) },
        { "PLATE", reverbRow (0.7f, 0.9f, 0.3f, 0.7f, 0.95f) },
        { "spring", reverbRow (0.3f, 0.8f, 0.25f, 0.75f, 0.5f) },
        { "ambient", reverbRow (0.85f, 0.2f, 0.6f, 0.4f, 1.0f) },
        { "vocal", reverbRow (0.35f, 0.65f, 0.2f, 0.8f, 0.7f) },
        { "drum", reverbRow (0.25f, 0.85f, 0.15f, 0.85f, 0.9f) },
        { "subtle", reverbRow (0.15f, 0.75f, 0.1f, 0.9f, 0.6f) },
        { "default", defaultRow },
    };

    for (const auto& [name, expected] : rows)
    {
        SCOPED_TRACE (name);
        // Freeze is switched on before each preset, so the freezeMode 0 in every row shows that
        // the preset turned it off.
        wrapper->setParameter ("freeze", 1.0f);
        LogCapture log;
        EXPECT_TRUE (wrapper->applyPreset (name));
        expectParameters (wrapper->getParameters(), expected);
        EXPECT_TRUE (log.contains ("ReverbPlugin: Applied preset '" + name.toStdString() + "'"));
    }

    // "hall " with a trailing space is refused, so the name is not trimmed before lookup.
    for (const auto* name : { "", "concert", "hall " })
    {
        LogCapture log;
        EXPECT_FALSE (wrapper->applyPreset (name));
        EXPECT_TRUE (log.contains ("ReverbPlugin: Unknown preset: " + std::string (name)));
    }
}

TEST_F (ReverbWrapperTest, SetStateRestoresTheEngineReverb)
{
    auto wrapper = makeWrapper ("Reverb", "verb-a");
    ASSERT_NE (wrapper, nullptr);
    wrapper->applyPreset ("cathedral");
    const auto saved = wrapper->getState();

    wrapper->applyPreset ("subtle");
    // The saved cathedral values replace the subtle preset's, and the frontendId tag survives the
    // restore.
    EXPECT_TRUE (wrapper->setState (saved));
    expectParameters (wrapper->getParameters(), reverbRow (0.9f, 0.3f, 0.5f, 0.5f, 1.0f));
    EXPECT_EQ (wrapper->getJucePlugin()->state.getProperty ("frontendId").toString(), "verb-a");
}
