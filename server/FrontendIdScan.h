#pragma once

#include "engine/EngineHeaders.h"

#include <utility>

// The first object of the edit, in search order, whose "frontendId" reads as the given text: a
// fresh walk of the whole edit on every call. Audio tracks in track order; within each, clips in
// clip-list order (then each MIDI clip's notes in sequence order) or plugins in plugin-list order.
// An object without the property reads as the empty string. The index answers the same
// questions without the walk; this is its reference, and the road for the empty id.
namespace FrontendIdScan
{
    inline const juce::Identifier frontendIdProperty { "frontendId" };

    // The id a state tree carries, the empty string when it has none.
    inline juce::String idOf (const juce::ValueTree& state)    { return state[frontendIdProperty].toString(); }

    engine::AudioTrack::Ptr findTrack (const engine::Edit&, const juce::String& id);
    engine::MidiClip::Ptr findMidiClip (const engine::Edit&, const juce::String& id);
    engine::WaveAudioClip::Ptr findAudioClip (const engine::Edit&, const juce::String& id);
    std::pair<engine::MidiClip::Ptr, engine::MidiNote*> findNote (const engine::Edit&, const juce::String& id);
    engine::Plugin::Ptr findPlugin (const engine::Edit&, const juce::String& id);
}
