// Memory of four SoundFont players of one file: each is added to a track of its own and handed
// the same SoundFont (by default the 148 MB FluidR3_GM), and the process's resident memory is
// read after each. Goal: each player after the first adds at most 16 MB (they share the
// SoundFont's samples and its spare parse, so a further player adds its own synthesizer and
// parse only; one that read its own samples would add the font's size, one that kept a spare
// parse of its own about 10 MB more).
//
// Usage: bench_soundfont_shared [SoundFont (default /usr/share/sounds/sf2/FluidR3_GM.sf2)]

#include "engine/EngineHeaders.h"
#include "plugins/framework/PluginManager.h"
#include "plugins/instruments/FluidSynthTEPlugin.h"
#include "tests/support/TemporaryFolder.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

using namespace orvanth::test;

namespace
{
    constexpr int players = 4;
    constexpr double goalMegabytesPerExtraPlayer = 16.0;

    double residentMegabytes()
    {
        std::ifstream statm ("/proc/self/statm");
        long pages = 0, resident = 0;
        statm >> pages >> resident;
        return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const std::string font = argc > 1 ? argv[1] : "/usr/share/sounds/sf2/FluidR3_GM.sf2";

    if (! std::filesystem::exists (font))
    {
        std::fprintf (stderr, "needs %s (fluid-soundfont-gm), or a SoundFont named on the command line\n", font.c_str());
        return 1;
    }

    // A private HOME and SoundFont folder: no SoundFont of the user's is found. Whatever default
    // the players start with, they share it as well; then each is handed the one named.
    TemporaryFolder folder ("orvanth-bench-soundfont-shared");
    ::setenv ("HOME", folder.path().c_str(), 1);
    ::setenv ("SOUNDFONTS_BASE_PATH", folder.path().c_str(), 1);

    engine::Engine engine ("OrvanthBenchmarks");
    engine.getPluginManager().createBuiltInType<FluidSynthTEPlugin>();
    auto edit = engine::loadEditFromState (engine, engine::createEmptyEdit (engine));
    std::vector<double> resident { residentMegabytes() };

    {
        PluginManager manager;

        for (int i = 0; i < players; ++i)
        {
            auto track = edit->insertNewAudioTrack (engine::TrackInsertPoint::getEndOfTracks (*edit), nullptr, true);
            const auto id = "player-" + juce::String (i + 1);

            if (! manager.addPlugin (track.get(), "FluidSynth", id) || ! manager.loadFluidSynthSoundFont (id, font))
            {
                std::fprintf (stderr, "player %d could not load %s\n", i + 1, font.c_str());
                return 1;
            }

            resident.push_back (residentMegabytes());
        }
    }

    edit.reset();
    const auto fontMegabytes = (double) std::filesystem::file_size (font) / (1024.0 * 1024.0);
    std::printf ("%d SoundFont players of %s (%.0f MB)\n", players, font.c_str(), fontMegabytes);
    std::printf ("resident memory: %.0f MB before", resident[0]);

    for (size_t i = 1; i < resident.size(); ++i)
        std::printf (", %.0f MB", resident[i]);

    double worstExtra = 0.0;

    for (size_t i = 2; i < resident.size(); ++i)
        worstExtra = std::max (worstExtra, resident[i] - resident[i - 1]);

    std::printf ("\nfirst player: +%.0f MB; each further player: at most +%.0f MB\n", resident[1] - resident[0], worstExtra);
    std::printf ("goal: each player after the first <= %.0f MB: %s\n", goalMegabytesPerExtraPlayer,
                 worstExtra <= goalMegabytesPerExtraPlayer ? "MET" : "NOT MET");
    return 0;
}
