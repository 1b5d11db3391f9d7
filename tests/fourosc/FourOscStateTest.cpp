/*
 * Checks the fourosc plugin's state handling inside an edit. It covers registration as a
 * MIDI-taking stereo synth, the default patch, and how values written into its ValueTree read back
 * as parameters. It also covers how restoring a saved tree resets properties and replaces the
 * modulation matrix, and whether a property document names every parameter. A fixture creates the
 * plugin through the edit's plugin cache and keeps its Ptr, while tests use a raw FourOscPlugin
 * pointer. They edit the state tree directly, then read results through getParameterValue and
 * getModMatrix.
 */
#include <gtest/gtest.h>

#include "engine/EngineHeaders.h"
#include "engine/plugins/fourosc/FourOscPlugin.h"
#include "tests/playback/PlaybackTestSupport.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

using namespace orvanth::test;
using engine::fourosc::Param;

namespace
{
    struct FourOscStateTest : public ::testing::Test
    {
        EditFixture fixture;

        // Holding the Ptr in plugin keeps the object alive while the raw pointer is used.
        // dynamic_cast gives null if the cache made some other type, which each test asserts
        // against.
        engine::FourOscPlugin* createSynth()
        {
            plugin = fixture.edit->getPluginCache().createNewPlugin ("4osc", {});
            return dynamic_cast<engine::FourOscPlugin*> (plugin.get());
        }

        engine::Plugin::Ptr plugin;
    };

    // Builds one matrix row in the tree form the plugin reads: target property, source name and
    // depth, where depth may be any var, including text.
    juce::ValueTree modItem (const juce::String& param, const juce::String& source, const juce::var& depth)
    {
        return juce::ValueTree ("MODMATRIXITEM", { { "modParam", param }, { "modItem", source }, { "modDepth", depth } });
    }
}

TEST_F (FourOscStateTest, IsABuiltInSynthTypeThatTakesMidi)
{
    EXPECT_TRUE (fixture.engine.getPluginManager().isTypeRegistered ("4osc"));
    auto* synth = createSynth();
    ASSERT_NE (synth, nullptr);
    EXPECT_EQ (synth->getPluginType(), "4osc");
    EXPECT_TRUE (synth->isSynth());
    EXPECT_TRUE (synth->takesMidiInput());
    // With no inputs the synth still reports two outputs.
    EXPECT_EQ (synth->getNumOutputChannelsGivenInputs (0), 2);
}

TEST_F (FourOscStateTest, AFreshSynthPlaysTheDefaultPatch)
{
    auto* synth = createSynth();
    ASSERT_NE (synth, nullptr);

    const std::pair<Param, float> expected[] = {
        { Param::waveShape1, 1.0f }, { Param::waveShape2, 0.0f }, { Param::level2, -6.0f }, { Param::tune3, 12.0f },
        { Param::level4, -18.0f }, { Param::tune4, 24.0f }, { Param::lfoWaveShape1, 1.0f }, { Param::modSustain2, 80.0f },
        { Param::ampVelocity, 100.0f }, { Param::ampAnalog, 1.0f }, { Param::filterFreq, 69.0f },
        { Param::filterResonance, 0.5f }, { Param::filterType, 1.0f }, { Param::filterSlope, 12.0f },
        { Param::delay, 1.0f }, { Param::delayFeedback, -10.0f }, { Param::delayCrossfeed, -100.0f },
        { Param::chorusDepth, 3.0f }, { Param::chorusWidth, 0.5f }, { Param::voiceMode, 2.0f }, { Param::voices, 32.0f },
        { Param::masterLevel, 0.0f } };

    // Compared exactly; the failure message names the parameter through its info.
    for (auto [param, value] : expected)
        EXPECT_EQ (synth->getParameterValue (param), value) << engine::fourosc::info (param).name;
}

TEST_F (FourOscStateTest, PropertyValuesAreClampedRoundedOrReplacedByTheDefault)
{
    auto* synth = createSynth();
    ASSERT_NE (synth, nullptr);
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    struct Case { const char* property; juce::var value; Param param; float expected; };
    // Cases run in order on the same synth, each reading back only its own parameter. The
    // expectations show the rules: out-of-range values are clamped (100 dB to 0, -20 to 0, 99
    // voices to 8, 0 voices to 1). NaN gives 69, the fresh-patch filterFreq. 4.6 rounds to 5, true
    // reads as 1 and numeric text is parsed.
    const Case cases[] = {
        { "level1", -3.5, Param::level1, -3.5f },
        { "level1", 100.0, Param::level1, 0.0f },            // the wrapper writes values unchecked
        { "filterFreq", -20.0, Param::filterFreq, 0.0f },
        { "filterFreq", nan, Param::filterFreq, 69.0f },
        { "tune2", inf, Param::tune2, 0.0f },
        { "waveShape3", 4.6, Param::waveShape3, 5.0f },      // a shape is a whole number
        { "voices1", 99.0, Param::voices1, 8.0f },
        { "voices", 0.0, Param::voices, 1.0f },
        { "reverbOn", true, Param::reverbOn, 1.0f },
        { "ampSustain", "55.5", Param::ampSustain, 55.5f },  // text read back from a file
        { "ampRelease", "not a number", Param::ampRelease, 0.1f },
        { "masterLevel", 1.0, Param::masterLevel, 1.0f },
    };

    for (const auto& c : cases)
    {
        synth->state.setProperty (c.property, c.value, nullptr);
        EXPECT_FLOAT_EQ (synth->getParameterValue (c.param), c.expected) << c.property << " = " << c.value.toString();
    }
}

TEST_F (FourOscStateTest, RestoringAPartialPatchResetsWhatItDoesNotNameAndReplacesTheMatrix)
{
    auto* synth = createSynth();
    ASSERT_NE (synth, nullptr);

    // An organ-like patch first, with a matrix...
    synth->state.setProperty ("waveShape4", 1, nullptr);
    synth->state.setProperty ("chorusOn", 1, nullptr);
    synth->state.setProperty ("filterFreq", 118.0, nullptr);
    juce::ValueTree matrix ("MODMATRIX");
    matrix.appendChild (modItem ("fineTune1", "lfo1", 0.025), nullptr);
    synth->state.appendChild (matrix, nullptr);
    // getModMatrix reflects the appended child at once.
    ASSERT_EQ (synth->getModMatrix().numItems, 1);

    // ...then a patch that names only a few properties and has an empty matrix.
    juce::ValueTree bass ("PLUGIN", { { "type", "4osc" }, { "filterFreq", "64.00000000000000000000" },
                                      { "waveShape2", "2" }, { "tune2", "-12" }, { "presetName", "4OSC: Bass" } });
    bass.appendChild (juce::ValueTree ("MODMATRIX"), nullptr);
    // frontendId is set just before the restore and is absent from the bass tree, so it checks
    // which properties survive.
    synth->state.setProperty ("frontendId", "synth-1", nullptr);
    synth->restorePluginStateFromValueTree (bass);

    EXPECT_FLOAT_EQ (synth->getParameterValue (Param::filterFreq), 64.0f);
    EXPECT_FLOAT_EQ (synth->getParameterValue (Param::waveShape2), 2.0f);
    EXPECT_FLOAT_EQ (synth->getParameterValue (Param::tune2), -12.0f);
    // Properties the bass tree doesn't name come back at their defaults, not at the organ values.
    EXPECT_FLOAT_EQ (synth->getParameterValue (Param::waveShape4), 0.0f);
    EXPECT_FLOAT_EQ (synth->getParameterValue (Param::chorusOn), 0.0f);
    EXPECT_EQ (synth->getModMatrix().numItems, 0);
    // presetName and type come from the restored tree, while frontendId is kept from the old
    // state.
    EXPECT_EQ (synth->state.getProperty ("presetName").toString(), "4OSC: Bass");
    EXPECT_EQ (synth->state.getProperty ("frontendId").toString(), "synth-1");
    EXPECT_EQ (synth->state.getProperty ("type").toString(), "4osc");

    // A patch without any matrix leaves no modulation behind.
    synth->state.getOrCreateChildWithName ("MODMATRIX", nullptr).appendChild (modItem ("pan1", "lfo2", 0.1), nullptr);
    ASSERT_EQ (synth->getModMatrix().numItems, 1);
    // A tree with no MODMATRIX child at all still clears the matrix.
    synth->restorePluginStateFromValueTree (juce::ValueTree ("PLUGIN"));
    EXPECT_EQ (synth->getModMatrix().numItems, 0);
}

TEST_F (FourOscStateTest, TheMatrixKeepsValidItemsAndFollowsEditsOfTheTree)
{
    auto* synth = createSynth();
    ASSERT_NE (synth, nullptr);

    // Of eight rows only three are kept. A row needs a modulatable destination, a source the synth
    // knows and a finite depth.
    juce::ValueTree matrix ("MODMATRIX");
    matrix.appendChild (modItem ("filterFreq", "cc1", -0.3156406283378601), nullptr);   // kept
    matrix.appendChild (modItem ("fineTune1", "lfo1", 0.04657812789082527), nullptr);  // kept
    matrix.appendChild (modItem ("delayMix", "cc93", 5.0), nullptr);                   // kept, depth clamped to 1
    matrix.appendChild (modItem ("filterType", "lfo1", 0.5), nullptr);                 // a type is not modulated
    matrix.appendChild (modItem ("noSuchParam", "lfo1", 0.5), nullptr);
    matrix.appendChild (modItem ("level1", "cc128", 0.5), nullptr);                    // no such controller
    matrix.appendChild (modItem ("level1", "lfo3", 0.5), nullptr);
    matrix.appendChild (modItem ("level1", "env1", "nan"), nullptr);
    synth->state.appendChild (matrix, nullptr);

    auto read = synth->getModMatrix();
    ASSERT_EQ (read.numItems, 3);
    EXPECT_EQ (read.items[0].destination, Param::filterFreq);
    // The cc1 source is ccFirst + 1.
    EXPECT_EQ (read.items[0].source, engine::fourosc::ModSource (static_cast<int> (engine::fourosc::ModSource::ccFirst) + 1));
    EXPECT_FLOAT_EQ (read.items[0].depth, -0.3156406283378601f);
    EXPECT_EQ (read.items[1].source, engine::fourosc::ModSource::lfo1);
    EXPECT_FLOAT_EQ (read.items[2].depth, 1.0f);
    EXPECT_TRUE (read.isModulated[(size_t) engine::fourosc::toIndex (Param::delayMix)]);
    // Both flags are true with these three rows, so at least one kept row counts as global and one
    // as per-voice.
    EXPECT_TRUE (read.anyGlobal);
    EXPECT_TRUE (read.anyVoice);

    // Editing a row in the tree changes what getModMatrix returns next, with no other call.
    matrix.getChild (0).setProperty ("modDepth", 0.5, nullptr);
    EXPECT_FLOAT_EQ (synth->getModMatrix().items[0].depth, 0.5f);

    matrix.removeChild (0, nullptr);
    EXPECT_EQ (synth->getModMatrix().numItems, 2);
}

TEST_F (FourOscStateTest, ThePropertyDocumentNamesEveryProperty)
{
    // The document's location comes from ORVANTH_SOURCE_DIR, and the test fails rather than skips
    // when it is unset.
    const char* sourceDir = std::getenv ("ORVANTH_SOURCE_DIR");
    ASSERT_NE (sourceDir, nullptr);
    std::ifstream file (std::string (sourceDir) + "/engine/plugins/fourosc/Properties.md");
    ASSERT_TRUE (file.good());
    std::stringstream text;
    text << file.rdbuf();
    const juce::String document (text.str());

    for (const auto& p : engine::fourosc::getParamTable())
    {
        // Numbered properties are documented once, as `tune`i.
        juce::String name (p.name);
        // trimCharactersAtEnd strips any trailing run of the digits 1 to 4, so tune1 and tune4
        // both look for tune.
        auto stem = name.trimCharactersAtEnd ("1234");
        // A table row that starts with the backticked name is preferred. Failing that, any
        // backticked mention counts, and the row is the rest of that line.
        auto row = document.fromFirstOccurrenceOf ("| `" + stem + "`", false, false).upToFirstOccurrenceOf ("\n", false, false);

        if (row.isEmpty())
            row = document.fromFirstOccurrenceOf ("`" + stem + "`", false, false).upToFirstOccurrenceOf ("\n", false, false);

        EXPECT_TRUE (row.isNotEmpty()) << p.name << " is not documented";
    }
}
