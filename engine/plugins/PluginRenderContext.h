#pragma once

#include "engine/plugins/MidiMessageArray.h"
#include "engine/time/TimeTypes.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace engine
{

// What a plugin is given before it renders: the rate and block size of the graph it joins.
struct PluginInitialisationInfo
{
    TimePosition startTime;
    double sampleRate = 44100.0;
    int blockSizeSamples = 512;
};

// One block to render. Instruments add their output to destBuffer; effects process it in
// place. Only the samples [bufferStartSample, bufferStartSample + bufferNumSamples) belong to
// this block.
struct PluginRenderContext
{
    juce::AudioBuffer<float>* destBuffer = nullptr;
    int bufferStartSample = 0;
    int bufferNumSamples = 0;

    // The block's MIDI, time stamps in edit seconds (may be null when there is none).
    MidiMessageArray* bufferForMidiMessages = nullptr;

    // The edit time this block covers.
    TimeRange editTime;

    // The tempo at the block's start and the beat it starts on, for tempo-synced effects.
    double bpm = 120.0;
    double startBeat = 0.0;

    bool isPlaying = false;
    bool isRendering = false;  // offline export rather than the device
};

} // namespace engine
