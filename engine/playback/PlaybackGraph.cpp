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

void PlaybackGraph::setThreadPool (RenderThreadPool* pool) noexcept
{
    threadPool = pool;
}

void PlaybackGraph::prepareSnapshot (const EditRenderSnapshot& snapshot) const
{
    if (maxBlockSize <= 0)
        return;

    for (const auto& track : snapshot.tracks)
    {
        track.blockBuffer.setSize (numOutputChannels, maxBlockSize, false, true, false);

        if (! track.waveClips.empty())
            track.readScratch.setSize (numOutputChannels, WaveClipPlayer::scratchFrames, false, true, false);
    }

    snapshot.preparedBlockSize = maxBlockSize;
}

//==============================================================================
class PlaybackGraph::TrackJob final : public RenderThreadPool::Job
{
public:
    TrackJob (const PlaybackGraph& g, const EditRenderSnapshot& s, const Chunk& c) noexcept
        : graph (g), snapshot (s), chunk (c) {}

    void runTask (int index) noexcept override
    {
        const auto& track = snapshot.tracks[(size_t) index];
        track.blockWasRead = graph.renderTrack (track, chunk, track.blockBuffer, track.readScratch);
    }

private:
    const PlaybackGraph& graph;
    const EditRenderSnapshot& snapshot;
    const Chunk& chunk;
};

//==============================================================================
bool PlaybackGraph::render (const EditRenderSnapshot& snapshot, const Block& block,
                            juce::AudioBuffer<float>& dest, int destStart)
{
    jassert (maxBlockSize > 0);
    const juce::ScopedNoDenormals noDenormals;
    bool allRead = true;

    Chunk chunk;
    chunk.discontinuity = block.followsDiscontinuity;
    chunk.resetsPluginState = block.resetsPluginState;     // each track resets its plugins before its first chunk
    chunk.isOffline = block.isOffline;

    if (block.numSamples <= 0 && block.resetsPluginState)
        for (const auto& track : snapshot.tracks)
            resetPlugins (track);

    for (int done = 0; done < block.numSamples;)
    {
        chunk.startSample = block.startSample + done;
        chunk.numSamples = juce::jmin (maxBlockSize, block.numSamples - done);
        chunk.startTime = (double) chunk.startSample / sampleRate;
        chunk.endTime = (double) (chunk.startSample + chunk.numSamples) / sampleRate;
        chunk.startBeat = snapshot.tempo.toBeats (TimePosition::fromSeconds (chunk.startTime)).inBeats();
        chunk.bpm = snapshot.tempo.getBpmAt (BeatPosition::fromBeats (chunk.startBeat));

        allRead = renderChunk (snapshot, chunk, dest, destStart + done) && allRead;

        chunk.discontinuity = false;
        chunk.resetsPluginState = false;
        done += chunk.numSamples;
    }

    return allRead;
}

bool PlaybackGraph::canRenderTracksInParallel (const EditRenderSnapshot& snapshot, int numSamples) const noexcept
{
    return threadPool != nullptr && threadPool->getNumWorkers() > 0 && maxRenderThreads != 1 && snapshot.tracks.size() > 1
             && snapshot.preparedBlockSize >= numSamples;
}

bool PlaybackGraph::renderChunk (const EditRenderSnapshot& snapshot, const Chunk& chunk,
                                 juce::AudioBuffer<float>& dest, int destStart)
{
    const auto numSamples = chunk.numSamples;
    const auto numDestChannels = juce::jmin (numOutputChannels, dest.getNumChannels());

    for (int channel = 0; channel < numDestChannels; ++channel)
        dest.clear (channel, destStart, numSamples);

    bool allRead = true;

    if (canRenderTracksInParallel (snapshot, numSamples))
    {
        TrackJob job (*this, snapshot, chunk);
        threadPool->run (job, (int) snapshot.tracks.size(), maxRenderThreads);

        // Track order, never finishing order: the sum is the same however the work was spread.
        for (const auto& track : snapshot.tracks)
        {
            allRead = track.blockWasRead && allRead;

            if (snapshot.isAudible (track))
                for (int channel = 0; channel < numDestChannels; ++channel)
                    dest.addFrom (channel, destStart, track.blockBuffer, channel, 0, numSamples);
        }

        return allRead;
    }

    for (const auto& track : snapshot.tracks)
    {
        allRead = renderTrack (track, chunk, trackBuffer, readScratch) && allRead;

        if (snapshot.isAudible (track))
            for (int channel = 0; channel < numDestChannels; ++channel)
                dest.addFrom (channel, destStart, trackBuffer, channel, 0, numSamples);
    }

    return allRead;
}

bool PlaybackGraph::renderTrack (const TrackRenderSnapshot& track, const Chunk& chunk,
                                 juce::AudioBuffer<float>& trackOutput, juce::AudioBuffer<float>& scratch) const noexcept
{
    const auto numSamples = chunk.numSamples;
    bool allRead = true;

    if (chunk.resetsPluginState)
        resetPlugins (track);

    trackOutput.clear (0, numSamples);

    for (const auto& clip : track.waveClips)
    {
        allRead = clip.addTo (trackOutput, 0, chunk.startSample, numSamples, sampleRate, scratch) && allRead;
        clip.hintNextRead (chunk.startSample + numSamples, sampleRate);
    }

    collectMidi (track, chunk.startTime, chunk.endTime, chunk.discontinuity);

    PluginRenderContext context;
    context.destBuffer = &trackOutput;
    context.bufferStartSample = 0;
    context.bufferNumSamples = numSamples;
    context.bufferForMidiMessages = &track.blockMidi;
    context.editTime = TimeRange (TimePosition::fromSeconds (chunk.startTime), TimePosition::fromSeconds (chunk.endTime));
    context.bpm = chunk.bpm;
    context.startBeat = chunk.startBeat;
    context.isPlaying = true;
    context.isRendering = chunk.isOffline;

    for (const auto& plugin : track.plugins)
        if (plugin->isEnabled())
            plugin->applyToBuffer (context);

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

void PlaybackGraph::resetPlugins (const TrackRenderSnapshot& track) noexcept
{
    // Disabled plugins too: one enabled later must not bring back sound from before the jump.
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

    for (const auto& track : snapshot.tracks)
        resetPlugins (track);
}

} // namespace engine
