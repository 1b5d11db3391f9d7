/*
 * Lists an edit's tracks as reference-counted arrays, in track-list order.
 */
#include "engine/edit/EditUtilities.h"

#include "engine/edit/Edit.h"

namespace engine
{

juce::ReferenceCountedArray<AudioTrack> getAudioTracks (const Edit& edit)
{
    juce::ReferenceCountedArray<AudioTrack> result;

    // Tracks that are not audio tracks fail the dynamic_cast and are left out.
    for (auto* track : edit.getTrackList())
        if (auto* audioTrack = dynamic_cast<AudioTrack*> (track))
            result.add (audioTrack);

    return result;
}

juce::ReferenceCountedArray<Track> getAllTracks (const Edit& edit)
{
    return edit.getTrackList().getTracks();
}

} // namespace engine
