#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/playback/RenderSnapshot.h"
#include "engine/playback/RenderThreadPool.h"

namespace engine
{

/** Renders an edit snapshot block by block: the same code for the device and for export.

    For each track: clear its buffer, add the wave clips, gather the block's MIDI, run the plugin
    list in order, then add the track to the master unless it is muted or another track is soloed.
    prepare() allocates on the message thread; render() neither allocates nor locks.

    Tracks are independent until the master, so with a thread pool and a prepared snapshot they
    render at the same time, each into its own buffer; the master then adds them up in track
    order, so the sound is the same to the bit whichever thread rendered which track.
*/
class PlaybackGraph
{
public:
    PlaybackGraph() = default;

    /** Message thread: sets the rate and the largest block render() will be asked for at once
        (longer requests are split).
    */
    void prepare (double sampleRate, int maxBlockSize);

    double getSampleRate() const noexcept      { return sampleRate; }
    int getMaxBlockSize() const noexcept        { return maxBlockSize; }

    /** Message thread: the workers that render tracks beside the caller of render() (null: the
        caller renders every track). The pool must outlive the graph's rendering. A block that
        is not offline is the device thread's: only the pool's real-time workers take part.
    */
    void setThreadPool (RenderThreadPool*) noexcept;

    /** The thread that calls render(): how many threads, itself included, may render the next
        blocks' tracks (0: every worker of the pool; 1: the caller alone).
    */
    void setMaxRenderThreads (int numThreads) noexcept     { maxRenderThreads = numThreads; }

    /** Message thread, while no thread renders the snapshot (before it is published, or while
        the device is stopped): gives each track its own buffers for blocks up to
        getMaxBlockSize(), which lets its tracks render at the same time. A snapshot that is not
        prepared renders its tracks one after another.
    */
    void prepareSnapshot (const EditRenderSnapshot&) const;

    struct Block
    {
        juce::int64 startSample = 0;        // edit time in samples at the graph's rate
        int numSamples = 0;
        bool followsDiscontinuity = false;  // start, seek or loop wrap: silence sounding notes first
        bool resetsPluginState = false;     // start or seek (not a loop wrap): plugins drop their tails first
        bool isOffline = false;
    };

    /** Writes the edit's output for the block into channels 0 and 1 of dest from destStart on
        (replacing what was there). Returns false when a file could not be read in time.

        A plugin that throws never ends the process. Live, its track is silent for the block;
        offline (an export), the exception reaches the caller once every track of the block has
        finished, whichever thread rendered the plugin.
    */
    bool render (const EditRenderSnapshot&, const Block&, juce::AudioBuffer<float>& dest, int destStart);

    /** Sends all-notes-off through every plugin (after a stop), discarding the sound, then
        resets every plugin so no tail survives the stop.
    */
    void silenceNotes (const EditRenderSnapshot&, juce::int64 atSample);

private:
    double sampleRate = 44100.0;
    int maxBlockSize = 0;
    RenderThreadPool* threadPool = nullptr;
    int maxRenderThreads = 0;
    juce::AudioBuffer<float> trackBuffer, readScratch;

    /** What every track of one chunk renders with. */
    struct Chunk
    {
        juce::int64 startSample = 0;
        int numSamples = 0;
        double startTime = 0.0, endTime = 0.0;
        double startBeat = 0.0, bpm = 120.0;
        bool discontinuity = false;
        bool resetsPluginState = false;
        bool isOffline = false;
    };

    class TrackJob;

    bool renderChunk (const EditRenderSnapshot&, const Chunk&, juce::AudioBuffer<float>& dest, int destStart);

    bool canRenderTracksInParallel (const EditRenderSnapshot&, int numSamples) const noexcept;

    /** Renders one track's chunk into trackOutput; touches nothing but that track's own state.
        Lets through what its plugins throw.
    */
    bool renderTrack (const TrackRenderSnapshot&, const Chunk&, juce::AudioBuffer<float>& trackOutput,
                      juce::AudioBuffer<float>& scratch) const;

    static void rethrowFirstRenderFailure (const EditRenderSnapshot&);

    static void resetPlugins (const TrackRenderSnapshot&);

    void collectMidi (const TrackRenderSnapshot&, double startTime, double endTime, bool allNotesOff) const noexcept;
};

} // namespace engine
