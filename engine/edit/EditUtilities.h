#pragma once

#include "engine/tracks/AudioTrack.h"

namespace engine
{
class Edit;

// Every audio track of the edit, in track order.
juce::ReferenceCountedArray<AudioTrack> getAudioTracks (const Edit&);

// Every track of the edit, in track order.
juce::ReferenceCountedArray<Track> getAllTracks (const Edit&);

} // namespace engine
