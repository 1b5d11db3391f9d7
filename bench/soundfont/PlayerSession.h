#pragma once

// What the shared-font and export benchmarks do with a session: tracks of a few notes, each with
// an instrument of its own, exported the way an export request does and played through the
// device for a moment, as a user who listens between exports would.

#include "bench/support/TimedExport.h"
#include "engine/EngineHeaders.h"
#include "plugins/framework/PluginManager.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>

namespace orvanth::bench
{
    inline double residentMegabytes()
    {
        std::ifstream statm ("/proc/self/statm");
        long pages = 0, resident = 0;
        statm >> pages >> resident;
        return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
    }

    // A track with a chord of three notes from the start, and the instrument `type` (id `id`)
    // on it; null when either cannot be made.
    inline engine::AudioTrack::Ptr addInstrumentTrack (engine::Edit& edit, PluginManager& plugins, const juce::String& type,
                                                       const juce::String& id, int lowestNote)
    {
        auto track = edit.insertNewAudioTrack (engine::TrackInsertPoint::getEndOfTracks (edit), nullptr, true);
        auto clip = track->insertMIDIClip ("chord", engine::TimeRange (engine::TimePosition(), engine::TimePosition::fromSeconds (1.0)));

        if (clip == nullptr || ! plugins.addPlugin (track.get(), type, id))
            return {};

        for (const int offset : { 0, 4, 7 })
            clip->getSequence().addNote (lowestNote + offset, engine::BeatPosition(), engine::BeatDuration::fromBeats (1.0), 100, 0, nullptr);

        return track;
    }

    // Plays the edit from its start for a moment through the device, then stops.
    inline void playAMoment (engine::Edit& edit, double seconds = 0.5)
    {
        auto& transport = edit.getTransport();
        transport.setPosition (engine::TimePosition());
        transport.play (false);
        std::this_thread::sleep_for (std::chrono::duration<double> (seconds));
        transport.stop (false, false, true);
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }
}
