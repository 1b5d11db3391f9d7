#pragma once

#include "engine/EngineHeaders.h"

#include <gtest/gtest.h>

#include <memory>

namespace orvanth::test
{
// One engine for the whole test binary (it owns devices and settings, which are costly to make).
engine::Engine& sharedEngine();

std::unique_ptr<engine::Edit> makeEmptyEdit();

// A short stereo sine WAV; false when it cannot be written.
bool writeTestWav (const juce::File&, double seconds = 1.0, double sampleRate = 44100.0);

// Adds n audio tracks at the end of the edit.
juce::ReferenceCountedArray<engine::AudioTrack> addTracks (engine::Edit&, int n);

inline engine::TimePosition secs (double s)    { return engine::TimePosition::fromSeconds (s); }
inline engine::TimeDuration dur (double s)     { return engine::TimeDuration::fromSeconds (s); }
inline engine::BeatPosition beats (double b)   { return engine::BeatPosition::fromBeats (b); }
inline engine::BeatDuration bdur (double b)    { return engine::BeatDuration::fromBeats (b); }
} // namespace orvanth::test
