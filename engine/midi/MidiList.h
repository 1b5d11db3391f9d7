#pragma once

#include "engine/midi/MidiChannel.h"
#include "engine/midi/MidiNote.h"

namespace engine
{

// The notes of a MIDI clip in the order of its SEQUENCE tree, kept in step with the tree (undo
// and redo included). The note addNote returns is the object the list keeps.
class MidiList  : private juce::ValueTree::Listener
{
public:
    explicit MidiList (const juce::ValueTree& sequenceState);
    ~MidiList() override;

    juce::ValueTree state;

    const juce::ReferenceCountedArray<MidiNote>& getNotes() const noexcept  { return notes; }
    int getNumNotes() const noexcept                        { return notes.size(); }
    MidiNote* getNote (int index) const noexcept            { return notes[index].get(); }

    // Adds a note at the end of the list (through the undo manager when one is given).
    MidiNote* addNote (int noteNumber, BeatPosition start, BeatDuration length, int velocity,
                       int colourIndex, juce::UndoManager*);

    // Removes the note's tree; false when the note is not in this list.
    bool removeNote (MidiNote&, juce::UndoManager*);
    void clear (juce::UndoManager*);

    MidiChannel getMidiChannel() const;
    void setMidiChannel (MidiChannel, juce::UndoManager*);

    // The last note end (zero without notes).
    BeatPosition getLastBeatPosition() const;

private:
    juce::ReferenceCountedArray<MidiNote> notes;

    void rebuild();
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override;

    JUCE_DECLARE_NON_COPYABLE (MidiList)
};

} // namespace engine
