/*
 * Mirrors the NOTE children of a SEQUENCE tree as MidiNote objects. The constructor builds the
 * list, then the tree's listener callbacks insert, remove and reorder objects as children change.
 * Edits made through addNote, removeNote and clear, and undo or redo of them, reach the list only
 * through those callbacks.
 */
#include "engine/midi/MidiList.h"

#include "engine/EngineIds.h"
#include "engine/edit/TreeChildIndex.h"

namespace engine
{

namespace
{
    bool isNoteTree (const juce::ValueTree& t)      { return t.hasType (IDs::NOTE); }
}

MidiList::MidiList (const juce::ValueTree& sequenceState)
    : state (sequenceState)
{
    // The list is filled before listening starts, so the existing notes are not added a second
    // time by callbacks.
    rebuild();
    state.addListener (this);
}

MidiList::~MidiList()
{
    state.removeListener (this);
}

void MidiList::rebuild()
{
    notes.clear();
    // Every child is reserved for, which is an upper bound, since children that are not notes are
    // skipped.
    notes.ensureStorageAllocated (state.getNumChildren());

    for (const auto& child : state)
        if (isNoteTree (child))
            notes.add (new MidiNote (child));
}

MidiNote* MidiList::addNote (int noteNumber, BeatPosition start, BeatDuration length, int velocity,
                             int colourIndex, juce::UndoManager* undoManager)
{
    auto noteState = MidiNote::createNoteState (noteNumber, start, length, velocity, colourIndex);
    state.appendChild (noteState, undoManager);

    // appendChild has already run valueTreeChildAdded, which appended the new note's object, so a
    // scan from the end finds it at once; the result is nullptr if it is absent.
    for (int i = notes.size(); --i >= 0;)
        if (notes.getObjectPointerUnchecked (i)->state == noteState)
            return notes.getObjectPointerUnchecked (i);

    return nullptr;
}

bool MidiList::removeNote (MidiNote& note, juce::UndoManager* undoManager)
{
    if (note.state.getParent() != state)
        return false;

    state.removeChild (note.state, undoManager);
    return true;
}

void MidiList::clear (juce::UndoManager* undoManager)
{
    // The loop runs backwards so that removing a child leaves the indices still to visit
    // unchanged; children of other types stay.
    for (int i = state.getNumChildren(); --i >= 0;)
        if (isNoteTree (state.getChild (i)))
            state.removeChild (i, undoManager);
}

MidiChannel MidiList::getMidiChannel() const
{
    return MidiChannel (static_cast<int> (state.getProperty (IDs::channel, 1)));
}

void MidiList::setMidiChannel (MidiChannel channel, juce::UndoManager* undoManager)
{
    state.setProperty (IDs::channel, channel.getChannelNumber(), undoManager);
}

BeatPosition MidiList::getLastBeatPosition() const
{
    BeatPosition last;

    for (auto* n : notes)
        last = std::max (last, n->getEndBeat());

    return last;
}

void MidiList::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    // Listeners also hear of changes deeper in the tree, so only direct note children of this
    // sequence count.
    if (parent != state || ! isNoteTree (child))
        return;

    // Notes are nearly always appended; only then is the position known without a scan.
    auto index = parent.getChild (parent.getNumChildren() - 1) == child ? notes.size()
                                                                       : indexAmongMatchingChildren (parent, child, isNoteTree);
    notes.insert (index, new MidiNote (child));
}

void MidiList::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (parent != state || ! isNoteTree (child))
        return;

    for (int i = notes.size(); --i >= 0;)
    {
        if (notes.getObjectPointerUnchecked (i)->state == child)
        {
            notes.remove (i);
            break;
        }
    }
}

void MidiList::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    if (parent == state)
        sortObjectsByTreeOrder (notes, state);
}

} // namespace engine
