// Plays 1,000 notes of the SoundFont player in a loop through a private JACK server (dummy
// driver, 48 kHz, 256-frame periods), alone and while the player is handed a SoundFont 10 times
// (the 148 MB FluidR3_GM and the 6 MB TimGM6mb by turns, as a user trying fonts would). Goal, in
// one run: xruns with the loads at most those without them + 1.
//
// The play is cut into 20 slices that take turns, one without a load and one that starts with
// a load, so that both counts meet the same moments of the machine (on a virtual machine the
// host stops cores now and then, more in some minutes than in others).
//
// Usage: bench_soundfont_loads [seconds per run (default 30)]

#include "bench/soundfont/ChordWalk.h"
#include "engine/EngineHeaders.h"
#include "engine/devices/DeviceManager.h"
#include "plugins/framework/PluginManager.h"
#include "plugins/instruments/FluidSynthTEPlugin.h"
#include "bench/support/BenchJackServer.h"
#include "tests/support/TemporaryFolder.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <utility>

using namespace orvanth::test;

namespace
{
    constexpr int numLoads = 10;
    const char* const largeFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
    const char* const smallFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

    // The chord walk, looping.
    void addNotes (engine::AudioTrack& track, engine::Edit& edit)
    {
        const auto notes = orvanth::bench::makeChordWalk();
        const auto lastBeat = notes.back().startBeat + notes.back().lengthBeats;
        auto clip = track.insertMIDIClip ("notes", engine::TimeRange (engine::TimePosition(),
                                                                     edit.getTempoSequence().toTime (engine::BeatPosition::fromBeats (lastBeat))));

        for (const auto& note : notes)
            clip->getSequence().addNote (note.number, engine::BeatPosition::fromBeats (note.startBeat),
                                         engine::BeatDuration::fromBeats (note.lengthBeats), note.velocity, 0, nullptr);

        auto& transport = edit.getTransport();
        transport.loopPoint1 = engine::TimePosition();
        transport.loopPoint2 = clip->getPosition().getEnd();
        transport.looping = true;
    }

    struct Counts
    {
        int withoutLoads = 0, withLoads = 0, loadsDone = 0;
        int whileLoading = 0;   // of withLoads: those inside the load calls themselves
    };

    // Plays the edit for numLoads pairs of slices, each `sliceSeconds` long: one left alone, one
    // that begins with `load (i)` on this thread; xruns are counted per kind of slice.
    template <typename Load>
    Counts playWithAndWithoutLoads (engine::Engine& engine, engine::Edit& edit, double sliceSeconds, Load&& load)
    {
        auto& devices = engine.getDeviceManager().deviceManager;
        edit.getTransport().setPosition (engine::TimePosition());
        edit.getTransport().play (false);
        std::this_thread::sleep_for (std::chrono::milliseconds (500));

        auto xrunsInSlice = [&] (auto&& action)
        {
            const auto before = devices.getXRunCount();
            const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (sliceSeconds);
            action();
            const auto duringAction = devices.getXRunCount() - before;

            while (std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for (std::chrono::milliseconds (20));

            return std::pair (devices.getXRunCount() - before, duringAction);
        };

        Counts counts;

        for (int i = 0; i < numLoads; ++i)
        {
            counts.withoutLoads += xrunsInSlice ([] {}).first;
            const auto [inSlice, whileLoading] = xrunsInSlice ([&] { counts.loadsDone += load (i) ? 1 : 0; });
            counts.withLoads += inSlice;
            counts.whileLoading += whileLoading;
        }

        edit.getTransport().stop (false, false, true);
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        return counts;
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const double seconds = argc > 1 ? std::atof (argv[1]) : 30.0;

    if (! std::filesystem::exists (largeFont) || ! std::filesystem::exists (smallFont))
    {
        std::fprintf (stderr, "needs %s (fluid-soundfont-gm) and %s (timgm6mb-soundfont)\n", largeFont, smallFont);
        return 1;
    }

    JackDummyServer jack (orvanth::bench::benchJackOptions());

    if (! orvanth::bench::startForThisProcess (jack))
        return 1;

    TemporaryFolder folder ("orvanth-bench-soundfont-loads");
    ::setenv ("HOME", folder.path().c_str(), 1);
    ::setenv ("SOUNDFONTS_BASE_PATH", folder.path().c_str(), 1);
    std::filesystem::create_symlink (smallFont, folder / "TimGM6mb.sf2");

    engine::Engine engine ("OrvanthBenchmarks");
    engine.getPluginManager().createBuiltInType<FluidSynthTEPlugin>();
    engine.getDeviceManager().initialise (0, 2);

    if (engine.getDeviceManager().deviceManager.getCurrentAudioDevice() == nullptr)
    {
        std::fprintf (stderr, "no audio device opened\n");
        return 1;
    }

    auto edit = engine::loadEditFromState (engine, engine::createEmptyEdit (engine));
    auto track = edit->insertNewAudioTrack (engine::TrackInsertPoint::getEndOfTracks (*edit), nullptr, true);
    addNotes (*track, *edit);
    Counts counts;

    {
        PluginManager players;

        if (! players.addPlugin (track.get(), "FluidSynth", "player"))
        {
            std::fprintf (stderr, "no SoundFont player\n");
            return 1;
        }

        counts = playWithAndWithoutLoads (engine, *edit, seconds / numLoads, [&] (int i)
        {
            return players.loadFluidSynthSoundFont ("player", i % 2 == 0 ? largeFont : smallFont);
        });
    }

    edit.reset();
    std::printf ("1,000 looping notes on the SoundFont player at 48 kHz, 256-frame buffers, %.0f s per run\n", seconds);
    std::printf ("xruns without loads: %d; with %d SoundFont loads (148 MB / 6 MB by turns): %d, of them %d while a load ran\n",
                 counts.withoutLoads, counts.loadsDone, counts.withLoads, counts.whileLoading);
    std::printf ("goal: with loads <= without + 1: %s\n",
                 counts.withLoads <= counts.withoutLoads + 1 && counts.loadsDone == numLoads ? "MET" : "NOT MET");
    return 0;
}
