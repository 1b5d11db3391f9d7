#pragma once

#include "engine/EngineHeaders.h"
#include "engine/plugins/fourosc/FourOscPlugin.h"
#include "tests/playback/PlaybackTestSupport.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

namespace orvanth::test
{
// One track with a "4osc" synth first in its list and a MIDI clip; renders the edit to a 32-bit
// float WAV at 48 kHz through the engine's offline renderer and reads it back.
struct SynthRenderFixture
{
    static constexpr double rate = 48000.0;
    static constexpr double bpm = 120.0;           // a beat is half a second

    TemporaryFolder folder;
    EditFixture fixture;
    engine::AudioTrack::Ptr track = fixture.addTrack();
    engine::Plugin::Ptr plugin;
    engine::FourOscPlugin* synth = nullptr;
    engine::MidiClip::Ptr clip;

    SynthRenderFixture()
    {
        plugin = fixture.edit->getPluginCache().createNewPlugin ("4osc", {});
        synth = dynamic_cast<engine::FourOscPlugin*> (plugin.get());
        track->pluginList.insertPlugin (plugin, 0);
        clip = track->insertMIDIClip ("notes", engine::TimeRange (engine::TimePosition(), engine::TimePosition::fromSeconds (60.0)));
    }

    // Properties by name, as the wrapper writes them.
    void set (std::initializer_list<std::pair<const char*, double>> properties)
    {
        for (auto& [name, value] : properties)
            synth->state.setProperty (name, value, nullptr);
    }

    // A plain test voice: one oscillator, no filter, flat envelope with quick ends.
    void useSingleOscillator (int waveShape)
    {
        set ({ { "waveShape1", (double) waveShape }, { "level1", 0.0 }, { "waveShape2", 0.0 }, { "waveShape3", 0.0 },
               { "waveShape4", 0.0 }, { "filterType", 0.0 }, { "ampAttack", 0.005 }, { "ampDecay", 0.1 },
               { "ampSustain", 100.0 }, { "ampRelease", 0.005 }, { "ampAnalog", 0.0 } });
    }

    void addModulation (const char* destination, const char* source, double depth)
    {
        auto matrix = synth->state.getOrCreateChildWithName ("MODMATRIX", nullptr);
        matrix.appendChild (juce::ValueTree ("MODMATRIXITEM", { { "modParam", destination }, { "modItem", source },
                                                                { "modDepth", depth } }), nullptr);
    }

    // A note in seconds (the clip starts at 0, 120 bpm).
    void addNote (int noteNumber, double startSeconds, double lengthSeconds, int velocity = 100)
    {
        ASSERT_NE (clip->getSequence().addNote (noteNumber, engine::BeatPosition::fromBeats (startSeconds * bpm / 60.0),
                                                engine::BeatDuration::fromBeats (lengthSeconds * bpm / 60.0),
                                                velocity, 0, nullptr), nullptr);
    }

    TestAudio render (double seconds)
    {
        engine::Renderer::Parameters params (*fixture.edit);
        params.destFile = juce::File ((folder / "synth.wav").string());
        params.sampleRateForAudio = rate;
        params.bitDepth = 32;
        params.blockSizeForAudio = 512;
        params.time = engine::TimeRange (engine::TimePosition(), engine::TimePosition::fromSeconds (seconds));

        return expectRendered (renderInSlices (params));
    }
};
} // namespace orvanth::test
