/*
 * Tests the process-wide plugin-type registry: the listing order, refused registrations,
 * exact-name lookup and fresh creation. The registry is shared by every test in the program. Any
 * test that adds names therefore removes them again and checks that the listing is back to exactly
 * the two test types. Log checks use a capture made just before the calls, so each test sees only
 * its own factory messages.
 */
#include "plugins/framework/PluginFactory.h"
#include "tests/plugins/LogCapture.h"
#include "tests/plugins/wrappers/TestEffectPlugin.h"
#include "tests/plugins/wrappers/TestSynthPlugin.h"

#include <gtest/gtest.h>

namespace
{
// This test program registers exactly the two test types (see tests/plugins/wrappers).
const juce::StringArray testTypes { "TestEffect", "TestSynth" };

// A creator that always makes a TestEffectPlugin. Registered under other names, the type of the
// object created shows which creator actually ran.
PluginCreator makesTestEffect()
{
    return [] { return std::make_unique<TestEffectPlugin>(); };
}
} // namespace

TEST (PluginFactory, RegistersTheTestTypesAtStartUpAndListsNamesInTextOrder)
{
    EXPECT_EQ (PluginFactory::getAvailablePluginTypes(), testTypes);

    // Names registered later still come out in text order, whatever the order of registration.
    const juce::StringArray extra { "Zulu", "Alpha", "Mike" };
    LogCapture log;

    for (const auto& name : extra)
        EXPECT_TRUE (PluginFactory::registerPlugin (name, makesTestEffect()));

    EXPECT_EQ (PluginFactory::getAvailablePluginTypes(),
               juce::StringArray ({ "Alpha", "Mike", "TestEffect", "TestSynth", "Zulu" }));

    for (const auto& name : extra)
    {
        EXPECT_TRUE (log.contains ("PluginFactory: Registered plugin type: " + name.toStdString()));
        EXPECT_TRUE (PluginFactory::unregisterPlugin (name));
        EXPECT_TRUE (log.contains ("PluginFactory: Unregistered plugin type: " + name.toStdString()));
    }

    // Unregistering all three brings the shared registry back for later tests.
    EXPECT_EQ (PluginFactory::getAvailablePluginTypes(), testTypes);
}

TEST (PluginFactory, SecondRegistrationOfANameIsRefusedAndKeepsTheFirstCreator)
{
    LogCapture log;

    // Registering the effect creator under the taken name must fail. The dynamic_cast below proves
    // the synth creator still runs for that name.
    EXPECT_FALSE (PluginFactory::registerPlugin ("TestSynth", makesTestEffect()));
    EXPECT_TRUE (log.contains ("PluginFactory: Plugin type already registered: TestSynth"));
    // No "Registered" line at all, so the refusal happens before anything is stored.
    EXPECT_FALSE (log.containsStartingWith ("PluginFactory: Registered plugin type:"));

    auto wrapper = PluginFactory::createPlugin ("TestSynth");
    ASSERT_NE (wrapper, nullptr);
    EXPECT_EQ (wrapper->getPluginType(), "TestSynth");
    EXPECT_NE (dynamic_cast<TestSynthPlugin*> (wrapper.get()), nullptr);
}

TEST (PluginFactory, RegistrationWithoutACreatorIsRefused)
{
    LogCapture log;

    // A default-constructed PluginCreator is empty, and the name is not added.
    EXPECT_FALSE (PluginFactory::registerPlugin ("Hollow", PluginCreator()));
    EXPECT_FALSE (PluginFactory::hasPluginType ("Hollow"));
    EXPECT_TRUE (log.contains ("PluginFactory: Cannot register plugin type without a creator: Hollow"));
    EXPECT_EQ (PluginFactory::createPlugin ("Hollow"), nullptr);
}

TEST (PluginFactory, NamesThatAreNotRegisteredExactlyGiveNoWrapper)
{
    // Names match exactly: another case is another name.
    for (const char* name : { "testsynth", "TESTEFFECT", "Testeffect", "Reverb", "", " TestSynth" })
    {
        SCOPED_TRACE (name);
        LogCapture log;

        EXPECT_EQ (PluginFactory::createPlugin (name), nullptr);
        EXPECT_FALSE (PluginFactory::hasPluginType (name));
        EXPECT_TRUE (log.contains (std::string ("PluginFactory: Unknown plugin type requested: ") + name));
        // No "Creating" line, so an unknown name fails before any creator is called.
        EXPECT_FALSE (log.containsStartingWith ("PluginFactory: Creating plugin of type:"));
    }
}

TEST (PluginFactory, CreatesAFreshUninitialisedWrapperEachTime)
{
    LogCapture log;

    auto first = PluginFactory::createPlugin ("TestEffect");
    auto second = PluginFactory::createPlugin ("TestEffect");

    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    // Distinct objects, and one creation line for each call.
    EXPECT_NE (first.get(), second.get());
    EXPECT_EQ (log.count ("PluginFactory: Creating plugin of type: TestEffect"), 2);

    // Nothing to act on before initialize: every operation refuses quietly.
    EXPECT_EQ (first->getJucePlugin(), nullptr);
    EXPECT_TRUE (first->getFrontendId().isEmpty());
    EXPECT_FALSE (first->getState().isValid());
    EXPECT_FALSE (first->setState (juce::ValueTree ("PLUGIN")));
    EXPECT_FALSE (first->setEnabled (true));
    EXPECT_FALSE (first->isEnabled());
    // Has no result to check. The test only requires the call to return on a wrapper with no
    // engine plugin.
    first->removeFromTrack();
}

TEST (PluginFactory, UnregisteringAnUnknownNameChangesNothingAndLogsNothing)
{
    LogCapture log;

    EXPECT_FALSE (PluginFactory::unregisterPlugin ("Nowhere"));
    // Failing to unregister writes no log line at all.
    EXPECT_TRUE (log.messages().empty());
    EXPECT_EQ (PluginFactory::getAvailablePluginTypes(), testTypes);
}
