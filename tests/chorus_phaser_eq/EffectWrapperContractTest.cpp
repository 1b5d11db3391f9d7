// What the chorus, phaser and equaliser wrappers share: how they start on a track, their state
// trees, their preset lists and their refusals before they are initialised.

#include "tests/chorus_phaser_eq/WrapperFixture.h"

namespace
{
struct WrapperKind
{
    const char* type;           // registered type name
    const char* className;      // prefix of its log lines
    const char* engineType;     // the engine plugin's "type"
    // The name of a parameter every wrapper of this kind accepts. It is used to change a value
    // (0.25 in the setState test) and to check refusals (NaN, uninitialised).
    const char* sampleParameter;
    // The expected result of getAvailablePresets, in name order. The preset test compares the
    // lists element by element, so a reordering fails even with the same names.
    std::vector<std::string> presets;
};

const std::vector<WrapperKind> kinds {
    { "Chorus", "ChorusPlugin", "chorus", "mix",
      { "deep_chorus", "ensemble", "rich_chorus", "shimmer", "subtle_chorus", "vibrato", "vintage_chorus", "wide_stereo" } },
    { "Phaser", "PhaserPlugin", "phaser", "depth",
      { "classic_phaser", "deep_sweep", "fast_swoosh", "gentle_movement", "jet_plane", "psychedelic", "subtle_phaser", "vintage_phase" } },
    { "EQ", "EQPlugin", "4bandEq", "low_gain",
      { "air", "bass_boost", "bright", "flat", "high_cut", "low_cut", "radio", "smiley_curve", "telephone", "vocal_presence", "warm" } },
};

// Converts to std::vector<std::string> so EXPECT_EQ can compare against kind.presets and print
// both lists when they differ.
std::vector<std::string> toStrings (const juce::StringArray& names)
{
    std::vector<std::string> result;

    for (auto& name : names)
        result.push_back (name.toStdString());

    return result;
}
} // namespace

using EffectWrapperContract = WrapperFixture;

TEST_F (EffectWrapperContract, InitializeAppendsTagsAndKeepsTheEnginePlugin)
{
    for (const auto& kind : kinds)
    {
        // The three kinds share one test body, so each failure is tagged with the type it came
        // from.
        SCOPED_TRACE (kind.type);
        const juce::String id = juce::String ("id-") + kind.type;
        // Created before addWrapper so that the "Initialized" line is captured.
        LogCapture log;

        auto wrapper = addWrapper (kind.type, id);
        ASSERT_NE (wrapper, nullptr);

        auto enginePlugin = wrapper->getJucePlugin();
        ASSERT_NE (enginePlugin, nullptr);
        // The wrapper's engine plugin must be the last plugin on the track: initialising adds it
        // after any already there.
        EXPECT_EQ (lastPluginOnTrack(), enginePlugin.get());
        // The engine type differs from the wrapper type, e.g. "4bandEq" for "EQ".
        EXPECT_EQ (enginePlugin->getPluginType(), kind.engineType);
        EXPECT_EQ (enginePlugin->state.getProperty ("frontendId").toString(), id);
        EXPECT_EQ (wrapper->getPluginType(), kind.type);
        EXPECT_TRUE (log.contains (std::string (kind.className) + ": Initialized on track with frontend ID: " + id.toStdString()));

        // The tag is on the track's own tree, so lookups by id find the plugin in the edit.
        auto onTrack = track->state.getChildWithProperty ("frontendId", id);
        // ValueTree equality is identity of the shared tree: the plugin's state is the very node
        // inside the track's tree, not a copy of it.
        EXPECT_EQ (onTrack, enginePlugin->state);
    }
}

TEST_F (EffectWrapperContract, PresetListsAreTheTablesInNameOrder)
{
    for (const auto& kind : kinds)
    {
        SCOPED_TRACE (kind.type);
        // Created through the factory only, never initialised, so this also shows the preset table
        // needs no track.
        auto wrapper = PluginFactory::createPlugin (kind.type);
        ASSERT_NE (wrapper, nullptr);

        // The tables are static: an uninitialised wrapper lists them too.
        EXPECT_EQ (toStrings (wrapper->getAvailablePresets()), kind.presets);

        for (const auto& preset : kind.presets)
            EXPECT_TRUE (addWrapper (kind.type, juce::String ("preset-") + preset)->applyPreset (preset)) << preset;
    }
}

TEST_F (EffectWrapperContract, StateIsADetachedCopyWithTypeAndId)
{
    for (const auto& kind : kinds)
    {
        SCOPED_TRACE (kind.type);
        auto wrapper = addWrapper (kind.type, "state-id");
        ASSERT_NE (wrapper, nullptr);
        auto enginePlugin = wrapper->getJucePlugin();

        auto state = wrapper->getState();
        ASSERT_TRUE (state.isValid());
        EXPECT_EQ (state.getProperty ("pluginType").toString(), kind.type);
        EXPECT_EQ (state.getProperty ("frontendId").toString(), "state-id");
        // "pluginType" is added only to the returned copy; the engine tree never gets it.
        EXPECT_FALSE (enginePlugin->state.hasProperty ("pluginType"));

        // The copy carries the engine's values; changing it changes nothing.
        const auto parameters = wrapper->getParameters();
        state.setProperty ("frontendId", "other", nullptr);
        EXPECT_EQ (enginePlugin->state.getProperty ("frontendId").toString(), "state-id");
        EXPECT_EQ (wrapper->getParameters(), parameters);
    }
}

TEST_F (EffectWrapperContract, SetStateRestoresTheEngineValuesButNotTheIdentity)
{
    for (const auto& kind : kinds)
    {
        SCOPED_TRACE (kind.type);
        auto source = addWrapper (kind.type, "source");
        auto target = addWrapper (kind.type, "target");
        ASSERT_NE (source, nullptr);
        ASSERT_NE (target, nullptr);

        ASSERT_TRUE (source->setParameter (kind.sampleParameter, 0.25f));
        // Guards the test: if 0.25 were already the default, the equality after setState would
        // prove nothing.
        ASSERT_NE (source->getParameters(), target->getParameters());

        EXPECT_TRUE (target->setState (source->getState()));
        EXPECT_EQ (target->getParameters(), source->getParameters());
        // setState takes the values but not the identity: the target keeps "target" although the
        // source tree carries "source".
        EXPECT_EQ (target->getJucePlugin()->state.getProperty ("frontendId").toString(), "target");
        EXPECT_EQ (target->getJucePlugin()->getPluginType(), kind.engineType);
    }
}

TEST_F (EffectWrapperContract, AnUninitialisedWrapperRefusesEverything)
{
    for (const auto& kind : kinds)
    {
        SCOPED_TRACE (kind.type);
        auto wrapper = PluginFactory::createPlugin (kind.type);
        ASSERT_NE (wrapper, nullptr);
        LogCapture log;

        EXPECT_FALSE (wrapper->getState().isValid());
        // A valid but empty tree is refused as well, not only an invalid one.
        EXPECT_FALSE (wrapper->setState (juce::ValueTree ("PLUGIN")));
        EXPECT_TRUE (wrapper->getParameters().empty());
        EXPECT_FALSE (wrapper->setParameter (kind.sampleParameter, 0.5f));
        EXPECT_TRUE (log.contains (std::string (kind.className) + ": Cannot set parameter - plugin not initialized"));

        // A null track fails initialisation and leaves the wrapper as it was: no engine plugin and
        // an empty frontend id.
        EXPECT_FALSE (wrapper->initialize (nullptr, "id"));
        EXPECT_TRUE (log.contains (std::string (kind.className) + ": Cannot initialize - track is null"));
        EXPECT_EQ (wrapper->getJucePlugin(), nullptr);
        EXPECT_TRUE (wrapper->getFrontendId().isEmpty());
    }
}

TEST_F (EffectWrapperContract, PresetNamesAreLowerCasedAndUnknownOnesRefused)
{
    for (const auto& kind : kinds)
    {
        SCOPED_TRACE (kind.type);
        auto wrapper = addWrapper (kind.type);
        ASSERT_NE (wrapper, nullptr);
        // The last entry of each list, e.g. "wide_stereo", sent as "WIDE_STEREO".
        const auto& preset = kind.presets.back();
        const auto shouted = juce::String (preset).toUpperCase();
        LogCapture log;

        EXPECT_TRUE (wrapper->applyPreset (shouted));
        // The log echoes the name as it was passed, not lower-cased.
        EXPECT_TRUE (log.contains (std::string (kind.className) + ": Applied preset '" + shouted.toStdString() + "'"));

        const auto before = wrapper->getParameters();

        // None of these names is in any table. "default" shows that there is no implicit fallback
        // preset.
        for (const juce::String unknown : { "", "no_such_preset", "default" })
        {
            EXPECT_FALSE (wrapper->applyPreset (unknown)) << unknown;
            EXPECT_TRUE (log.contains (std::string (kind.className) + ": Unknown preset: " + unknown.toStdString()));
        }

        // Refused presets leave the values exactly as the shouted preset set them.
        EXPECT_EQ (wrapper->getParameters(), before);
    }
}

TEST_F (EffectWrapperContract, NaNIsRefusedAndLeavesTheStateAlone)
{
    for (const auto& kind : kinds)
    {
        SCOPED_TRACE (kind.type);
        auto wrapper = addWrapper (kind.type);
        ASSERT_NE (wrapper, nullptr);
        // A detached copy. isEquivalentTo then compares properties and children, not identity.
        const auto before = wrapper->getState();

        EXPECT_FALSE (wrapper->setParameter (kind.sampleParameter, std::nanf ("")));
        EXPECT_TRUE (wrapper->getState().isEquivalentTo (before));
    }
}
