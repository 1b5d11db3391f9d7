#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/playback/RenderSnapshot.h"

namespace engine
{

/** Renders an edit snapshot block by block: the same code for the device and for export.

    For each track: clear its buffer, add the wave clips, gather the block's MIDI, run the plugin
    list in order, then add the track to the master unless it is muted or another track is soloed.
    prepare() allocates on the message thread; render() neither allocates nor locks.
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
    */
    bool render (const EditRenderSnapshot&, const Block&, juce::AudioBuffer<float>& dest, int destStart);

    /** Sends all-notes-off through every plugin (after a stop), discarding the sound, then
        resets every plugin so no tail survives the stop.
    */
    void silenceNotes (const EditRenderSnapshot&, juce::int64 atSample);

private:
    double sampleRate = 44100.0;
    int maxBlockSize = 0;
    juce::AudioBuffer<float> trackBuffer, readScratch;

    bool renderChunk (const EditRenderSnapshot&, juce::int64 startSample, int numSamples, bool discontinuity,
                      bool isOffline, juce::AudioBuffer<float>& dest, int destStart);

    static void resetPlugins (const EditRenderSnapshot&) noexcept;

    void collectMidi (const TrackRenderSnapshot&, double startTime, double endTime, bool allNotesOff) const noexcept;
};

} // namespace engine
