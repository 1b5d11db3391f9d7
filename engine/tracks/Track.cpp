/*
 * Reads and writes the track's name, mute and solo as properties of its tree, and the setters
 * record changes with the edit's undo manager. It also finds the track's place in the edit's track
 * list and builds an insert point after the last track.
 */
#include "engine/tracks/Track.h"

#include "engine/EngineIds.h"
#include "engine/edit/Edit.h"

namespace engine
{

Track::Track (Edit& e, const juce::ValueTree& v)
    : EditItem (e), state (v)
{
}

Track::~Track() = default;

juce::String Track::getName() const                     { return state.getProperty (IDs::name).toString(); }
void Track::setName (const juce::String& n)             { state.setProperty (IDs::name, n, getUndoManager()); }

void Track::setMute (bool m)                            { state.setProperty (IDs::mute, m, getUndoManager()); }
void Track::setSolo (bool s)                            { state.setProperty (IDs::solo, s, getUndoManager()); }
// An absent property reads as false.
bool Track::isMuted (bool) const                        { return static_cast<bool> (state.getProperty (IDs::mute, false)); }
bool Track::isSolo (bool) const                         { return static_cast<bool> (state.getProperty (IDs::solo, false)); }

int Track::getIndexInEditTrackList() const
{
    // Without a live edit there is no track list to ask.
    if (! isEditAlive())
        return -1;

    return edit.getTrackList().indexOf (this);
}

TrackInsertPoint TrackInsertPoint::getEndOfTracks (Edit& edit)
{
    // On an empty list getLast gives null, so the insert point is the top.
    return { nullptr, edit.getTrackList().getLast() };
}

} // namespace engine
