// The index of frontend ids against the plain first-in-order scan of the edit: random edits
// (tracks, clips, notes and plugins added, removed, moved, copied and re-tagged, undo and redo,
// reload and a fresh edit), with every id of a small pool looked up in both after each step, so
// that duplicates are the rule. Any difference is a fault of the index.

#include "server/FrontendIdIndex.h"
#include "server/FrontendIdScan.h"
#include "tests/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace orvanth::test;

namespace
{
// The property the scan reads ids from; the edits below tag trees with it so both lookups see the
// same ids.
const auto& frontendId = FrontendIdScan::frontendIdProperty;

// The trees of one kind that are in the edit now.
struct Trees
{
    // Only direct children of the edit that are tracks are collected, and only direct children of
    // those tracks as plugins and clips. MIDI clips are listed both in clips and in midiClips, and
    // notes are every child of a sequence.
    std::vector<juce::ValueTree> tracks, clips, midiClips, plugins, notes, sequences;

    explicit Trees (const engine::Edit& edit)
    {
        for (const auto& track : edit.state)
        {
            if (! track.hasType (engine::IDs::TRACK))
                continue;

            tracks.push_back (track);

            for (const auto& child : track)
            {
                if (child.hasType (engine::IDs::PLUGIN))
                    plugins.push_back (child);

                if (child.hasType (engine::IDs::WAVECLIP) || child.hasType (engine::IDs::MIDICLIP))
                    clips.push_back (child);

                if (child.hasType (engine::IDs::MIDICLIP))
                {
                    midiClips.push_back (child);

                    for (const auto& sequence : child)
                    {
                        if (sequence.hasType (engine::IDs::SEQUENCE))
                        {
                            sequences.push_back (sequence);

                            for (const auto& note : sequence)
                                notes.push_back (note);
                        }
                    }
                }
            }
        }
    }

    // Counts tracks, clips, plugins and notes only, so MIDI clips (already among clips) and
    // sequences are not counted twice.
    size_t total() const   { return tracks.size() + clips.size() + plugins.size() + notes.size(); }
};

class RandomEdits
{
public:
    // The crowd limit and stale allowance go straight to the index under test; the seed makes
    // every run repeatable.
    RandomEdits (juce::int64 seed, int crowdLimit, size_t staleAllowance)
        : index (crowdLimit, staleAllowance), random (seed)   {}

    // Replaced when a step reloads the edit or starts a new one, while the same index keeps
    // answering for whatever edit is current.
    std::unique_ptr<engine::Edit> edit = makeEmptyEdit();
    FrontendIdIndex index;
    juce::Random random;
    std::vector<juce::ValueTree> removed;   // trees that left the edit and may come back by undo
    // Grows with each fresh id, so "u" ids never repeat within a run.
    int nextUniqueId = 0;

    // One change in five bypasses the undo manager, so undo and redo cannot restore it and the
    // tree stays as that change left it.
    juce::UndoManager* undoOrNot()          { return random.nextInt (5) == 0 ? nullptr : &edit->getUndoManager(); }

    template <typename T>
    const T* pick (const std::vector<T>& from)
    {
        // Returns null for an empty list, so every step that picks must be ready to do nothing.
        return from.empty() ? nullptr : &from[(size_t) random.nextInt ((int) from.size())];
    }

    // Mostly ids from a pool of five, so that many objects share one; sometimes a fresh one,
    // sometimes none.
    juce::String someId()
    {
        // One in ten is empty, one in ten is a fresh "u" id, and eight in ten is one of the
        // letters "a" to "e".
        switch (random.nextInt (10))
        {
            case 0:  return {};
            case 1:  return "u" + juce::String (nextUniqueId++);
            default: return juce::String::charToString ((juce::juce_wchar) ('a' + random.nextInt (5)));
        }
    }

    void maybeTag (juce::ValueTree state)
    {
        // Three in four new objects get an id; the rest stay untagged.
        if (random.nextInt (4) != 0)
            state.setProperty (frontendId, someId(), undoOrNot());
    }

    void takeOut (juce::ValueTree state)
    {
        // A tree already detached has no valid parent and is skipped, so removed only holds trees
        // that were actually in a parent.
        if (auto parent = state.getParent(); parent.isValid())
        {
            parent.removeChild (state, undoOrNot());
            removed.push_back (state);
        }
    }

    juce::String step()
    {
        // A new transaction per step lets one undo or redo revert or replay one whole step.
        edit->getUndoManager().beginNewTransaction();
        const Trees trees (*edit);
        auto& undo = edit->getUndoManager();

        // How often each step comes, in steps of 1/40: adds outweigh removals so that the edit grows.
        static constexpr int weights[] = { 5, 1, 4, 2, 1, 4, 3, 2, 2, 2, 1, 2, 1, 1, 1, 1, 1, 1, 2, 1, 1, 1 };
        // Example: choice 7 is larger than weights[0] (5), leaving 2 and kind 1; 2 is larger than
        // weights[1] (1), leaving 1 and kind 2; 1 is smaller than weights[2] (4), so kind 2 adds a
        // MIDI clip. The 22 weights sum to 40, so kind ends between 0 and 21.
        int choice = random.nextInt (40);
        int kind = 0;

        while (choice >= weights[kind])
            choice -= weights[kind++];

        switch (kind)
        {
            case 0:
            {
                // With no preceding track picked, the new track goes in with a null preceding
                // track.
                juce::ReferenceCountedObjectPtr<engine::Track> preceding;

                if (auto* state = pick (trees.tracks); state != nullptr && random.nextBool())
                    preceding = edit->findTrackForState (*state);

                if (auto track = edit->insertNewAudioTrack ({ nullptr, preceding.get() }, nullptr, random.nextBool()))
                    maybeTag (track->state);

                return "add track";
            }
            case 1:
                if (auto* state = pick (trees.tracks))
                    takeOut (*state);

                return "remove track";

            case 2:
                if (auto* state = pick (trees.tracks))
                    if (auto* track = dynamic_cast<engine::AudioTrack*> (edit->findTrackForState (*state)))
                        if (auto clip = track->insertMIDIClip ("clip", { secs (random.nextInt (8)), dur (1.0) }))
                            maybeTag (clip->state);

                return "add MIDI clip";

            case 3:
                if (auto* state = pick (trees.tracks))
                {
                    // The wave clip is built by hand and tagged without undo; only adding it to
                    // the track can be undone.
                    juce::ValueTree clip (engine::IDs::WAVECLIP);
                    clip.setProperty (engine::IDs::name, "wave", nullptr);
                    clip.setProperty (engine::IDs::start, random.nextInt (8), nullptr);
                    clip.setProperty (engine::IDs::length, 1.0, nullptr);
                    clip.setProperty (frontendId, someId(), nullptr);
                    auto parent = *state;
                    // The position ranges up to the child count, so the clip can land before,
                    // among or after the track's other children.
                    parent.addChild (clip, random.nextInt (parent.getNumChildren() + 1), undoOrNot());
                }

                return "add audio clip";

            case 4:
                if (auto* state = pick (trees.clips))
                    takeOut (*state);

                return "remove clip";

            // Kinds 5 and 6 share one branch, so notes are added with weight 7 out of 40.
            case 5:
            case 6:
                if (auto* state = pick (trees.sequences))
                {
                    engine::MidiList list (*state);

                    // The loop counts down from 0 to 3 inclusive, adding one to four notes.
                    for (int i = random.nextInt (4); i >= 0; --i)
                        if (auto* note = list.addNote (60, beats (random.nextInt (4)), bdur (1.0), 100, 0, undoOrNot()))
                            maybeTag (note->state);
                }

                return "add notes";

            case 7:
                if (auto* state = pick (trees.notes))
                    takeOut (*state);

                return "remove note";

            case 8:
            case 9:
            case 10:
            {
                // Notes appear twice, so two re-tags in five fall on notes.
                const std::vector<juce::ValueTree>* kinds[] = { &trees.tracks, &trees.clips, &trees.plugins, &trees.notes, &trees.notes };

                if (auto* state = pick (*kinds[random.nextInt (5)]))
                {
                    auto target = *state;

                    // One re-tag in six removes the id outright instead of setting a new one.
                    if (random.nextInt (6) == 0)
                        target.removeProperty (frontendId, undoOrNot());
                    else
                        target.setProperty (frontendId, someId(), undoOrNot());
                }

                return "set id";
            }
            case 11:
                if (auto* state = pick (trees.tracks))
                {
                    if (auto* track = dynamic_cast<engine::AudioTrack*> (edit->findTrackForState (*state)))
                    {
                        // Either plugin type works here; what matters is that a plugin tree is
                        // added with its id.
                        auto type = random.nextBool() ? engine::VolumeAndPanPlugin::xmlTypeName : engine::LevelMeterPlugin::xmlTypeName;

                        if (auto plugin = edit->getPluginCache().createNewPlugin (type))
                        {
                            plugin->state.setProperty (frontendId, someId(), nullptr);
                            // The plugin is tagged before insertion, so its id is already set when
                            // it joins the edit.
                            track->pluginList.insertPlugin (plugin, random.nextInt (track->pluginList.size() + 1));
                        }
                    }
                }

                return "add plugin";

            case 12:
                if (auto* state = pick (trees.plugins))
                {
                    if (random.nextBool())
                    {
                        takeOut (*state);
                    }
                    else if (auto* target = pick (trees.tracks))
                    {
                        // Onto another track (or the same), taken off its own first.
                        if (auto* track = dynamic_cast<engine::AudioTrack*> (edit->findTrackForState (*target)))
                            if (auto plugin = edit->getPluginCache().getOrCreatePluginFor (*state))
                                track->pluginList.insertPlugin (plugin, random.nextInt (track->pluginList.size() + 1));
                    }
                }

                return "remove or move plugin";

            case 13:
            {
                // The edit itself is always in the list, so pick never returns null here.
                std::vector<juce::ValueTree> parents { edit->state };
                parents.insert (parents.end(), trees.tracks.begin(), trees.tracks.end());
                parents.insert (parents.end(), trees.sequences.begin(), trees.sequences.end());
                auto parent = *pick (parents);

                if (parent.getNumChildren() > 1)
                    parent.moveChild (random.nextInt (parent.getNumChildren()), random.nextInt (parent.getNumChildren()), undoOrNot());

                return "reorder";
            }
            case 14:
                if (auto* clip = pick (trees.midiClips))
                    if (auto* target = pick (trees.tracks))
                        target->getParent().getChild (target->getParent().indexOf (*target))
                            .addChild (clip->createCopy(), random.nextInt (target->getNumChildren() + 1), undoOrNot());

                return "copy clip with its note ids";

            case 15:
                if (auto* clip = pick (trees.clips))
                {
                    if (auto* target = pick (trees.tracks))
                    {
                        auto moving = *clip;
                        // Removal and re-insertion use the same choice of undo manager, so the
                        // move is either fully undoable or not undoable at all.
                        auto* um = undoOrNot();
                        moving.getParent().removeChild (moving, um);
                        auto destination = *target;
                        destination.addChild (moving, random.nextInt (destination.getNumChildren() + 1), um);
                    }
                }

                return "move clip to a track";

            case 16:
                // Clearing drops every note of one sequence in a single change.
                if (auto* state = pick (trees.sequences))
                    engine::MidiList (*state).clear (undoOrNot());

                return "clear notes";

            case 17:
                // A tree outside the edit changes its id; undo may bring it back.
                if (auto* state = pick (removed))
                    juce::ValueTree (*state).setProperty (frontendId, someId(), nullptr);

                return "re-tag a removed tree";

            case 18:
                // Each loop runs one to four times; with nothing left to undo or redo, the extra
                // calls change nothing.
                for (int i = random.nextInt (4); i >= 0; --i)
                    undo.undo();

                return "undo";

            case 19:
                for (int i = random.nextInt (4); i >= 0; --i)
                    undo.redo();

                return "redo";

            case 20:
                if (random.nextInt (3) == 0)
                {
                    // A round trip through XML text gives new trees with the same ids. The old
                    // removed trees belong to the old edit, so they are dropped.
                    auto text = edit->state.toXmlString();
                    edit = engine::loadEditFromState (sharedEngine(), engine::readEditStateFromText (text));
                    removed.clear();
                    return "save and load";
                }

                return "nothing";

            default:
                // Only kind 21 reaches this branch, and half the time it starts over with an empty
                // edit.
                if (random.nextInt (2) == 0)
                {
                    edit = makeEmptyEdit();
                    removed.clear();
                    return "new edit";
                }

                return "nothing";
        }
    }

    // Every id of the pool, a few fresh ones and the empty id, in both, for every kind.
    void expectSameAnswers (const std::string& context)
    {
        // "never" is an id that someId never produces, so both lookups must agree that nothing
        // carries it. The empty id is checked too.
        std::vector<juce::String> ids { "", "a", "b", "c", "d", "e", "never" };

        // The last four fresh ids are checked as well; for example, with nextUniqueId at 10 these
        // are u6 to u9.
        for (int i = std::max (0, nextUniqueId - 4); i < nextUniqueId; ++i)
            ids.push_back ("u" + juce::String (i));

        for (const auto& id : ids)
        {
            SCOPED_TRACE (context + ", id \"" + id.toStdString() + "\"");
            auto& e = *edit;
            EXPECT_EQ (index.findTrack (e, id), FrontendIdScan::findTrack (e, id));
            EXPECT_EQ (index.findMidiClip (e, id), FrontendIdScan::findMidiClip (e, id));
            EXPECT_EQ (index.findAudioClip (e, id), FrontendIdScan::findAudioClip (e, id));
            EXPECT_EQ (index.findPlugin (e, id), FrontendIdScan::findPlugin (e, id));

            // Both results are compared, so a note found under the wrong clip also counts as a
            // difference.
            const auto [clip, note] = index.findNote (e, id);
            const auto [scannedClip, scannedNote] = FrontendIdScan::findNote (e, id);
            EXPECT_EQ (clip, scannedClip);
            EXPECT_EQ (note, scannedNote);
        }
    }
};

juce::int64 firstSeed()
{
    // An environment seed replaces the default and is parsed with atoll, so a failing run can be
    // repeated by its printed seed.
    if (const char* fromEnvironment = std::getenv ("ORVANTH_INDEX_SEED"))
        return std::atoll (fromEnvironment);

    return 20261214;
}
} // namespace

TEST (FrontendIdIndex, GivesTheAnswerOfTheScanThroughRandomEdits)
{
    constexpr int runs = 24;
    constexpr int stepsPerRun = 500;

    for (int run = 0; run < runs; ++run)
    {
        // Runs use consecutive seeds starting at the first one.
        const auto seed = firstSeed() + run;

        // Every other run sends ids shared by a few trees to the scan, so that both roads are
        // taken, and the switch between them as trees come and go; every third builds the index
        // afresh after a few stale entries, in the middle of the edits.
        RandomEdits edits (seed, run % 2 == 0 ? FrontendIdIndex::defaultCrowdLimit : 3,
                           run % 3 == 0 ? 4 : FrontendIdIndex::defaultStaleAllowance);
        std::string history;

        // The run stops at the first failure, so the history names the step that went wrong.
        for (int step = 0; step < stepsPerRun && ! ::testing::Test::HasFailure(); ++step)
        {
            const auto what = edits.step();
            history = "seed " + std::to_string (seed) + ", step " + std::to_string (step) + " (" + what.toStdString() + ")";

            // Some steps run back to back without a lookup, so changes pile up between lookups.
            if (edits.random.nextInt (3) != 0)
                edits.expectSameAnswers (history);
        }

        // A final check after the last step also covers changes made by steps that skipped their
        // lookup.
        edits.expectSameAnswers (history + ", end");

        // Stale entries stay bounded by the edit's size.
        const Trees trees (*edits.edit);
        // The slack of 2048 leaves room for stale entries when the edit is nearly empty.
        EXPECT_LE (edits.index.getNumEntries(), 2 * trees.total() + 2048) << history;
    }
}
