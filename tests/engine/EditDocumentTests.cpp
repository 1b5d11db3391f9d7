/*
 * Tests the edit as a document: a juce ValueTree holds tracks, clips, notes and plugins, and the
 * engine keeps its object lists (tracks, clips per track, plugins per track) matched to that tree
 * through inserts, deletes, undo and redo. Each EditDocument test starts from an empty edit.
 * step() closes an undo transaction, so one undo() reverts exactly the changes made since the
 * previous step. expectTracksMirrorTree is the shared check that every object list still matches
 * the tree after such changes. The later tests cover plugin ownership between tracks and edits,
 * note value clamping, listeners, edit length, and building an edit from an existing tree.
 */
#include "tests/engine/EngineTestSupport.h"

using namespace orvanth::test;
using namespace engine;

namespace
{
// No shown engine code reads this property; it only tags a tree so a test can tell which tree came
// back after undo or redo.
const juce::Identifier frontendId ("frontendId");

// Every object list must mirror the tree: same count, same order, each object bound to its tree.
void expectTracksMirrorTree (Edit& edit)
{
    // Only TRACK children are collected, in tree order, so that other children of the edit, such
    // as the transport, do not shift the indices compared with the track list.
    std::vector<juce::ValueTree> trackTrees;

    for (const auto& child : edit.state)
        if (child.hasType (IDs::TRACK))
            trackTrees.push_back (child);

    ASSERT_EQ ((int) trackTrees.size(), edit.getTrackList().size());

    for (size_t i = 0; i < trackTrees.size(); ++i)
    {
        // Every track in these edits must be an AudioTrack; a failed cast stops the check.
        auto* track = dynamic_cast<AudioTrack*> (edit.getTrackList().at ((int) i));
        ASSERT_NE (track, nullptr);
        EXPECT_EQ (track->state, trackTrees[i]);

        int clipIndex = 0, pluginIndex = 0;

        // Walks the track's tree children in order and keeps separate counters for clips and
        // plugins, so the n-th clip child must be the n-th clip object and the n-th PLUGIN child
        // the n-th plugin object; children of other types are skipped.
        for (const auto& child : track->state)
        {
            if (child.hasType (IDs::WAVECLIP) || child.hasType (IDs::MIDICLIP))
            {
                // The check uses ASSERT before indexing, so a tree with more clip children than
                // clip objects ends the helper instead of reading past the list.
                ASSERT_LT (clipIndex, track->getClips().size());
                EXPECT_EQ (track->getClips()[clipIndex]->state, child);
                EXPECT_EQ (track->getClips()[clipIndex]->getTrack(), track);
                ++clipIndex;
            }
            else if (child.hasType (IDs::PLUGIN))
            {
                ASSERT_LT (pluginIndex, track->pluginList.size());
                EXPECT_EQ (track->pluginList[pluginIndex]->state, child);
                EXPECT_EQ (track->pluginList[pluginIndex]->getOwnerTrack(), track);
                ++pluginIndex;
            }
        }

        // After the walk, the counters must equal the list sizes; this catches objects whose trees
        // are no longer children of this track.
        EXPECT_EQ (clipIndex, track->getClips().size());
        EXPECT_EQ (pluginIndex, track->pluginList.size());
    }
}

class EditDocument : public ::testing::Test
{
protected:
    std::unique_ptr<Edit> edit = makeEmptyEdit();
    juce::UndoManager& undo() { return edit->getUndoManager(); }
    // Closes the current undo transaction, so everything done before this call becomes one undo
    // step.
    void step() { undo().beginNewTransaction(); }
};
} // namespace

TEST_F (EditDocument, NewEditHasDefaultTempoTransportAndNoTracks)
{
    ASSERT_NE (edit, nullptr);
    EXPECT_TRUE (edit->state.hasType (IDs::EDIT));
    EXPECT_EQ (edit->getTrackList().size(), 0);
    EXPECT_EQ (edit->getTempoSequence().getNumTempos(), 1);
    EXPECT_DOUBLE_EQ (edit->getTempoSequence().getTempo (0)->getBpm(), 120.0);
    EXPECT_EQ (edit->getTempoSequence().getTimeSigAt (secs (0)).numerator.get(), 4);
    EXPECT_EQ (edit->getTempoSequence().getTimeSigAt (secs (0)).denominator.get(), 4);
    // Edit length is the end of the last clip, so an empty edit has zero length.
    EXPECT_EQ (edit->getLength(), TimeDuration());
    EXPECT_FALSE (edit->getTransport().isPlaying());
}

TEST_F (EditDocument, NewTracksAreNumberedAndGetFaderThenMeter)
{
    auto tracks = addTracks (*edit, 3);

    for (int i = 0; i < 3; ++i)
    {
        auto* track = tracks[i].get();
        ASSERT_NE (track, nullptr);
        EXPECT_EQ (track->getName(), "Track " + juce::String (i + 1));
        // Tracks made by addTracks start with a volume plugin and then a level meter, and the
        // volume starts at 0 dB.
        ASSERT_EQ (track->pluginList.size(), 2);
        EXPECT_EQ (track->pluginList[0]->getPluginType(), "volume");
        EXPECT_EQ (track->pluginList[1]->getPluginType(), "level");
        EXPECT_EQ (track->getVolumePlugin(), track->pluginList[0]);
        EXPECT_NEAR (track->getVolumePlugin()->getVolumeDb(), 0.0f, 1.0e-4f);
        EXPECT_FALSE (track->isMuted (false));
        EXPECT_FALSE (track->isSolo (false));
    }

    EXPECT_EQ (getAudioTracks (*edit).size(), 3);
    EXPECT_EQ (getAllTracks (*edit).size(), 3);
    expectTracksMirrorTree (*edit);

    // With false as the last argument the track is created bare, with no plugins, so
    // getVolumePlugin returns null.
    auto bare = edit->insertNewAudioTrack (TrackInsertPoint::getEndOfTracks (*edit), nullptr, false);
    EXPECT_EQ (bare->pluginList.size(), 0);
    EXPECT_EQ (bare->getVolumePlugin(), nullptr);
}

TEST_F (EditDocument, InsertPointPutsTrackAfterPrecedingOrAtTop)
{
    auto tracks = addTracks (*edit, 2);
    // The second member of the insert point is the track to follow: after tracks[0] gives index 1
    // of the final list, and with both members null the track goes to the top.
    auto middle = edit->insertNewAudioTrack ({ nullptr, tracks[0].get() }, nullptr, true);
    auto top = edit->insertNewAudioTrack ({ nullptr, nullptr }, nullptr, true);

    auto& list = edit->getTrackList();
    ASSERT_EQ (list.size(), 4);
    EXPECT_EQ (list[0], top.get());
    EXPECT_EQ (list[1], tracks[0].get());
    EXPECT_EQ (list[2], middle.get());
    EXPECT_EQ (list[3], tracks[1].get());
    expectTracksMirrorTree (*edit);
}

TEST_F (EditDocument, TrackInsertAndDeleteFollowUndoAndRedo)
{
    // These four steps make three undoable transactions: track a with its id, track b, and the
    // delete of a.
    step();
    auto a = addTracks (*edit, 1)[0];
    a->state.setProperty (frontendId, "A", &undo());
    step();
    auto b = addTracks (*edit, 1)[0];
    step();
    edit->deleteTrack (a.get());
    step();

    ASSERT_EQ (edit->getTrackList().size(), 1);
    EXPECT_EQ (edit->getTrackList()[0], b.get());
    // The deleted track object lives on through its Ptr but reports that it is no longer in the
    // edit.
    EXPECT_FALSE (a->isInEdit());

    ASSERT_TRUE (undo().undo());  // the delete
    ASSERT_EQ (edit->getTrackList().size(), 2);
    // Undoing the delete restores a's own tree at index 0, with its id property, and both default
    // plugins are rebuilt as objects.
    EXPECT_EQ (edit->getTrackList()[0]->state[frontendId].toString(), "A");
    EXPECT_EQ (edit->getTrackList()[0]->state, a->state);
    EXPECT_EQ (dynamic_cast<AudioTrack*> (edit->getTrackList()[0])->pluginList.size(), 2);
    expectTracksMirrorTree (*edit);

    ASSERT_TRUE (undo().undo());  // track b
    ASSERT_TRUE (undo().undo());  // track a with its id
    EXPECT_EQ (edit->getTrackList().size(), 0);

    // Redo replays the three transactions in order, a, then b, then the delete, so after all three
    // only b remains.
    ASSERT_TRUE (undo().redo());
    ASSERT_EQ (edit->getTrackList().size(), 1);
    EXPECT_EQ (edit->getTrackList()[0]->state[frontendId].toString(), "A");
    ASSERT_TRUE (undo().redo());
    ASSERT_TRUE (undo().redo());
    EXPECT_EQ (edit->getTrackList().size(), 1);
    EXPECT_EQ (edit->getTrackList()[0]->state, b->state);
    expectTracksMirrorTree (*edit);
}

TEST_F (EditDocument, MuteSoloAndPropertiesFollowUndo)
{
    auto track = addTracks (*edit, 1)[0];
    step();
    // The mute, the solo and the property fall in one transaction, so a single undo reverts all
    // three together.
    track->setMute (true);
    track->setSolo (true);
    track->state.setProperty ("frontendName", "Drums", &undo());
    step();

    EXPECT_TRUE (track->isMuted (false));
    EXPECT_TRUE (track->isSolo (true));
    undo().undo();
    EXPECT_FALSE (track->isMuted (false));
    EXPECT_FALSE (track->isSolo (false));
    EXPECT_FALSE (track->state.hasProperty ("frontendName"));
    undo().redo();
    EXPECT_TRUE (track->isMuted (false));
    EXPECT_EQ (track->state["frontendName"].toString(), "Drums");
}

TEST_F (EditDocument, ClipsAndNotesFollowUndoAndRedo)
{
    auto track = addTracks (*edit, 1)[0];
    step();
    auto clip = track->insertMIDIClip ("Verse", TimeRange (secs (2), secs (4)), nullptr);
    ASSERT_NE (clip, nullptr);
    EXPECT_EQ (track->getClips()[0], clip.get());  // the object returned is the one kept
    step();

    auto& seq = clip->getSequence();
    // Each note is added in its own transaction; the fifth argument is the note's colour, which
    // getColour reads back.
    auto* n1 = seq.addNote (60, beats (0), bdur (1), 100, 0, &undo());
    step();
    auto* n2 = seq.addNote (64, beats (1), bdur (0.5), 80, 2, &undo());
    step();
    ASSERT_NE (n1, nullptr);
    ASSERT_NE (n2, nullptr);
    EXPECT_EQ (seq.getNote (0), n1);
    EXPECT_EQ (seq.getNote (1), n2);
    EXPECT_EQ (n2->getColour(), 2);

    // The move and the renumbering share one transaction, so the later single undo restores both
    // the number 60 and the start at beat 0.
    n1->setStartAndLength (beats (2), bdur (3), &undo());
    n1->setNoteNumber (72, &undo());
    step();
    EXPECT_EQ (n1->getNoteNumber(), 72);
    EXPECT_DOUBLE_EQ (n1->getStartBeat().inBeats(), 2.0);
    EXPECT_DOUBLE_EQ (n1->getLengthBeats().inBeats(), 3.0);

    EXPECT_TRUE (seq.removeNote (*n2, &undo()));
    step();
    EXPECT_EQ (seq.getNumNotes(), 1);

    // Undo runs the transactions backwards: the removal, the move, the second note, the first
    // note, then the clip.
    undo().undo();  // remove
    ASSERT_EQ (seq.getNumNotes(), 2);
    EXPECT_EQ (seq.getNote (1)->getNoteNumber(), 64);
    EXPECT_EQ (seq.getNote (1)->getVelocity(), 80);

    undo().undo();  // move
    EXPECT_EQ (seq.getNote (0)->getNoteNumber(), 60);
    EXPECT_DOUBLE_EQ (seq.getNote (0)->getStartBeat().inBeats(), 0.0);

    undo().undo();  // second note
    undo().undo();  // first note
    EXPECT_EQ (seq.getNumNotes(), 0);

    undo().undo();  // the clip
    EXPECT_TRUE (track->getClips().isEmpty());
    EXPECT_EQ (clip->getTrack(), nullptr);

    undo().redo();
    ASSERT_EQ (track->getClips().size(), 1);
    // After redo the clip list holds an object for the restored tree; it is found by cast and
    // compared by tree, not by pointer.
    auto* again = dynamic_cast<MidiClip*> (track->getClips()[0].get());
    ASSERT_NE (again, nullptr);
    EXPECT_EQ (again->state, clip->state);
    // These two redos add both notes back, in the order they were first added.
    undo().redo();
    undo().redo();
    EXPECT_EQ (again->getSequence().getNumNotes(), 2);
    expectTracksMirrorTree (*edit);
}

TEST_F (EditDocument, NotesWithoutUndoManagerAreNotInHistory)
{
    auto track = addTracks (*edit, 1)[0];
    step();
    auto clip = track->insertMIDIClip ("c", TimeRange (secs (0), secs (2)), nullptr);
    step();
    // A null undo manager keeps both the note insert and its mute out of the history, so the only
    // step left to undo is the clip insert.
    auto* note = clip->getSequence().addNote (60, beats (0), bdur (1), 100, 0, nullptr);
    note->setMute (true, nullptr);
    step();
    EXPECT_TRUE (note->isMute());
    undo().undo();  // undoes the clip, not the note
    EXPECT_TRUE (track->getClips().isEmpty());
}

TEST_F (EditDocument, NoteValuesStaySane)
{
    auto track = addTracks (*edit, 1)[0];
    auto clip = track->insertMIDIClip ("c", TimeRange (secs (0), secs (2)), nullptr);
    auto& seq = clip->getSequence();

    struct Case { int number; double start, length; int velocity; int wantNumber; double wantStart, wantLength; int wantVelocity; };
    // Each case gives raw input and the values that must read back: note number and velocity are
    // clamped to 0–127, and negative, NaN or infinite starts and lengths become 0.
    const Case cases[] = {
        { 60, 1.0, 2.0, 100, 60, 1.0, 2.0, 100 },
        { 200, -3.0, -1.0, 300, 127, 0.0, 0.0, 127 },
        { -5, std::nan (""), std::numeric_limits<double>::infinity(), -20, 0, 0.0, 0.0, 0 },
    };

    for (auto& c : cases)
    {
        auto* n = seq.addNote (c.number, beats (c.start), bdur (c.length), c.velocity, 0, nullptr);
        ASSERT_NE (n, nullptr);
        EXPECT_EQ (n->getNoteNumber(), c.wantNumber);
        EXPECT_DOUBLE_EQ (n->getStartBeat().inBeats(), c.wantStart);
        EXPECT_DOUBLE_EQ (n->getLengthBeats().inBeats(), c.wantLength);
        EXPECT_EQ (n->getVelocity(), c.wantVelocity);
    }

    // Values written into the tree by hand are read back within range too.
    auto* n = seq.getNote (0);
    // IDs::p and IDs::b are the stored note number and start beat, as the reads below show; values
    // written past the setters are still clamped on read, and text that is not a number reads as
    // 0.
    n->state.setProperty (IDs::p, 999, nullptr);
    n->state.setProperty (IDs::b, "garbage", nullptr);
    EXPECT_EQ (n->getNoteNumber(), 127);
    EXPECT_DOUBLE_EQ (n->getStartBeat().inBeats(), 0.0);
}

TEST_F (EditDocument, ClearingANoteArrayCopyKeepsNotesAliveWhileRemoving)
{
    auto track = addTracks (*edit, 1)[0];
    auto clip = track->insertMIDIClip ("c", TimeRange (secs (0), secs (2)), nullptr);
    auto& seq = clip->getSequence();

    for (int i = 0; i < 5; ++i)
        seq.addNote (60 + i, beats (i), bdur (1), 100, 0, &undo());

    // The loop runs backwards over a copy, so each index stays valid however the sequence shrinks
    // while notes are removed.
    auto copy = seq.getNotes();
    int removed = 0;

    for (int i = copy.size(); --i >= 0;)
        removed += seq.removeNote (*copy[i], &undo()) ? 1 : 0;

    EXPECT_EQ (removed, 5);
    EXPECT_EQ (seq.getNumNotes(), 0);
    EXPECT_EQ (copy[4]->getNoteNumber(), 64);  // still readable: the copy holds them
    // Removing a note the sequence no longer holds returns false.
    EXPECT_FALSE (seq.removeNote (*copy[0], &undo()));
}

TEST_F (EditDocument, InsertedPluginIsTheVeryObjectTheTrackHolds)
{
    auto track = addTracks (*edit, 1)[0];
    // A new plugin has a detached tree and no owner until a track takes it in.
    auto plugin = edit->getPluginCache().createNewPlugin ("volume", {});
    ASSERT_NE (plugin, nullptr);
    EXPECT_FALSE (plugin->state.getParent().isValid());
    EXPECT_EQ (plugin->getOwnerTrack(), nullptr);

    plugin->state.setProperty (frontendId, "p1", nullptr);
    // An index of -1 appends after the two default plugins, so the plugin lands at index 2, and
    // the call returns the very object passed in.
    auto inserted = track->pluginList.insertPlugin (plugin, -1, nullptr);

    EXPECT_EQ (inserted, plugin);
    ASSERT_EQ (track->pluginList.size(), 3);
    EXPECT_EQ (track->pluginList[2], plugin.get());
    EXPECT_EQ (plugin->getOwnerTrack(), track.get());
    EXPECT_EQ (track->pluginList[2]->state[frontendId].toString(), "p1");

    // Taken off, the object lives on; brought back by undo, the track adopts it again.
    undo().beginNewTransaction();
    // The delete runs in a fresh transaction, so the undo below restores only the plugin.
    plugin->deleteFromParent();
    EXPECT_EQ (track->pluginList.size(), 2);
    EXPECT_EQ (plugin->getOwnerTrack(), nullptr);
    EXPECT_EQ (plugin->state[frontendId].toString(), "p1");

    undo().undo();
    ASSERT_EQ (track->pluginList.size(), 3);
    EXPECT_EQ (track->pluginList[2], plugin.get());
    expectTracksMirrorTree (*edit);
}

TEST_F (EditDocument, InsertPluginAtIndexAndMoveBetweenTracks)
{
    auto tracks = addTracks (*edit, 2);
    auto plugin = edit->getPluginCache().createNewPlugin ("level", {});
    tracks[0]->pluginList.insertPlugin (plugin, 0, nullptr);
    ASSERT_EQ (tracks[0]->pluginList[0], plugin.get());

    // Inserting a plugin another track holds moves it: tracks[0] drops back to its two defaults,
    // and tracks[1] gets it at index 1 between its own two.
    tracks[1]->pluginList.insertPlugin (plugin, 1, nullptr);
    EXPECT_EQ (tracks[0]->pluginList.size(), 2);
    ASSERT_EQ (tracks[1]->pluginList.size(), 3);
    EXPECT_EQ (tracks[1]->pluginList[1], plugin.get());
    EXPECT_EQ (plugin->getOwnerTrack(), tracks[1].get());
    expectTracksMirrorTree (*edit);
}

TEST_F (EditDocument, PluginFromAnotherEditIsRefused)
{
    auto other = makeEmptyEdit();
    auto foreign = other->getPluginCache().createNewPlugin ("volume", {});
    auto track = addTracks (*edit, 1)[0];
    // A plugin created by another edit's cache is refused with null, and the track keeps only its
    // two defaults.
    EXPECT_EQ (track->pluginList.insertPlugin (foreign, -1, nullptr), nullptr);
    EXPECT_EQ (track->pluginList.size(), 2);
}

TEST_F (EditDocument, UnknownPluginTypeGivesNoPlugin)
{
    EXPECT_EQ (edit->getPluginCache().createNewPlugin ("no-such-type", {}), nullptr);
    EXPECT_EQ (edit->getPluginCache().createNewPlugin ("", {}), nullptr);
}

TEST_F (EditDocument, PluginOutlivesItsEditSafely)
{
    Plugin::Ptr kept;
    {
        auto doomed = makeEmptyEdit();
        auto track = addTracks (*doomed, 1)[0];
        // The Ptr keeps the plugin alive after the edit and its track are destroyed at the end of
        // this block.
        kept = track->pluginList[0];
    }

    ASSERT_NE (kept, nullptr);
    EXPECT_FALSE (kept->isEditAlive());
    EXPECT_EQ (kept->getOwnerTrack(), nullptr);
    // The plugin's own state still changes and reads back with no edit behind it.
    kept->setEnabled (false);
    EXPECT_FALSE (kept->isEnabled());
    kept->deleteFromParent();  // no edit to reach: must do nothing harmful
}

TEST_F (EditDocument, EditTellsListenersOfChangesAndOfItsEnd)
{
    struct Recorder : Edit::Listener
    {
        int changes = 0, endings = 0;
        void editChanged (Edit&) override { ++changes; }
        void editAboutToBeDeleted (Edit&) override { ++endings; }
    } recorder;

    edit->addListener (&recorder);
    auto before = edit->getChangeCount();
    auto track = addTracks (*edit, 1)[0];
    track->state.setProperty ("x", 1, nullptr);

    // The track insert and the property set each count as a change, so there are at least two; the
    // exact number is not fixed.
    EXPECT_GE (recorder.changes, 2);
    EXPECT_GT (edit->getChangeCount(), before);

    // recorder outlives the edit, so the end-of-edit call arrives while the listener is still
    // valid, and it arrives exactly once.
    edit.reset();
    EXPECT_EQ (recorder.endings, 1);
}

TEST_F (EditDocument, LengthIsTheEndOfTheLastClip)
{
    auto tracks = addTracks (*edit, 2);
    tracks[0]->insertMIDIClip ("a", TimeRange (secs (1), secs (3)), nullptr);
    tracks[1]->insertMIDIClip ("b", TimeRange (secs (2), secs (7.5)), nullptr);
    // The length is the latest clip end across all tracks, 7.5 s on the second track, not the
    // first track's 3 s.
    EXPECT_DOUBLE_EQ (edit->getLength().inSeconds(), 7.5);
}

TEST (EditLoadingFromState, RefusesTreesThatAreNotEdits)
{
    auto& engine = sharedEngine();
    // A null tree, or a tree whose type is not EDIT, gives no edit.
    EXPECT_EQ (loadEditFromState (engine, juce::ValueTree(), Edit::forEditing), nullptr);
    EXPECT_EQ (loadEditFromState (engine, juce::ValueTree ("SOMETHING"), Edit::forEditing), nullptr);

    // A bare EDIT tree gets what it lacks.
    auto edit = loadEditFromState (engine, juce::ValueTree (IDs::EDIT), Edit::forEditing);
    ASSERT_NE (edit, nullptr);
    EXPECT_EQ (edit->getTempoSequence().getNumTempos(), 1);
    EXPECT_TRUE (edit->state.getChildWithName (IDs::TRANSPORT).isValid());
}

TEST (EditLoadingFromState, BuildsObjectsFromAnExistingTree)
{
    auto& engine = sharedEngine();
    // The hand-built TRACK holds a MIDICLIP with only a start and a length, and a PLUGIN of type
    // volume.
    auto state = createEmptyEdit (engine);
    juce::ValueTree track (IDs::TRACK);
    track.setProperty (IDs::name, "Loaded", nullptr);
    juce::ValueTree clip (IDs::MIDICLIP);
    clip.setProperty (IDs::start, 1.0, nullptr);
    clip.setProperty (IDs::length, 2.0, nullptr);  // no SEQUENCE: one is added
    track.appendChild (clip, nullptr);
    juce::ValueTree plugin (IDs::PLUGIN);
    plugin.setProperty (IDs::type, "volume", nullptr);
    track.appendChild (plugin, nullptr);
    state.appendChild (track, nullptr);

    auto edit = loadEditFromState (engine, state, Edit::forEditing);
    ASSERT_NE (edit, nullptr);
    EXPECT_EQ (edit->state, state);  // the tree is used, not copied
    auto audioTracks = getAudioTracks (*edit);
    ASSERT_EQ (audioTracks.size(), 1);
    EXPECT_EQ (audioTracks[0]->getName(), "Loaded");
    ASSERT_EQ (audioTracks[0]->getClips().size(), 1);
    auto* midi = dynamic_cast<MidiClip*> (audioTracks[0]->getClips()[0].get());
    ASSERT_NE (midi, nullptr);
    EXPECT_TRUE (midi->hasValidSequence());
    // The volume plugin object is built from the PLUGIN child of type volume.
    EXPECT_NE (audioTracks[0]->getVolumePlugin(), nullptr);
}
