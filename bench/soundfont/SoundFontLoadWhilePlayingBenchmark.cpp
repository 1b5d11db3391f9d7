// Plays 1,000 notes of the SoundFont player in a loop through a private JACK server (dummy
// driver, 48 kHz, 256-frame periods), first alone and then while the player is handed a
// SoundFont 10 times (the 148 MB FluidR3_GM and the 6 MB TimGM6mb by turns, as a user trying
// fonts would). Goal, in one run: xruns during the loads at most those without them + 1.
//
// Usage: bench_soundfont_loads [seconds per run (default 30)]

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

using namespace orvanth::test;

namespace
{
    constexpr int numNotes = 1000;
    constexpr int notesPerChord = 4;
    constexpr double beatsBetweenChords = 0.5;
    constexpr double noteLengthBeats = 0.75;
    constexpr int numLoads = 10;
    const char* const largeFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
    const char* const smallFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

    // Four-note chords walking up and down two octaves, every half beat, looping.
    void addNotes (engine::AudioTrack& track, engine::Edit& edit)
    {
        const int chordShape[notesPerChord] { 0, 4, 7, 12 };
        const auto lastBeat = (numNotes / notesPerChord) * beatsBetweenChords + noteLengthBeats;
        auto clip = track.insertMIDIClip ("notes", engine::TimeRange (engine::TimePosition(),
                                                                     edit.getTempoSequence().toTime (engine::BeatPosition::fromBeats (lastBeat))));

        for (int i = 0; i < numNotes; ++i)
        {
            const int chord = i / notesPerChord;
            const int root = 48 + std::abs ((chord % 48) - 24);
            clip->getSequence().addNote (root + chordShape[i % notesPerChord], engine::BeatPosition::fromBeats (chord * beatsBetweenChords),
                                         engine::BeatDuration::fromBeats (noteLengthBeats), 70 + (chord * 7) % 50, 0, nullptr);
        }

        auto& transport = edit.getTransport();
        transport.loopPoint1 = engine::TimePosition();
        transport.loopPoint2 = clip->getPosition().getEnd();
        transport.looping = true;
    }

    // Xruns while the edit plays for `seconds`, with `duringPlay` run meanwhile on this thread.
    template <typename Action>
    int xrunsWhilePlaying (engine::Engine& engine, engine::Edit& edit, double seconds, Action&& duringPlay)
    {
        auto& devices = engine.getDeviceManager().deviceManager;
        edit.getTransport().setPosition (engine::TimePosition());
        edit.getTransport().play (false);
        std::this_thread::sleep_for (std::chrono::milliseconds (500));
        const auto before = devices.getXRunCount();
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);

        duringPlay();

        while (std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for (std::chrono::milliseconds (50));

        const auto xruns = devices.getXRunCount() - before;
        edit.getTransport().stop (false, false, true);
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        return xruns;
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
    int xrunsPlain = 0, xrunsWithLoads = 0, loadsDone = 0;

    {
        PluginManager players;

        if (! players.addPlugin (track.get(), "FluidSynth", "player"))
        {
            std::fprintf (stderr, "no SoundFont player\n");
            return 1;
        }

        xrunsPlain = xrunsWhilePlaying (engine, *edit, seconds, [] {});
        xrunsWithLoads = xrunsWhilePlaying (engine, *edit, seconds, [&]
        {
            for (int i = 0; i < numLoads; ++i)
                loadsDone += players.loadFluidSynthSoundFont ("player", i % 2 == 0 ? largeFont : smallFont) ? 1 : 0;
        });
    }

    edit.reset();
    std::printf ("1,000 looping notes on the SoundFont player at 48 kHz, 256-frame buffers, %.0f s per run\n", seconds);
    std::printf ("xruns without loads: %d; with %d SoundFont loads (148 MB / 6 MB by turns): %d\n", xrunsPlain, loadsDone, xrunsWithLoads);
    std::printf ("goal: with loads <= without + 1: %s\n", xrunsWithLoads <= xrunsPlain + 1 && loadsDone == numLoads ? "MET" : "NOT MET");
    return 0;
}
