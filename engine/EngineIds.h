#pragma once

#include <juce_core/juce_core.h>

// Every tree type and property name of the edit document, in one place.
namespace engine::IDs
{
#define ORVANTH_ENGINE_ID(name) inline const juce::Identifier name { #name };

// Tree types
ORVANTH_ENGINE_ID (EDIT)
ORVANTH_ENGINE_ID (TEMPOSEQUENCE)
ORVANTH_ENGINE_ID (TEMPO)
ORVANTH_ENGINE_ID (TIMESIG)
ORVANTH_ENGINE_ID (TRANSPORT)
ORVANTH_ENGINE_ID (TRACK)
ORVANTH_ENGINE_ID (WAVECLIP)
ORVANTH_ENGINE_ID (MIDICLIP)
ORVANTH_ENGINE_ID (SEQUENCE)
ORVANTH_ENGINE_ID (NOTE)
ORVANTH_ENGINE_ID (PLUGIN)

// EDIT
ORVANTH_ENGINE_ID (appVersion)

// TEMPO, TIMESIG
ORVANTH_ENGINE_ID (startBeat)
ORVANTH_ENGINE_ID (bpm)
ORVANTH_ENGINE_ID (numerator)
ORVANTH_ENGINE_ID (denominator)

// TRANSPORT
ORVANTH_ENGINE_ID (position)
ORVANTH_ENGINE_ID (loopPoint1)
ORVANTH_ENGINE_ID (loopPoint2)
ORVANTH_ENGINE_ID (looping)

// TRACK, clips
ORVANTH_ENGINE_ID (name)
ORVANTH_ENGINE_ID (mute)
ORVANTH_ENGINE_ID (solo)
ORVANTH_ENGINE_ID (source)
ORVANTH_ENGINE_ID (start)
ORVANTH_ENGINE_ID (length)
ORVANTH_ENGINE_ID (offset)
ORVANTH_ENGINE_ID (loops)
ORVANTH_ENGINE_ID (loopLength)       // WAVECLIP: seconds of source repeated per loop
ORVANTH_ENGINE_ID (loopLengthBeats)  // MIDICLIP: beats of notes repeated per loop

// SEQUENCE, NOTE
ORVANTH_ENGINE_ID (channel)
ORVANTH_ENGINE_ID (p)
ORVANTH_ENGINE_ID (b)
ORVANTH_ENGINE_ID (l)
ORVANTH_ENGINE_ID (v)
ORVANTH_ENGINE_ID (c)
ORVANTH_ENGINE_ID (m)

// PLUGIN
ORVANTH_ENGINE_ID (type)
ORVANTH_ENGINE_ID (enabled)
ORVANTH_ENGINE_ID (volume)
ORVANTH_ENGINE_ID (pan)

// PLUGIN type="sampler": its sound settings, and one SOUND child per sound
ORVANTH_ENGINE_ID (SOUND)
ORVANTH_ENGINE_ID (gain)
ORVANTH_ENGINE_ID (pitchBend)
ORVANTH_ENGINE_ID (attack)
ORVANTH_ENGINE_ID (decay)
ORVANTH_ENGINE_ID (sustain)
ORVANTH_ENGINE_ID (release)
ORVANTH_ENGINE_ID (filterEnabled)
ORVANTH_ENGINE_ID (filterFrequency)
ORVANTH_ENGINE_ID (filterResonance)
ORVANTH_ENGINE_ID (startTime)
ORVANTH_ENGINE_ID (gainDb)
ORVANTH_ENGINE_ID (keyNote)
ORVANTH_ENGINE_ID (minNote)
ORVANTH_ENGINE_ID (maxNote)
ORVANTH_ENGINE_ID (minVelocity)
ORVANTH_ENGINE_ID (maxVelocity)

#undef ORVANTH_ENGINE_ID
} // namespace engine::IDs
