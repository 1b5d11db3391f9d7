/*
 * Tests the wrapper behaviour shared by every plugin type. First it checks the range clamp against
 * a table of cases. Then, on a real edit, it checks how a wrapper initialises onto a track, copies
 * and restores its state, forwards its enabled flag and is removed from its track. The fixture
 * helper creates wrappers through the factory and initialises them on the fixture's first track,
 * so each test asserts a non-null wrapper before using it. Log checks use a LogCapture made just
 * before the action, so they see only messages written after that point.
 */
#include "plugins/framework/PluginFactory.h"
#include "tests/plugins/EditFixture.h"
#include "tests/plugins/LogCapture.h"
#include "tests/plugins/wrappers/TestEffectPlugin.h"

#include <cmath>
#include <limits>

namespace
{
// One row of the clamp table: the input, the bounds and the result expected. `what` names the row
// in failure output.
struct RangeCase
{
    const char* what;
    float value, min, max, expected;
};

// The rows cover a value inside the range, both bounds hit exactly, values just above and below, a
// far value in a non-unit range, and a range that is entirely negative (-30 in [-24, -6] gives
// -24). Both infinities are included and go to the nearer bound.
const RangeCase rangeCases[] = {
    { "inside", 0.25f, 0.0f, 1.0f, 0.25f },
    { "lower bound", 0.0f, 0.0f, 1.0f, 0.0f },
    { "upper bound", 1.0f, 0.0f, 1.0f, 1.0f },
    { "above", 1.5f, 0.0f, 1.0f, 1.0f },
    { "below", -3.0f, 0.0f, 1.0f, 0.0f },
    { "far above", 1.0e9f, -24.0f, 24.0f, 24.0f },
    { "negative range", -30.0f, -24.0f, -6.0f, -24.0f },
    { "infinity", std::numeric_limits<float>::infinity(), 0.0f, 2.0f, 2.0f },
    { "minus infinity", -std::numeric_limits<float>::infinity(), 0.0f, 2.0f, 0.0f },
};
} // namespace

TEST (ValidateParameterRange, ClampsIntoTheRangeAndKeepsValuesInside)
{
    TestEffectPlugin wrapper;

    // Each row runs under its own trace, so a failure names the case. The name argument is the
    // same "any" for every row.
    for (const auto& c : rangeCases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (wrapper.validateParameterRange (c.value, c.min, c.max, "any"), c.expected);
    }
}

TEST (ValidateParameterRange, GivesNaNBackUnchanged)
{
    TestEffectPlugin wrapper;
    // NaN compares unequal to everything, itself included, so EXPECT_EQ could not check it. isnan
    // shows the value is passed through rather than clamped to a bound.
    EXPECT_TRUE (std::isnan (wrapper.validateParameterRange (std::nanf (""), 0.0f, 1.0f, "any")));
}

class BasePluginOnTrack : public EditFixture
{
protected:
    // Returns an empty pointer when the factory knows no such type or when initialize refuses the
    // fixture track. The caller cannot tell which of the two happened.
    std::unique_ptr<BasePlugin> makeInitialised (const juce::String& type, const juce::String& id)
    {
        auto wrapper = PluginFactory::createPlugin (type);

        if (wrapper == nullptr || ! wrapper->initialize (track.get(), id))
            return {};

        return wrapper;
    }
};

TEST_F (BasePluginOnTrack, InitializeTagsTheEnginePluginAndAppendsItLast)
{
    // The count is taken once before the loop, so the final check expects exactly two engine
    // plugins appended, one per type.
    const auto pluginsBefore = track->pluginList.size();

    for (const auto& [type, id] : { std::pair<juce::String, juce::String> { "TestSynth", "synth-1" }, { "TestEffect", "fx-1" } })
    {
        SCOPED_TRACE (type);
        // A fresh capture for each iteration, so the init message is looked for only in this
        // type's output.
        LogCapture log;

        auto wrapper = makeInitialised (type, id);
        ASSERT_NE (wrapper, nullptr);

        auto enginePlugin = wrapper->getJucePlugin();
        ASSERT_NE (enginePlugin, nullptr);
        EXPECT_EQ (lastPluginOn (*track), enginePlugin.get());
        EXPECT_EQ (frontendIdOf (*enginePlugin), id);
        EXPECT_EQ (wrapper->getFrontendId(), id);
        // The expected message is built from the type, so "TestSynth" expects "TestSynthPlugin:
        // Initialized with ID synth-1".
        EXPECT_TRUE (log.contains ((type + "Plugin: Initialized with ID " + id).toStdString()));

        // The tag belongs to the document: it is in the track's own PLUGIN tree.
        EXPECT_EQ (track->state.getChild (track->state.getNumChildren() - 1).getProperty ("frontendId").toString(), id);
    }

    // Two iterations, two appended engine plugins.
    EXPECT_EQ (track->pluginList.size(), pluginsBefore + 2);
}

TEST_F (BasePluginOnTrack, InitializeRefusesANullTrackAndStoresNothing)
{
    LogCapture log;
    TestEffectPlugin wrapper;

    // A null track is refused before anything is stored, so the id stays empty and there is no
    // engine plugin.
    EXPECT_FALSE (wrapper.initialize (nullptr, "fx-null"));
    EXPECT_TRUE (log.contains ("TestEffectPlugin: Cannot initialize - track is null"));
    EXPECT_TRUE (wrapper.getFrontendId().isEmpty());
    EXPECT_EQ (wrapper.getJucePlugin(), nullptr);
}

TEST_F (BasePluginOnTrack, StateIsADetachedCopyCarryingTypeAndId)
{
    auto wrapper = makeInitialised ("TestEffect", "fx-state");
    ASSERT_NE (wrapper, nullptr);
    ASSERT_TRUE (wrapper->setParameter ("gain", 0.5f));

    // getState is expected to add pluginType and frontendId beside the parameters, in a tree with
    // no parent.
    auto state = wrapper->getState();
    ASSERT_TRUE (state.isValid());
    EXPECT_EQ (state.getProperty ("pluginType").toString(), "TestEffect");
    EXPECT_EQ (state.getProperty ("frontendId").toString(), "fx-state");
    EXPECT_EQ (static_cast<float> (state.getProperty ("gain")), 0.5f);
    EXPECT_FALSE (state.getParent().isValid());

    // Editing the copy changes neither the wrapper's parameter, still 0.5, nor the engine plugin's
    // own state, which has no pluginType at all.
    state.setProperty ("gain", 1.75f, nullptr);
    EXPECT_EQ (wrapper->getParameters().at ("gain"), 0.5f);
    EXPECT_FALSE (wrapper->getJucePlugin()->state.hasProperty ("pluginType"));

    // Restoring hands the tree to the engine plugin.
    EXPECT_TRUE (wrapper->setState (state));
    // 1.75 can only have come from the edited copy, since the wrapper read 0.5 before setState.
    EXPECT_EQ (wrapper->getParameters().at ("gain"), 1.75f);
}

// Each change is checked both through the wrapper and directly on the engine plugin, showing that
// the flag lives in the engine plugin.
TEST_F (BasePluginOnTrack, EnabledFlagGoesToTheEnginePlugin)
{
    auto wrapper = makeInitialised ("TestEffect", "fx-enabled");
    ASSERT_NE (wrapper, nullptr);

    EXPECT_TRUE (wrapper->isEnabled());
    EXPECT_TRUE (wrapper->setEnabled (false));
    EXPECT_FALSE (wrapper->isEnabled());
    EXPECT_FALSE (wrapper->getJucePlugin()->isEnabled());
    EXPECT_TRUE (wrapper->setEnabled (true));
    EXPECT_TRUE (wrapper->getJucePlugin()->isEnabled());
}

TEST_F (BasePluginOnTrack, RemovedFromItsTrackTheWrapperKeepsWorkingOnTheDetachedPlugin)
{
    auto wrapper = makeInitialised ("TestEffect", "fx-detached");
    ASSERT_NE (wrapper, nullptr);
    // Keeps its own shared reference, so the pointer can still be compared after the track has let
    // go of the plugin.
    auto enginePlugin = wrapper->getJucePlugin();
    const auto sizeWithPlugin = track->pluginList.size();

    wrapper->removeFromTrack();

    EXPECT_EQ (track->pluginList.size(), sizeWithPlugin - 1);
    EXPECT_FALSE (track->pluginList.contains (enginePlugin.get()));
    // The wrapper still holds the same engine plugin, so parameters and state keep working off the
    // track.
    EXPECT_EQ (wrapper->getJucePlugin(), enginePlugin);
    EXPECT_TRUE (wrapper->setParameter ("gain", 0.25f));
    EXPECT_EQ (wrapper->getState().getProperty ("frontendId").toString(), "fx-detached");

    // A second removal has nothing left to do.
    wrapper->removeFromTrack();
    // Still one fewer than before, not two.
    EXPECT_EQ (track->pluginList.size(), sizeWithPlugin - 1);
}
