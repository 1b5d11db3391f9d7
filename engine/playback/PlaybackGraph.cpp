#include "engine/playback/PlaybackGraph.h"

#include <algorithm>

namespace engine
{

namespace
{
    constexpr int numMidiChannels = 16;
    constexpr int numOutputChannels = 2;
}

void PlaybackGraph::prepare (double newSampleRate, int newMaxBlockSize)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    maxBlockSize = juce::jmax (1, newMaxBlockSize);
    trackBuffer.setSize (numOutputChannels, maxBlockSize, false, true, false);
    readScratch.setSize (numOutputChannels, WaveClipPlayer::scratchFrames, false, true, false);
}

bool PlaybackGraph::render (const EditRenderSnapshot& snapshot, const Block& block,
                            juce::AudioBuffer<float>& dest, int destStart)
{
    jassert (maxBlockSize > 0);
    bool allRead = true;
    bool discontinuity = block.followsDiscontinuity;

    if (block.resetsPluginState)
        resetPlugins (snapshot);

    for (int done = 0; done < block.numSamples;)
    {
        const auto count = juce::jmin (maxBlockSize, block.numSamples - done);
        allRead = renderChunk (snapshot, block.startSample + done, count, discontinuity, block.isOffline,
                               dest, destStart + done) && allRead;
        discontinuity = false;
        done += count;
    }

    return allRead;
}

bool PlaybackGraph::renderChunk (const EditRenderSnapshot& snapshot, juce::int64 startSample, int numSamples,
                                 bool discontinuity, bool isOffline, juce::AudioBuffer<float>& dest, int destStart)
{
    const auto numDestChannels = juce::jmin (numOutputChannels, dest.getNumChannels());

    for (int channel = 0; channel < numDestChannels; ++channel)
        dest.clear (channel, destStart, numSamples);

    const auto startTime = (double) startSample / sampleRate;
    const auto endTime = (double) (startSample + numSamples) / sampleRate;
    const auto blockStartBeat = snapshot.tempo.toBeats (TimePosition::fromSeconds (startTime)).inBeats();
    const auto blockBpm = snapshot.tempo.getBpmAt (BeatPosition::fromBeats (blockStartBeat));
    bool allRead = true;

    for (const auto& track : snapshot.tracks)
    {
        trackBuffer.clear (0, numSamples);

        for (const auto& clip : track.waveClips)
        {
            allRead = clip.addTo (trackBuffer, 0, startSample, numSamples, sampleRate, readScratch) && allRead;
            clip.hintNextRead (startSample + numSamples, sampleRate);
        }

        collectMidi (track, startTime, endTime, discontinuity);

        PluginRenderContext context;
        context.destBuffer = &trackBuffer;
        context.bufferStartSample = 0;
        context.bufferNumSamples = numSamples;
        context.bufferForMidiMessages = &track.blockMidi;
        context.editTime = TimeRange (TimePosition::fromSeconds (startTime), TimePosition::fromSeconds (endTime));
        context.bpm = blockBpm;
        context.startBeat = blockStartBeat;
        context.isPlaying = true;
        context.isRendering = isOffline;

        for (const auto& plugin : track.plugins)
            if (plugin->isEnabled())
                plugin->applyToBuffer (context);

        if (snapshot.isAudible (track))
            for (int channel = 0; channel < numDestChannels; ++channel)
                dest.addFrom (channel, destStart, trackBuffer, channel, 0, numSamples);
    }

    return allRead;
}

void PlaybackGraph::collectMidi (const TrackRenderSnapshot& track, double startTime, double endTime,
                                 bool allNotesOff) const noexcept
{
    auto& midi = track.blockMidi;
    midi.clear();
    midi.isAllNotesOff = allNotesOff;

    if (allNotesOff)
        for (int channel = 1; channel <= numMidiChannels; ++channel)
            midi.addMidiMessage (juce::MidiMessage::allNotesOff (channel), startTime);

    const auto byTime = [] (const TimedMidiEvent& event, double time) { return event.time < time; };
    auto first = std::lower_bound (track.midiEvents.begin(), track.midiEvents.end(), startTime, byTime);
    const auto last = std::lower_bound (first, track.midiEvents.end(), endTime, byTime);

    for (; first != last; ++first)
        midi.addMidiMessage (first->message, first->time);
}

void PlaybackGraph::resetPlugins (const EditRenderSnapshot& snapshot) noexcept
{
    // Disabled plugins too: one enabled later must not bring back sound from before the jump.
    for (const auto& track : snapshot.tracks)
        for (const auto& plugin : track.plugins)
            plugin->reset();
}

void PlaybackGraph::silenceNotes (const EditRenderSnapshot& snapshot, juce::int64 atSample)
{
    const auto numSamples = juce::jmin (maxBlockSize, 32);
    const auto time = (double) atSample / sampleRate;

    for (const auto& track : snapshot.tracks)
    {
        trackBuffer.clear (0, numSamples);
        collectMidi (track, time, time, true);

        PluginRenderContext context;
        context.destBuffer = &trackBuffer;
        context.bufferNumSamples = numSamples;
        context.bufferForMidiMessages = &track.blockMidi;
        context.editTime = TimeRange (TimePosition::fromSeconds (time),
                                      TimePosition::fromSeconds (time + numSamples / sampleRate));
        context.isPlaying = false;

        for (const auto& plugin : track.plugins)
            if (plugin->isEnabled())
                plugin->applyToBuffer (context);
    }

    resetPlugins (snapshot);
}

} // namespace engine
