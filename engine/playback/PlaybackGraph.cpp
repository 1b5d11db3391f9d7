/*
 * Renders an edit snapshot into a stereo buffer. prepare sizes the shared buffers for the largest
 * block, and prepareSnapshot gives each track its own buffers; a snapshot must pass through it
 * before tracks can render in parallel. render splits a block into chunks of at most maxBlockSize,
 * each with its own time, beat and tempo. renderChunk either hands the tracks to the thread pool
 * through TrackJob and sums their buffers, or renders them one after another through the shared
 * trackBuffer. What a plugin throws silences its track live and reaches the caller offline;
 * silenceNotes sends note-offs when playback stops.
 */
#include "engine/playback/PlaybackGraph.h"

#include <algorithm>
#include <utility>

namespace engine
{

namespace
{
    constexpr int numMidiChannels = 16;
    // Every buffer here is stereo; renderChunk writes to at most the first two channels of its
    // destination.
    constexpr int numOutputChannels = 2;

    // Runs a step of a track's plugins where nothing must end the process; false when a plugin
    // threw.
    template <typename Step>
    bool survivesThrowingPlugin (Step&& step) noexcept
    {
        try
        {
            step();
            return true;
        }
        catch (...)
        {
            return false;
        }
    }
}

void PlaybackGraph::prepare (double newSampleRate, int newMaxBlockSize)
{
    // A non-positive rate falls back to 44100 so the divisions by sampleRate below stay finite.
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    // At least 1, so the chunk loop in render always advances.
    maxBlockSize = juce::jmax (1, newMaxBlockSize);
    trackBuffer.setSize (numOutputChannels, maxBlockSize, false, true, false);
    // The read scratch has a fixed size of its own, whatever the device's block size.
    readScratch.setSize (numOutputChannels, WaveClipPlayer::scratchFrames, false, true, false);
}

void PlaybackGraph::setThreadPool (RenderThreadPool* pool) noexcept
{
    threadPool = pool;
}

void PlaybackGraph::prepareSnapshot (const EditRenderSnapshot& snapshot) const
{
    // prepare always leaves maxBlockSize at 1 or more, so only a snapshot met before any prepare
    // is skipped here.
    if (maxBlockSize <= 0)
        return;

    for (const auto& track : snapshot.tracks)
    {
        // Each track gets its own output buffer, so parallel workers never write to the same one.
        track.blockBuffer.setSize (numOutputChannels, maxBlockSize, false, true, false);

        if (! track.waveClips.empty())
            track.readScratch.setSize (numOutputChannels, WaveClipPlayer::scratchFrames, false, true, false);
    }

    // canRenderTracksInParallel compares this with the chunk size: a snapshot prepared for 256
    // frames that meets a 512-frame chunk renders on one thread.
    snapshot.preparedBlockSize = maxBlockSize;
}

//==============================================================================
class PlaybackGraph::TrackJob final : public RenderThreadPool::Job
{
public:
    // Holds references only; the job lives on renderChunk's stack for the length of one run call.
    TrackJob (const PlaybackGraph& g, const EditRenderSnapshot& s, const Chunk& c) noexcept
        : graph (g), snapshot (s), chunk (c) {}

    void runTask (int index) noexcept override
    {
        const auto& track = snapshot.tracks[(size_t) index];

        // Nothing may leave a worker's task. What a plugin throws silences its track for the
        // block; an export keeps it (no allocation: the exception exists already) and learns of
        // it after the join.
        try
        {
            // Kept per track because workers cannot share one flag; renderChunk folds these
            // together after the run.
            track.blockWasRead = graph.renderTrack (track, chunk, track.blockBuffer, track.readScratch);
        }
        catch (...)
        {
            track.blockBuffer.clear (0, chunk.numSamples);
            track.blockWasRead = true;

            // Live, the exception is dropped here and the silenced track is all that shows.
            if (chunk.isOffline)
                track.renderFailure = std::current_exception();
        }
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

    // With no frames the chunk loop below never runs, so a requested reset is done here instead.
    if (block.numSamples <= 0 && block.resetsPluginState)
        for (const auto& track : snapshot.tracks)
            survivesThrowingPlugin ([&track] { resetPlugins (track); });

    for (int done = 0; done < block.numSamples;)
    {
        chunk.startSample = block.startSample + done;
        // For example, a 1200-frame block with maxBlockSize 512 renders as chunks of 512, 512 and
        // 176.
        chunk.numSamples = juce::jmin (maxBlockSize, block.numSamples - done);
        chunk.startTime = (double) chunk.startSample / sampleRate;
        chunk.endTime = (double) (chunk.startSample + chunk.numSamples) / sampleRate;
        chunk.startBeat = snapshot.tempo.toBeats (TimePosition::fromSeconds (chunk.startTime)).inBeats();
        // The tempo is read once at the chunk start and held for the whole chunk.
        chunk.bpm = snapshot.tempo.getBpmAt (BeatPosition::fromBeats (chunk.startBeat));

        // The call comes before && so every chunk renders even after one came back incomplete.
        allRead = renderChunk (snapshot, chunk, dest, destStart + done) && allRead;

        // Only the first chunk of a block carries the discontinuity and the reset.
        chunk.discontinuity = false;
        chunk.resetsPluginState = false;
        done += chunk.numSamples;
    }

    return allRead;
}

bool PlaybackGraph::canRenderTracksInParallel (const EditRenderSnapshot& snapshot, int numSamples) const noexcept
{
    // A limit of one thread set by the load governor, or a single track, keeps the render on the
    // calling thread.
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
        // The job's index is the track index; the pool is given the track count as tasks and
        // maxRenderThreads as the limit.
        threadPool->run (job, (int) snapshot.tracks.size(), maxRenderThreads,
                         chunk.isOffline ? RenderThreadPool::Caller::offline : RenderThreadPool::Caller::realTime);

        // Clears every track's stored failure and rethrows the first, so nothing carries over into
        // a later block.
        if (chunk.isOffline)
            rethrowFirstRenderFailure (snapshot);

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

    // The serial path reuses one trackBuffer, so each track is summed into dest before the next
    // one overwrites it.
    for (const auto& track : snapshot.tracks)
    {
        // Offline, on the thread that asked for the block, what a plugin throws goes on to the
        // caller; live, it silences the track for the block.
        if (chunk.isOffline)
            allRead = renderTrack (track, chunk, trackBuffer, readScratch) && allRead;
        else if (! survivesThrowingPlugin ([&] { allRead = renderTrack (track, chunk, trackBuffer, readScratch) && allRead; }))
            trackBuffer.clear (0, numSamples);

        if (snapshot.isAudible (track))
            for (int channel = 0; channel < numDestChannels; ++channel)
                dest.addFrom (channel, destStart, trackBuffer, channel, 0, numSamples);
    }

    return allRead;
}

void PlaybackGraph::rethrowFirstRenderFailure (const EditRenderSnapshot& snapshot)
{
    // In track order, as a render on one thread would have met them.
    std::exception_ptr first;

    for (const auto& track : snapshot.tracks)
        if (auto failure = std::exchange (track.renderFailure, nullptr); failure != nullptr && first == nullptr)
            first = std::move (failure);

    if (first != nullptr)
        std::rethrow_exception (first);
}

bool PlaybackGraph::renderTrack (const TrackRenderSnapshot& track, const Chunk& chunk,
                                 juce::AudioBuffer<float>& trackOutput, juce::AudioBuffer<float>& scratch) const
{
    const auto numSamples = chunk.numSamples;
    bool allRead = true;

    if (chunk.resetsPluginState)
        resetPlugins (track);

    // Cleared first because the clips add into the buffer rather than overwrite it.
    trackOutput.clear (0, numSamples);

    for (const auto& clip : track.waveClips)
    {
        allRead = clip.addTo (trackOutput, 0, chunk.startSample, numSamples, sampleRate, scratch) && allRead;
        // Points the reading thread at the frame right after this chunk, so it fetches ahead of
        // the next one.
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
    // The flag goes with the buffer so plugins can tell a jump's note-offs from ordinary ones.
    midi.isAllNotesOff = allNotesOff;

    // All-notes-off on all 16 channels at the chunk start, before any of the chunk's own events.
    if (allNotesOff)
        for (int channel = 1; channel <= numMidiChannels; ++channel)
            midi.addMidiMessage (juce::MidiMessage::allNotesOff (channel), startTime);

    const auto byTime = [] (const TimedMidiEvent& event, double time) { return event.time < time; };
    // midiEvents must be sorted by time; the range taken is [startTime, endTime), so an event at
    // endTime falls in the next chunk.
    auto first = std::lower_bound (track.midiEvents.begin(), track.midiEvents.end(), startTime, byTime);
    const auto last = std::lower_bound (first, track.midiEvents.end(), endTime, byTime);

    for (; first != last; ++first)
        midi.addMidiMessage (first->message, first->time);
}

void PlaybackGraph::resetPlugins (const TrackRenderSnapshot& track)
{
    // Disabled plugins too: one enabled later must not bring back sound from before the jump.
    for (const auto& plugin : track.plugins)
        plugin->reset();
}

void PlaybackGraph::silenceNotes (const EditRenderSnapshot& snapshot, juce::int64 atSample)
{
    // A short block of at most 32 frames, only to deliver the note-offs.
    const auto numSamples = juce::jmin (maxBlockSize, 32);
    const auto time = (double) atSample / sampleRate;

    for (const auto& track : snapshot.tracks)
    {
        trackBuffer.clear (0, numSamples);
        // An empty time range: the buffer carries the all-notes-off messages and no events.
        collectMidi (track, time, time, true);

        PluginRenderContext context;
        context.destBuffer = &trackBuffer;
        context.bufferNumSamples = numSamples;
        context.bufferForMidiMessages = &track.blockMidi;
        context.editTime = TimeRange (TimePosition::fromSeconds (time),
                                      TimePosition::fromSeconds (time + numSamples / sampleRate));
        context.isPlaying = false;

        // The sound is thrown away: a plugin that throws here only loses its chance to stop.
        survivesThrowingPlugin ([&]
        {
            for (const auto& plugin : track.plugins)
                if (plugin->isEnabled())
                    plugin->applyToBuffer (context);
        });
    }

    // Reset after every track has had its note-offs, so no tail rings on into the next start.
    for (const auto& track : snapshot.tracks)
        survivesThrowingPlugin ([&track] { resetPlugins (track); });
}

} // namespace engine
