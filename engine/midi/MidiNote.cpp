/*
 * Reads and writes a note's properties on its tree. Note number, velocity and beat values pass
 * through the sanitisers on both write and read, so a value loaded in any range still comes back
 * in range; colour and mute are not limited.
 */
#include "engine/midi/MidiNote.h"

#include "engine/EngineIds.h"

#include <cmath>

namespace engine
{

MidiNote::MidiNote (const juce::ValueTree& v) : state (v) {}

int MidiNote::sanitiseNoteNumber (int n) noexcept       { return juce::jlimit (0, 127, n); }
int MidiNote::sanitiseVelocity (int v) noexcept         { return juce::jlimit (0, 127, v); }
double MidiNote::sanitiseBeats (double b) noexcept      { return std::isfinite (b) ? std::max (0.0, b) : 0.0; }

// Missing properties fall back to note 60, start and length 0 and velocity 100; a stored 200 reads
// as 127.
int MidiNote::getNoteNumber() const                     { return sanitiseNoteNumber (state.getProperty (IDs::p, 60)); }
BeatPosition MidiNote::getStartBeat() const             { return BeatPosition::fromBeats (sanitiseBeats (state.getProperty (IDs::b, 0.0))); }
BeatDuration MidiNote::getLengthBeats() const           { return BeatDuration::fromBeats (sanitiseBeats (state.getProperty (IDs::l, 0.0))); }
int MidiNote::getVelocity() const                       { return sanitiseVelocity (state.getProperty (IDs::v, 100)); }
int MidiNote::getColour() const                         { return static_cast<int> (state.getProperty (IDs::c, 0)); }
bool MidiNote::isMute() const                           { return static_cast<bool> (state.getProperty (IDs::m, false)); }

void MidiNote::setNoteNumber (int n, juce::UndoManager* um)     { state.setProperty (IDs::p, sanitiseNoteNumber (n), um); }
void MidiNote::setVelocity (int v, juce::UndoManager* um)       { state.setProperty (IDs::v, sanitiseVelocity (v), um); }
void MidiNote::setColour (int c, juce::UndoManager* um)         { state.setProperty (IDs::c, c, um); }
// Mute is stored as 1 or 0, the text that flagFromText turns back into a flag.
void MidiNote::setMute (bool m, juce::UndoManager* um)          { state.setProperty (IDs::m, m ? 1 : 0, um); }

void MidiNote::setStartAndLength (BeatPosition start, BeatDuration length, juce::UndoManager* um)
{
    // Start and length are each sanitised on their own, so a negative start becomes 0 while the
    // length is kept.
    state.setProperty (IDs::b, sanitiseBeats (start.inBeats()), um);
    state.setProperty (IDs::l, sanitiseBeats (length.inBeats()), um);
}

juce::ValueTree MidiNote::createNoteState (int noteNumber, BeatPosition start, BeatDuration length, int velocity, int colour)
{
    juce::ValueTree note (IDs::NOTE);
    // No undo manager is used: the tree is not yet in any document, and its addition is what
    // MidiList::addNote records.
    note.setProperty (IDs::p, sanitiseNoteNumber (noteNumber), nullptr);
    note.setProperty (IDs::b, sanitiseBeats (start.inBeats()), nullptr);
    note.setProperty (IDs::l, sanitiseBeats (length.inBeats()), nullptr);
    note.setProperty (IDs::v, sanitiseVelocity (velocity), nullptr);
    note.setProperty (IDs::c, colour, nullptr);
    note.setProperty (IDs::m, 0, nullptr);
    return note;
}

} // namespace engine
