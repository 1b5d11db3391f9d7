// Memory of four SoundFont players of one file: each is added to a track of its own and handed
// the same SoundFont (by default the 148 MB FluidR3_GM), and the process's resident memory is
// read after each; then after two exports and a playback through a private JACK server, and
// after two more exports. Goals: each player after the first adds at most 16 MB after the loads,
// and still at most 16 MB after the exports and the playback (they share the SoundFont's samples
// and its spare parse, and each render's synthesizer takes over the parse of the one it replaces;
// a player that kept a parse more per render would add about 10 MB more, one that read its own
// samples the font's size). The figure after the exports counts everything they added against
// the further players.
//
// Usage: bench_soundfont_shared [SoundFont (default /usr/share/sounds/sf2/FluidR3_GM.sf2)]

#include "bench/soundfont/PlayerSession.h"
#include "bench/support/BenchJackServer.h"
#include "engine/devices/DeviceManager.h"
#include "plugins/instruments/FluidSynthTEPlugin.h"
#include "tests/support/TemporaryFolder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace orvanth::test;

namespace
{
    constexpr int players = 4;
    constexpr double goalMegabytesPerExtraPlayer = 16.0;
    constexpr double exportSeconds = 0.1;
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

    JackDummyServer jack (orvanth::bench::benchJackOptions());

    if (! orvanth::bench::startForThisProcess (jack))
        return 1;

    engine::Engine engine ("OrvanthBenchmarks");
    engine.getPluginManager().createBuiltInType<FluidSynthTEPlugin>();
    engine.getDeviceManager().initialise (0, 2);

    if (engine.getDeviceManager().deviceManager.getCurrentAudioDevice() == nullptr)
    {
        std::fprintf (stderr, "no audio device opened\n");
        return 1;
    }

    auto edit = engine::loadEditFromState (engine, engine::createEmptyEdit (engine));
    std::vector<double> resident { orvanth::bench::residentMegabytes() };
    double afterTwoExportsAndAPlayback = 0.0, afterFourExportsAndAPlayback = 0.0;

    {
        PluginManager manager;

        for (int i = 0; i < players; ++i)
        {
            const auto id = "player-" + juce::String (i + 1);

            if (orvanth::bench::addInstrumentTrack (*edit, manager, "FluidSynth", id, 48 + 2 * i) == nullptr
                || ! manager.loadFluidSynthSoundFont (id, font))
            {
                std::fprintf (stderr, "player %d could not load %s\n", i + 1, font.c_str());
                return 1;
            }

            resident.push_back (orvanth::bench::residentMegabytes());
        }

        int exports = 0;
        const auto exportOnce = [&]
        {
            const auto file = juce::File ((folder / ("export-" + std::to_string (++exports) + ".wav")).string());
            return orvanth::bench::timeExport (*edit, file, exportSeconds, 44100.0) >= 0.0;
        };

        if (! exportOnce() || ! exportOnce())
            return 1;

        orvanth::bench::playAMoment (*edit);
        afterTwoExportsAndAPlayback = orvanth::bench::residentMegabytes();

        if (! exportOnce() || ! exportOnce())
            return 1;

        afterFourExportsAndAPlayback = orvanth::bench::residentMegabytes();
        engine.getDeviceManager().destroyPlaybackContext (*edit);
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

    const auto afterLoads = resident.back();
    const auto firstPlayer = resident[1] - resident[0];
    const auto perExtraAfter = [&] (double megabytes) { return (megabytes - resident[1]) / (players - 1); };

    std::printf ("\nafter the loads: first player +%.0f MB; each further player at most +%.0f MB\n", firstPlayer, worstExtra);
    std::printf ("after 2 exports and a playback: %.0f MB (%+.1f MB since the loads), %.1f MB per further player\n",
                 afterTwoExportsAndAPlayback, afterTwoExportsAndAPlayback - afterLoads, perExtraAfter (afterTwoExportsAndAPlayback));
    std::printf ("after 4 exports and a playback: %.0f MB (%+.1f MB since the loads), %.1f MB per further player\n",
                 afterFourExportsAndAPlayback, afterFourExportsAndAPlayback - afterLoads, perExtraAfter (afterFourExportsAndAPlayback));

    const auto loadsMet = worstExtra <= goalMegabytesPerExtraPlayer;
    const auto exportsMet = perExtraAfter (afterFourExportsAndAPlayback) <= goalMegabytesPerExtraPlayer;
    std::printf ("goal: each player after the first <= %.0f MB after the loads: %s; after 4 exports and a playback: %s\n",
                 goalMegabytesPerExtraPlayer, loadsMet ? "MET" : "NOT MET", exportsMet ? "MET" : "NOT MET");
    return 0;
}
