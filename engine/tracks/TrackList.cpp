/*
 * Keeps an array of track objects that mirrors the TRACK children of the edit's tree. rebuild
 * fills the array at construction, and the listener callbacks then add, remove and reorder tracks
 * as the tree changes. Every track that leaves the array is first told through setInEdit(false).
 */
#include "engine/tracks/TrackList.h"

#include "engine/EngineIds.h"
#include "engine/edit/TreeChildIndex.h"
#include "engine/tracks/AudioTrack.h"

namespace engine
{

namespace
{
    bool isTrackTree (const juce::ValueTree& t)     { return t.hasType (IDs::TRACK); }
}

TrackList::TrackList (Edit& e, const juce::ValueTree& editState)
    : edit (e), parent (editState)
{
    rebuild();
    parent.addListener (this);
}

TrackList::~TrackList()
{
    // releaseObjects also stops listening, so no callback reaches a list that is being destroyed.
    releaseObjects();
}

void TrackList::releaseObjects()
{
    // Stops listening first, so later tree changes do not create new tracks after the objects are
    // dropped.
    parent.removeListener (this);

    for (auto* t : tracks)
        t->setInEdit (false);

    tracks.clear();
}

Track::Ptr TrackList::createTrackFor (const juce::ValueTree& v)
{
    // Every TRACK tree becomes an AudioTrack; other children give null and are skipped.
    if (isTrackTree (v))
        return new AudioTrack (edit, v);

    return {};
}

void TrackList::rebuild()
{
    tracks.clear();

    for (const auto& child : parent)
        if (auto track = createTrackFor (child))
            tracks.add (track);
}

Track* TrackList::findTrackForState (const juce::ValueTree& v) const
{
    for (auto* t : tracks)
        if (t->state == v)
            return t;

    return nullptr;
}

void TrackList::valueTreeChildAdded (juce::ValueTree& p, juce::ValueTree& child)
{
    if (p != parent || ! isTrackTree (child))
        return;

    if (auto track = createTrackFor (child))
        tracks.insert (indexAmongMatchingChildren (parent, child, isTrackTree), track);
}

void TrackList::valueTreeChildRemoved (juce::ValueTree& p, juce::ValueTree& child, int)
{
    if (p != parent || ! isTrackTree (child))
        return;

    for (int i = tracks.size(); --i >= 0;)
    {
        if (tracks.getObjectPointerUnchecked (i)->state == child)
        {
            // The track is told while the array still holds a reference to it.
            tracks.getObjectPointerUnchecked (i)->setInEdit (false);
            tracks.remove (i);
            break;
        }
    }
}

void TrackList::valueTreeChildOrderChanged (juce::ValueTree& p, int, int)
{
    if (p == parent)
        sortObjectsByTreeOrder (tracks, parent);
}

} // namespace engine
