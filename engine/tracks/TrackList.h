#pragma once

#include "engine/tracks/Track.h"

namespace engine
{

// The edit's tracks in order, bound to the TRACK children of the edit's tree and kept in step
// with them (undo and redo included).
class TrackList  : private juce::ValueTree::Listener
{
public:
    TrackList (Edit&, const juce::ValueTree& editState);
    ~TrackList() override;

    int size() const noexcept                               { return tracks.size(); }
    bool isEmpty() const noexcept                           { return tracks.isEmpty(); }
    Track* at (int index) const noexcept                    { return tracks[index].get(); }
    Track* operator[] (int index) const noexcept            { return tracks[index].get(); }
    Track* getLast() const noexcept                         { return tracks.getLast().get(); }
    int indexOf (const Track* t) const noexcept             { return tracks.indexOf (t); }
    const juce::ReferenceCountedArray<Track>& getTracks() const noexcept { return tracks; }

    auto begin() const noexcept { return tracks.begin(); }
    auto end() const noexcept   { return tracks.end(); }

    Track* findTrackForState (const juce::ValueTree&) const;

    // Drops every object (the edit's end); the tree stays as it is.
    void releaseObjects();

private:
    Edit& edit;
    juce::ValueTree parent;
    juce::ReferenceCountedArray<Track> tracks;

    void rebuild();
    Track::Ptr createTrackFor (const juce::ValueTree&);
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override;

    JUCE_DECLARE_NON_COPYABLE (TrackList)
};

} // namespace engine
