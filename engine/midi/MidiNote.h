#pragma once

#include "engine/time/TimeTypes.h"

#include <juce_data_structures/juce_data_structures.h>

namespace engine
{

// One note of a MIDI clip, bound to its NOTE tree: "p" note number, "b" start beat (from the clip
// start), "l" length in beats, "v" velocity, "c" colour index, "m" mute. The tree carries any other
// property callers put there. Values are read from the tree each time, so undo and redo are seen
// at once.
//
// Stored values stay sane: note number and velocity 0..127, start and length not negative.
class MidiNote  : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<MidiNote>;

    explicit MidiNote (const juce::ValueTree&);

    juce::ValueTree state;

    int getNoteNumber() const;
    BeatPosition getStartBeat() const;
    BeatDuration getLengthBeats() const;
    BeatPosition getEndBeat() const                         { return getStartBeat() + getLengthBeats(); }
    int getVelocity() const;
    int getColour() const;
    bool isMute() const;

    void setNoteNumber (int, juce::UndoManager*);
    void setStartAndLength (BeatPosition, BeatDuration, juce::UndoManager*);
    void setVelocity (int, juce::UndoManager*);
    void setColour (int, juce::UndoManager*);
    void setMute (bool, juce::UndoManager*);

    static juce::ValueTree createNoteState (int noteNumber, BeatPosition, BeatDuration, int velocity, int colour);

    static int sanitiseNoteNumber (int) noexcept;
    static int sanitiseVelocity (int) noexcept;
    static double sanitiseBeats (double) noexcept;

private:
    JUCE_DECLARE_NON_COPYABLE (MidiNote)
};

} // namespace engine
