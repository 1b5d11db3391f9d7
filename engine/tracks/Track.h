#pragma once

#include "engine/edit/EditItem.h"

#include <juce_data_structures/juce_data_structures.h>

namespace engine
{

// A track of the edit, bound to its TRACK tree. Name, mute and solo live in the tree.
class Track  : public EditItem,
               public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<Track>;

    Track (Edit&, const juce::ValueTree&);
    ~Track() override;

    juce::ValueTree state;

    juce::String getName() const;
    void setName (const juce::String&);

    // Mute and solo go through the edit's undo manager.
    void setMute (bool);
    void setSolo (bool);

    // Tracks have no parents here, so includeParents changes nothing; it is kept for callers.
    bool isMuted (bool includeParents) const;
    bool isSolo (bool includeParents) const;

    // Index in the edit's track list, or -1 once the track has left the edit.
    int getIndexInEditTrackList() const;

    // Called by the edit's track list when the track's tree leaves or rejoins the edit.
    virtual void setInEdit (bool isNowInEdit)               { inEdit = isNowInEdit; }
    bool isInEdit() const noexcept                          { return inEdit; }

private:
    bool inEdit = true;

    JUCE_DECLARE_NON_COPYABLE (Track)
};

// Where a new track goes: after `preceding` (at the top when null). Tracks are not nested here,
// so `parent` must be null.
struct TrackInsertPoint
{
    TrackInsertPoint (Track* parentTrack, Track* precedingTrack) noexcept : parent (parentTrack), preceding (precedingTrack) {}

    static TrackInsertPoint getEndOfTracks (Edit&);

    Track* parent = nullptr;
    Track* preceding = nullptr;
};

} // namespace engine
