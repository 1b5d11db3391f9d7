#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <exception>
#include <memory>
#include <vector>

#include "engine/playback/WaveClipPlayer.h"
#include "engine/plugins/MidiMessageArray.h"
#include "engine/plugins/Plugin.h"
#include "engine/tempo/TempoMap.h"

namespace engine
{

/** A MIDI event of a track at its edit time. */
struct TimedMidiEvent
{
    double time = 0.0;            // edit seconds
    juce::MidiMessage message;
};

/** What one track plays: compiled from the document on the message thread, read-only afterwards
    except for its block buffers (MIDI, sound, reading space), which belong to the one graph that
    renders the snapshot and are touched by whichever thread renders this track's block.
*/
struct TrackRenderSnapshot
{
    std::vector<WaveClipPlayer> waveClips;
    std::vector<TimedMidiEvent> midiEvents;       // in time order, note-offs before note-ons at a time
    std::vector<Plugin::Ptr> plugins;             // the track's list (enabled or not), fader and meter last
    bool muted = false;
    bool soloed = false;

    // The block's MIDI, reserved for every event of the track so that filling it never allocates.
    mutable MidiMessageArray blockMidi;

    // The track's own sound for the block and the space its wave clips read into, so that tracks
    // can render at the same time (sized by PlaybackGraph::prepareSnapshot), and whether all of
    // its files were read in time.
    mutable juce::AudioBuffer<float> blockBuffer, readScratch;
    mutable bool blockWasRead = true;

    // What a plugin of the track threw while a worker rendered an offline block, for the thread
    // that asked for the block to rethrow after the join.
    mutable std::exception_ptr renderFailure;
};

/** The whole edit as the audio thread sees it. Immutable once published. */
struct EditRenderSnapshot
{
    std::vector<TrackRenderSnapshot> tracks;
    bool anyTrackSoloed = false;

    // The longest block the tracks' own buffers hold (0: not prepared, the tracks render one
    // after another in the graph's buffers).
    mutable int preparedBlockSize = 0;

    // The edit's tempo when the snapshot was built, for the plugins' tempo and beat position.
    TempoMap tempo;

    // The loop as it stands in the transport: wraps only when `looping` and start < end.
    bool looping = false;
    double loopStart = 0.0, loopEnd = 0.0;

    bool shouldLoop() const noexcept      { return looping && loopStart < loopEnd; }

    bool isAudible (const TrackRenderSnapshot& track) const noexcept
    {
        return ! track.muted && (track.soloed || ! anyTrackSoloed);
    }
};

} // namespace engine
