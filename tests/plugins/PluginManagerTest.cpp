/*
 * Tests the plugin manager on a real edit. The manager is expected to map frontend ids to wrappers
 * and tracks to the ids added on them. Every test checks both those maps and the engine track's
 * plugin list, because they can differ. removePlugin takes the engine plugin off its track, while
 * removeAllPluginsFromTrack, clearAll and loadPluginStates drop only the wrappers. Message order
 * is checked with isBefore, on a capture made just before each call.
 */
#include "plugins/framework/PluginManager.h"
#include "tests/plugins/EditFixture.h"
#include "tests/plugins/LogCapture.h"

#include <algorithm>
#include <optional>

namespace
{
// Looks up the first occurrence of each message and is false if either is missing. For {"x", "y"},
// isBefore(x, y) is true and isBefore(y, x) is false.
bool isBefore (const std::vector<std::string>& messages, const std::string& first, const std::string& second)
{
    auto a = std::find (messages.begin(), messages.end(), first);
    auto b = std::find (messages.begin(), messages.end(), second);
    return a != messages.end() && b != messages.end() && a < b;
}
} // namespace

class PluginManagerOnEdit : public EditFixture
{
protected:
    // Destroyed at the end of each test body, before the edit, as in the server.
    std::optional<PluginManager> manager { std::in_place };

    // Counts the engine plugins on the track whose state carries the id, 0 if none. It shows
    // whether engine plugins outlive the wrappers dropped by the manager.
    int countOnTrack (engine::AudioTrack& audioTrack, const juce::String& id) const
    {
        int n = 0;
        for (auto* p : audioTrack.pluginList)
            if (frontendIdOf (*p) == id)
                ++n;
        return n;
    }

    // GoogleTest calls TearDown before the fixture destructor, so the manager goes before the
    // fixture's tracks and edit.
    void TearDown() override { manager.reset(); }
};

TEST_F (PluginManagerOnEdit, AddsAWrapperWhoseTaggedEnginePluginIsLastOnTheTrack)
{
    LogCapture log;

    ASSERT_TRUE (manager->addPlugin (track.get(), "TestEffect", "fx-1"));

    // The factory's creation line must come before the manager's "Added" line, so the manager
    // reports success only after creation.
    EXPECT_TRUE (isBefore (log.messages(), "PluginFactory: Creating plugin of type: TestEffect",
                           "PluginManager: Added TestEffect plugin with ID: fx-1"));
    EXPECT_TRUE (manager->hasPlugin ("fx-1"));
    EXPECT_EQ (manager->getPluginsForTrack (track.get()), juce::StringArray ("fx-1"));
    // The id is recorded only against the track it was added on.
    EXPECT_TRUE (manager->getPluginsForTrack (otherTrack.get()).isEmpty());

    auto* wrapper = manager->getPlugin ("fx-1");
    ASSERT_NE (wrapper, nullptr);
    EXPECT_EQ (wrapper->getJucePlugin().get(), lastPluginOn (*track));
    EXPECT_EQ (frontendIdOf (*lastPluginOn (*track)), "fx-1");

    ASSERT_TRUE (manager->addPlugin (track.get(), "TestSynth", "synth-1"));
    // Ids of a track are listed in the order they were added, and each new engine plugin goes
    // last.
    EXPECT_EQ (manager->getPluginsForTrack (track.get()), juce::StringArray ({ "fx-1", "synth-1" }));
    EXPECT_EQ (frontendIdOf (*lastPluginOn (*track)), "synth-1");
    EXPECT_EQ (manager->getPluginCountByType ("TestEffect"), 1);
    EXPECT_EQ (manager->getPluginCountByType ("TestSynth"), 1);
    // Type counts use exact names, so the lower-case name counts 0.
    EXPECT_EQ (manager->getPluginCountByType ("testsynth"), 0);
}

TEST_F (PluginManagerOnEdit, RefusedAddsLeaveTheManagerAndTheTrackUnchanged)
{
    struct Case
    {
        const char* what;
        bool nullTrack;
        const char* type;
        const char* id;
        std::vector<std::string> expectedLines;
        // Whether any factory line is expected. A null track and an empty id are refused before
        // the factory is asked, while an unknown or lower-case type reaches it and is refused
        // there.
        bool factoryAsked;
    };

    const std::vector<Case> cases {
        { "null track", true, "TestEffect", "a", { "PluginManager: Cannot add plugin - track is null" }, false },
        { "empty id", false, "TestEffect", "", { "PluginManager: Cannot add plugin - frontendId is empty" }, false },
        { "unknown type", false, "Nope", "b",
          { "PluginFactory: Unknown plugin type requested: Nope", "PluginManager: Failed to create plugin of type: Nope" }, true },
        { "lower-case type", false, "testeffect", "c",
          { "PluginFactory: Unknown plugin type requested: testeffect", "PluginManager: Failed to create plugin of type: testeffect" }, true },
    };

    // Taken once, because every refused case must leave the same count.
    const auto sizeBefore = track->pluginList.size();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LogCapture log;

        EXPECT_FALSE (manager->addPlugin (c.nullTrack ? nullptr : track.get(), c.type, c.id));

        for (const auto& line : c.expectedLines)
            EXPECT_TRUE (log.contains (line)) << line;

        // Compared as a bool both ways, so it also fails if the factory is consulted for the
        // null-track or empty-id cases.
        EXPECT_EQ (log.containsStartingWith ("PluginFactory:"), c.factoryAsked);
        EXPECT_FALSE (manager->hasPlugin (c.id));
        EXPECT_TRUE (manager->getPluginsForTrack (track.get()).isEmpty());
        EXPECT_EQ (track->pluginList.size(), sizeBefore);
    }
}

TEST_F (PluginManagerOnEdit, SecondWrapperWithTheSameIdIsRefusedAndAddsNoEnginePlugin)
{
    ASSERT_TRUE (manager->addPlugin (track.get(), "TestSynth", "dup"));
    auto* first = manager->getPlugin ("dup");
    const auto sizeBefore = track->pluginList.size();
    const auto otherSizeBefore = otherTrack->pluginList.size();

    // The same id is refused on either track, so ids are unique across the whole manager, not per
    // track.
    for (auto* target : { track.get(), otherTrack.get() })
    {
        LogCapture log;

        EXPECT_FALSE (manager->addPlugin (target, "TestEffect", "dup"));
        EXPECT_TRUE (log.contains ("PluginManager: Plugin with frontendId already exists: dup"));
        // No creation line, so the duplicate check runs before the factory.
        EXPECT_FALSE (log.containsStartingWith ("PluginFactory: Creating plugin of type:"));
    }

    EXPECT_EQ (track->pluginList.size(), sizeBefore);
    EXPECT_EQ (otherTrack->pluginList.size(), otherSizeBefore);
    // Still one engine plugin tagged "dup", so the refused adds created none.
    EXPECT_EQ (countOnTrack (*track, "dup"), 1);
    EXPECT_EQ (manager->getPlugin ("dup"), first);
    EXPECT_EQ (manager->getPlugin ("dup")->getPluginType(), "TestSynth");
    EXPECT_EQ (manager->getPluginsForTrack (track.get()), juce::StringArray ("dup"));
    EXPECT_TRUE (manager->getPluginsForTrack (otherTrack.get()).isEmpty());
}

TEST_F (PluginManagerOnEdit, WrapperThatFailsToInitializeIsDiscarded)
{
    // An engine that does not know the test synth's engine type.
    engine::Engine plainEngine ("OrvanthPluginTestsPlain");
    auto plainEdit = engine::loadEditFromState (plainEngine, engine::createEmptyEdit (plainEngine));
    auto plainTrack = plainEdit->insertNewAudioTrack (engine::TrackInsertPoint (nullptr, nullptr), nullptr);
    const auto sizeBefore = plainTrack->pluginList.size();

    LogCapture log;
    EXPECT_FALSE (manager->addPlugin (plainTrack.get(), "TestSynth", "orphan"));

    // The wrapper logs its failure first, then the manager reports the failed initialise.
    EXPECT_TRUE (isBefore (log.messages(), "TestSynthPlugin: Failed to create TestSynth plugin",
                           "PluginManager: Failed to initialize plugin: orphan"));
    EXPECT_FALSE (manager->hasPlugin ("orphan"));
    EXPECT_TRUE (manager->getPluginsForTrack (plainTrack.get()).isEmpty());
    // A failed initialise leaves no engine plugin on the track and no id in the manager.
    EXPECT_EQ (plainTrack->pluginList.size(), sizeBefore);

    // The id is free again.
    EXPECT_TRUE (manager->addPlugin (track.get(), "TestSynth", "orphan"));
}

TEST_F (PluginManagerOnEdit, SetsParametersThroughTheWrapperAndLogsOnlyWhatItAccepts)
{
    ASSERT_TRUE (manager->addPlugin (track.get(), "TestSynth", "s1"));

    {
        LogCapture log;
        // The manager logs only the sets the wrapper accepts.
        EXPECT_TRUE (manager->setPluginParameter ("s1", "level", 0.25f));
        EXPECT_TRUE (log.contains ("PluginManager: Set level to 0.25 on plugin: s1"));
        EXPECT_EQ (manager->getPluginParameters ("s1").at ("level"), 0.25f);
    }
    {
        // The wrapper clamps; the manager reports the value it was given.
        LogCapture log;
        EXPECT_TRUE (manager->setPluginParameter ("s1", "level", 3.0f));
        // The log shows the requested 3, while the stored value is the clamped 1.0.
        EXPECT_TRUE (log.contains ("PluginManager: Set level to 3 on plugin: s1"));
        EXPECT_EQ (manager->getPluginParameters ("s1").at ("level"), 1.0f);
    }
    {
        LogCapture log;
        EXPECT_FALSE (manager->setPluginParameter ("s1", "volume", 0.5f));
        EXPECT_TRUE (log.contains ("TestSynthPlugin: Unknown parameter: volume"));
        // An unknown parameter is reported by the wrapper alone. level keeps the 1.0 from the
        // previous block.
        EXPECT_FALSE (log.containsStartingWith ("PluginManager:"));
        EXPECT_EQ (manager->getPluginParameters ("s1").at ("level"), 1.0f);
    }
    {
        LogCapture log;
        EXPECT_FALSE (manager->setPluginParameter ("ghost", "level", 0.5f));
        // Exactly one line, so an unknown id never reaches a wrapper.
        EXPECT_EQ (log.messages(), std::vector<std::string> { "PluginManager: Cannot set parameter - plugin not found: ghost" });
    }
}

TEST_F (PluginManagerOnEdit, AppliesPresetsAndEnablesThroughTheWrapper)
{
    ASSERT_TRUE (manager->addPlugin (track.get(), "TestSynth", "s1"));

    {
        LogCapture log;
        // Upper-case "LOUD" is accepted although the preset list below is lower-case. Applying it
        // sets level to 1.0.
        EXPECT_TRUE (manager->applyPluginPreset ("s1", "LOUD"));
        EXPECT_TRUE (log.contains ("PluginManager: Applied preset 'LOUD' to plugin: s1"));
        EXPECT_EQ (manager->getPluginParameters ("s1").at ("level"), 1.0f);
    }
    {
        LogCapture log;
        EXPECT_FALSE (manager->applyPluginPreset ("s1", "nonexistent"));
        // A refused preset on a known id gets no manager log line.
        EXPECT_FALSE (log.containsStartingWith ("PluginManager:"));
    }
    {
        LogCapture log;
        EXPECT_FALSE (manager->applyPluginPreset ("ghost", "loud"));
        EXPECT_TRUE (log.contains ("PluginManager: Cannot apply preset - plugin not found: ghost"));
    }
    {
        LogCapture log;
        EXPECT_TRUE (manager->setPluginEnabled ("s1", false));
        EXPECT_TRUE (log.contains ("PluginManager: Set plugin s1 enabled: false"));
        // lastPluginOn is s1's engine plugin, the only one added in this test.
        EXPECT_FALSE (lastPluginOn (*track)->isEnabled());
        EXPECT_TRUE (manager->setPluginEnabled ("s1", true));
        EXPECT_TRUE (log.contains ("PluginManager: Set plugin s1 enabled: true"));
        EXPECT_TRUE (lastPluginOn (*track)->isEnabled());
    }
    {
        LogCapture log;
        EXPECT_FALSE (manager->setPluginEnabled ("ghost", true));
        EXPECT_TRUE (log.contains ("PluginManager: Cannot set enabled - plugin not found: ghost"));
    }

    EXPECT_EQ (manager->getPluginPresets ("s1"), juce::StringArray ({ "default", "loud" }));
}

TEST_F (PluginManagerOnEdit, LookupsOfAnUnknownIdGiveNothingAndLogNothing)
{
    ASSERT_TRUE (manager->addPlugin (track.get(), "TestSynth", "s1"));
    LogCapture log;

    // Ids match exactly.
    for (const char* id : { "ghost", "S1", "" })
    {
        EXPECT_EQ (manager->getPlugin (id), nullptr);
        EXPECT_FALSE (manager->hasPlugin (id));
        EXPECT_TRUE (manager->getPluginPresets (id).isEmpty());
        EXPECT_TRUE (manager->getPluginParameters (id).empty());
        EXPECT_EQ (manager->findTrackForPlugin (id), nullptr);
    }

    EXPECT_TRUE (manager->getPluginsForTrack (nullptr).isEmpty());
    // Null and a track with no wrappers both give 0.
    EXPECT_EQ (manager->removeAllPluginsFromTrack (nullptr), 0);
    EXPECT_EQ (manager->removeAllPluginsFromTrack (otherTrack.get()), 0);
    // None of these misses writes a log line.
    EXPECT_TRUE (log.messages().empty());

    EXPECT_EQ (manager->findTrackForPlugin ("s1"), track.get());
    // The manager passes the factory's type listing through unchanged.
    EXPECT_EQ (manager->getAvailablePluginTypes(), juce::StringArray ({ "TestEffect", "TestSynth" }));
}

TEST_F (PluginManagerOnEdit, RemovingTheLastIdOfATrackErasesTheTrackEntry)
{
    ASSERT_TRUE (manager->addPlugin (track.get(), "TestSynth", "a1"));
    ASSERT_TRUE (manager->addPlugin (track.get(), "TestEffect", "a2"));
    ASSERT_TRUE (manager->addPlugin (otherTrack.get(), "TestEffect", "b1"));
    // Kept before removal so the engine plugin can still be looked for on the track afterwards.
    auto a1Plugin = manager->getPlugin ("a1")->getJucePlugin();

    {
        LogCapture log;
        EXPECT_TRUE (manager->removePlugin ("a1"));
        // The engine plugin is taken off the track before the manager reports the wrapper removed.
        EXPECT_TRUE (isBefore (log.messages(), "PluginManager: Removed plugin from track", "PluginManager: Removed plugin: a1"));
    }

    EXPECT_FALSE (track->pluginList.contains (a1Plugin.get()));
    EXPECT_EQ (countOnTrack (*track, "a1"), 0);
    EXPECT_FALSE (manager->hasPlugin ("a1"));
    EXPECT_EQ (manager->getPluginsForTrack (track.get()), juce::StringArray ("a2"));

    EXPECT_TRUE (manager->removePlugin ("a2"));
    EXPECT_TRUE (manager->getPluginsForTrack (track.get()).isEmpty());
    // Removing the last id of a track leaves no entry for it, so track lookups give empty and
    // null.
    EXPECT_EQ (manager->findTrackForPlugin ("a2"), nullptr);
    EXPECT_EQ (countOnTrack (*track, "a2"), 0);

    // Other tracks keep theirs.
    EXPECT_EQ (manager->getPluginsForTrack (otherTrack.get()), juce::StringArray ("b1"));
    EXPECT_EQ (countOnTrack (*otherTrack, "b1"), 1);

    LogCapture log;
    // A second removal finds nothing and says so.
    EXPECT_FALSE (manager->removePlugin ("a2"));
    EXPECT_TRUE (log.contains ("PluginManager: Cannot remove - plugin not found: a2"));
}

TEST_F (PluginManagerOnEdit, RemovingAllOfATrackDropsItsWrappersButLeavesItsEnginePlugins)
{
    ASSERT_TRUE (manager->addPlugin (track.get(), "TestSynth", "a1"));
    ASSERT_TRUE (manager->addPlugin (track.get(), "TestEffect", "a2"));
    ASSERT_TRUE (manager->addPlugin (otherTrack.get(), "TestEffect", "b1"));
    const auto sizeBefore = track->pluginList.size();

    LogCapture log;
    // Counts only wrappers: 2 on this track, while b1 on the other track stays.
    EXPECT_EQ (manager->removeAllPluginsFromTrack (track.get()), 2);
    EXPECT_TRUE (log.contains ("PluginManager: Removed 2 plugins from track"));

    EXPECT_FALSE (manager->hasPlugin ("a1"));
    EXPECT_FALSE (manager->hasPlugin ("a2"));
    EXPECT_TRUE (manager->getPluginsForTrack (track.get()).isEmpty());
    // The engine plugins stay, with a1's tag still on the track.
    EXPECT_EQ (track->pluginList.size(), sizeBefore);
    EXPECT_EQ (countOnTrack (*track, "a1"), 1);
    EXPECT_TRUE (manager->hasPlugin ("b1"));
    // Nothing left, so 0.
    EXPECT_EQ (manager->removeAllPluginsFromTrack (track.get()), 0);
}

TEST_F (PluginManagerOnEdit, SavesOneStateChildPerWrapperInIdOrder)
{
    // Added in the order c, a, b over two tracks, yet the saved children come out a, b, c. The
    // order follows the id alone.
    ASSERT_TRUE (manager->addPlugin (track.get(), "TestEffect", "c"));
    ASSERT_TRUE (manager->addPlugin (otherTrack.get(), "TestSynth", "a"));
    ASSERT_TRUE (manager->addPlugin (track.get(), "TestSynth", "b"));
    ASSERT_TRUE (manager->setPluginParameter ("c", "gain", 1.5f));

    LogCapture log;
    const auto states = manager->savePluginStates();

    EXPECT_TRUE (log.contains ("PluginManager: Saved states for 3 plugins"));
    ASSERT_TRUE (states.hasType ("PluginStates"));
    ASSERT_EQ (states.getNumChildren(), 3);

    const std::pair<const char*, const char*> expected[] { { "a", "TestSynth" }, { "b", "TestSynth" }, { "c", "TestEffect" } };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (states.getChild (i).getProperty ("frontendId").toString(), expected[i].first);
        EXPECT_EQ (states.getChild (i).getProperty ("pluginType").toString(), expected[i].second);
    }

    // Index 2 is "c" in id order, the only wrapper given gain 1.5.
    EXPECT_EQ (static_cast<float> (states.getChild (2).getProperty ("gain")), 1.5f);

    // The saved tree is detached from the engine plugins.
    auto child = states.getChild (2);
    // Changing the saved child leaves the wrapper's value at 1.5.
    child.setProperty ("gain", 0.0f, nullptr);
    EXPECT_EQ (manager->getPluginParameters ("c").at ("gain"), 1.5f);
}

TEST_F (PluginManagerOnEdit, LoadingStatesNeedsAnEditAndKeepsCurrentWrappersWithoutOne)
{
    ASSERT_TRUE (manager->addPlugin (track.get(), "TestSynth", "keep"));
    const auto saved = manager->savePluginStates();

    LogCapture log;
    EXPECT_FALSE (manager->loadPluginStates (saved, nullptr));
    // Exactly one line and no clearing, so the null edit is checked before anything is dropped.
    EXPECT_EQ (log.messages(), std::vector<std::string> { "PluginManager: Cannot load states - edit is null" });
    EXPECT_TRUE (manager->hasPlugin ("keep"));
    EXPECT_EQ (manager->getPluginsForTrack (track.get()), juce::StringArray ("keep"));
}

TEST_F (PluginManagerOnEdit, LoadingStatesDiscardsEveryWrapperThenRestoresThoseThatAccept)
{
    ASSERT_TRUE (manager->addPlugin (track.get(), "TestSynth", "old-1"));
    ASSERT_TRUE (manager->addPlugin (track.get(), "TestEffect", "old-2"));
    const auto sizeBefore = track->pluginList.size();

    // Builds one saved child. A null type or id leaves that property out, so the loader's handling
    // of missing fields can be tested.
    auto child = [] (const char* type, const char* id, float level)
    {
        juce::ValueTree t ("PLUGIN");
        if (type != nullptr)
            t.setProperty ("pluginType", type, nullptr);
        if (id != nullptr)
            t.setProperty ("frontendId", id, nullptr);
        t.setProperty ("level", level, nullptr);
        return t;
    };

    juce::ValueTree states ("PluginStates");
    states.appendChild (child ("TestSynth", "s1", 0.75f), nullptr);
    states.appendChild (child ("TestEffect", "e1", 0.0f), nullptr);  // refuses: no engine plugin
    states.appendChild (child ("TestSynth", "s1", 0.25f), nullptr);  // replaces the first s1
    states.appendChild (child ("TestSynth", nullptr, 0.5f), nullptr);
    states.appendChild (child (nullptr, "x1", 0.5f), nullptr);
    states.appendChild (child ("Unknown", "u1", 0.5f), nullptr);

    LogCapture log;
    EXPECT_TRUE (manager->loadPluginStates (states, edit.get()));

    const auto messages = log.messages();
    // The two old wrappers are cleared first. "Loaded 2" counts both accepted s1 children, though
    // only one wrapper remains.
    EXPECT_TRUE (isBefore (messages, "PluginManager: Cleared 2 plugins", "PluginManager: Loaded 2 plugins from saved state"));
    // Two synth creations are for the two s1 children, and one effect creation is for e1. The
    // children missing a type or an id are not created at all.
    EXPECT_EQ (log.count ("PluginFactory: Creating plugin of type: TestSynth"), 2);
    EXPECT_EQ (log.count ("PluginFactory: Creating plugin of type: TestEffect"), 1);
    EXPECT_TRUE (log.contains ("PluginFactory: Unknown plugin type requested: Unknown"));

    EXPECT_FALSE (manager->hasPlugin ("old-1"));
    EXPECT_FALSE (manager->hasPlugin ("old-2"));
    EXPECT_FALSE (manager->hasPlugin ("e1"));
    EXPECT_FALSE (manager->hasPlugin ("x1"));
    ASSERT_TRUE (manager->hasPlugin ("s1"));
    EXPECT_EQ (manager->getPluginParameters ("s1").at ("level"), 0.25f);
    // One synth despite two accepted children, because the second s1 replaced the first.
    EXPECT_EQ (manager->getPluginCountByType ("TestSynth"), 1);

    // Restored wrappers sit on no track; the old engine plugins stay where they were.
    EXPECT_TRUE (manager->getPluginsForTrack (track.get()).isEmpty());
    EXPECT_EQ (manager->findTrackForPlugin ("s1"), nullptr);
    EXPECT_EQ (track->pluginList.size(), sizeBefore);
    // Clearing dropped only wrappers, so the old engine plugins stay on the track with their tags.
    EXPECT_EQ (countOnTrack (*track, "old-1"), 1);

    // Nothing accepted: false.
    juce::ValueTree refused ("PluginStates");
    refused.appendChild (child ("TestEffect", "e2", 0.0f), nullptr);
    // A load where no child is accepted returns false, but the clear has already run, so s1 is
    // gone too.
    EXPECT_FALSE (manager->loadPluginStates (refused, edit.get()));
    EXPECT_FALSE (manager->hasPlugin ("s1"));
}

TEST_F (PluginManagerOnEdit, ClearingDropsEveryWrapperAndLeavesEnginePluginsOnTheirTracks)
{
    ASSERT_TRUE (manager->addPlugin (track.get(), "TestSynth", "a"));
    ASSERT_TRUE (manager->addPlugin (track.get(), "TestEffect", "b"));
    ASSERT_TRUE (manager->addPlugin (otherTrack.get(), "TestEffect", "c"));
    const auto sizes = std::make_pair (track->pluginList.size(), otherTrack->pluginList.size());

    LogCapture log;
    manager->clearAll();

    // One line only, counting all three wrappers across both tracks.
    EXPECT_EQ (log.messages(), std::vector<std::string> { "PluginManager: Cleared 3 plugins" });
    for (const char* id : { "a", "b", "c" })
        EXPECT_FALSE (manager->hasPlugin (id));
    EXPECT_TRUE (manager->getPluginsForTrack (track.get()).isEmpty());
    EXPECT_TRUE (manager->getPluginsForTrack (otherTrack.get()).isEmpty());
    EXPECT_EQ (std::make_pair (track->pluginList.size(), otherTrack->pluginList.size()), sizes);
    // Engine plugins keep their place and tag after the clear.
    EXPECT_EQ (countOnTrack (*otherTrack, "c"), 1);

    // The ids are free again.
    EXPECT_TRUE (manager->addPlugin (otherTrack.get(), "TestSynth", "c"));
}

TEST_F (PluginManagerOnEdit, ConstructionAndDestructionAreLogged)
{
    LogCapture log;

    {
        // The fixture's manager was built before the capture, so the first captured line belongs
        // to this local one.
        PluginManager local;
        ASSERT_TRUE (local.addPlugin (track.get(), "TestSynth", "local-1"));
        ASSERT_TRUE (local.addPlugin (otherTrack.get(), "TestEffect", "local-2"));
    }

    const auto messages = log.messages();
    // At least the "Initialized", "Cleared" and "Destroyed" lines, with the "Added" lines falling
    // between them.
    ASSERT_GE (messages.size(), 3u);
    EXPECT_EQ (messages.front(), "PluginManager: Initialized");
    // Destruction clears the two remaining wrappers and then logs "Destroyed".
    EXPECT_EQ (messages[messages.size() - 2], "PluginManager: Cleared 2 plugins");
    EXPECT_EQ (messages.back(), "PluginManager: Destroyed");
    // The engine plugin outlives the manager that added it.
    EXPECT_EQ (countOnTrack (*track, "local-1"), 1);
}
