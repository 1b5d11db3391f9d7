#pragma once

// The session a musician's project would load: many tracks, each a "4osc" synth with its
// default patch holding a chord of eight notes, followed by a reverb.

#include "engine/EngineHeaders.h"
#include "plugins/instruments/FourOscPresets.h"

#include <memory>

namespace orvanth::bench
{
    constexpr int sessionTracks = 64;
    constexpr int notesPerTrack = 8;

    inline void applyDefaultSynthPatch (juce::ValueTree& state)
    {
        auto found = FourOscPresets::presets.find ("default");

        if (found == FourOscPresets::presets.end())
            return;

        auto preset = juce::ValueTree::fromXml (found->second);

        for (int i = 0; i < preset.getNumProperties(); ++i)
            if (preset.getPropertyName (i) != juce::Identifier ("type"))
                state.setProperty (preset.getPropertyName (i), preset.getProperty (preset.getPropertyName (i)), nullptr);
    }

    // `tracks` synth tracks holding their chords for `seconds` (or an empty edit for 0 tracks).
    inline std::unique_ptr<engine::Edit> makeSynthSession (engine::Engine& engine, int tracks, double seconds)
    {
        auto edit = engine::loadEditFromState (engine, engine::createEmptyEdit (engine));
        const auto end = engine::TimePosition::fromSeconds (seconds);
        const auto beats = edit->getTempoSequence().toBeats (end).inBeats();

        for (int t = 0; t < tracks; ++t)
        {
            auto track = edit->insertNewAudioTrack (engine::TrackInsertPoint::getEndOfTracks (*edit), nullptr, true);
            auto synth = edit->getPluginCache().createNewPlugin ("4osc", {});
            applyDefaultSynthPatch (synth->state);
            track->pluginList.insertPlugin (synth, -1);
            track->pluginList.insertPlugin (edit->getPluginCache().createNewPlugin ("reverb", {}), -1);

            auto clip = track->insertMIDIClip ("chord", engine::TimeRange (engine::TimePosition(), end));

            for (int n = 0; n < notesPerTrack; ++n)
                clip->getSequence().addNote (36 + (t * 5 + n * 7) % 48, engine::BeatPosition(),
                                             engine::BeatDuration::fromBeats (beats), 90, 0, nullptr);
        }

        return edit;
    }
}
