// What a SoundFont player adds to an export: a 1-second export of one note, on a track with the
// player (its SoundFont loaded before) against the same export of the same track without one.
// Each export builds the player a fresh synthesizer, which borrows a parse of its SoundFont kept
// since the load instead of reading the file: what is timed is that synthesizer's making and its
// render. Goals, per SoundFont: the player's export at most 30 ms slower (median of the runs),
// its first three exports byte-identical, and the process's resident memory after the last
// export at most 5 MB above what it was after the second (each export's synthesizer is let go
// again and its parse kept for the next, not one more each time).
//
// Usage: bench_soundfont_export [SoundFont...] (default TimGM6mb, and FluidR3_GM when installed)

#include "bench/support/TimedExport.h"
#include "engine/EngineHeaders.h"
#include "plugins/framework/PluginManager.h"
#include "plugins/instruments/FluidSynthTEPlugin.h"
#include "tests/support/TemporaryFolder.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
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
    constexpr int runs = 7;
    constexpr int comparedExports = 3;
    constexpr double exportSeconds = 1.0;
    constexpr double goalExtraSeconds = 0.030;
    constexpr double goalGrowthMegabytes = 5.0;

    const char* const defaultFonts[] { "/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2" };

    double residentMegabytes()
    {
        std::ifstream statm ("/proc/self/statm");
        long pages = 0, resident = 0;
        statm >> pages >> resident;
        return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
    }

    double median (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        return values[values.size() / 2];
    }

    // Seconds one export of the whole edit took, or a negative number when it failed.
    double exportEdit (engine::Edit& edit, const juce::File& destination)
    {
        return orvanth::bench::timeExport (edit, destination, exportSeconds, 44100.0);
    }

    // A track holding one half-second note from the start.
    engine::AudioTrack::Ptr addNoteTrack (engine::Edit& edit)
    {
        auto track = edit.insertNewAudioTrack (engine::TrackInsertPoint::getEndOfTracks (edit), nullptr, true);
        auto clip = track->insertMIDIClip ("note", engine::TimeRange (engine::TimePosition(), engine::TimePosition::fromSeconds (exportSeconds)));

        if (clip == nullptr)
            return {};

        clip->getSequence().addNote (60, engine::BeatPosition(), engine::BeatDuration::fromBeats (1.0), 100, 0, nullptr);
        return track;
    }

    struct Exports
    {
        std::vector<double> seconds;
        double residentAfterSecond = 0.0, residentAfterLast = 0.0;
    };

    // The export times of the edit, each run into a file of its own.
    Exports timeExports (engine::Edit& edit, const std::filesystem::path& folder, const std::string& prefix)
    {
        Exports exports;

        for (int i = 1; i <= runs; ++i)
        {
            const auto taken = exportEdit (edit, juce::File ((folder / (prefix + std::to_string (i) + ".wav")).string()));

            if (taken < 0.0)
                return {};

            exports.seconds.push_back (taken);
            (i == 2 ? exports.residentAfterSecond : exports.residentAfterLast) = residentMegabytes();
        }

        return exports;
    }

    bool sameBytes (const std::filesystem::path& a, const std::filesystem::path& b)
    {
        juce::MemoryBlock first, second;
        return juce::File (a.string()).loadFileAsData (first) && juce::File (b.string()).loadFileAsData (second) && first == second;
    }

    bool measure (engine::Engine& engine, const std::filesystem::path& folder, const std::string& font)
    {
        const auto plainSeconds = [&]
        {
            auto edit = engine::loadEditFromState (engine, engine::createEmptyEdit (engine));
            return addNoteTrack (*edit) != nullptr ? timeExports (*edit, folder, "plain-").seconds : std::vector<double> {};
        }();

        Exports player;
        {
            auto edit = engine::loadEditFromState (engine, engine::createEmptyEdit (engine));
            auto track = addNoteTrack (*edit);
            PluginManager players;

            if (track == nullptr || ! players.addPlugin (track.get(), "FluidSynth", "player")
                || ! players.loadFluidSynthSoundFont ("player", font))
            {
                std::fprintf (stderr, "the player could not load %s\n", font.c_str());
                return false;
            }

            player = timeExports (*edit, folder, "player-");
        }

        const auto& playerSeconds = player.seconds;

        if (plainSeconds.empty() || playerSeconds.empty())
            return false;

        bool identical = true;

        for (int i = 2; i <= comparedExports; ++i)
            identical = identical && sameBytes (folder / "player-1.wav", folder / ("player-" + std::to_string (i) + ".wav"));

        const auto extra = median (playerSeconds) - median (plainSeconds);
        std::printf ("%s: %.0f s export of one note, median of %d\n", juce::File (font).getFileName().toRawUTF8(), exportSeconds, runs);
        std::printf ("  without the player %.1f ms; with it %.1f ms (first %.1f ms, slowest %.1f ms)\n",
                     median (plainSeconds) * 1000.0, median (playerSeconds) * 1000.0, playerSeconds.front() * 1000.0,
                     *std::max_element (playerSeconds.begin(), playerSeconds.end()) * 1000.0);
        std::printf ("  the player adds %.1f ms, goal <= %.0f ms: %s\n", extra * 1000.0, goalExtraSeconds * 1000.0,
                     extra <= goalExtraSeconds ? "MET" : "NOT MET");
        std::printf ("  %d exports byte-identical: %s\n", comparedExports, identical ? "MET" : "NOT MET");
        const auto growth = player.residentAfterLast - player.residentAfterSecond;
        std::printf ("  resident memory after export 2: %.0f MB, after export %d: %.0f MB (%+.1f MB), goal <= %.0f MB more: %s\n",
                     player.residentAfterSecond, runs, player.residentAfterLast, growth, goalGrowthMegabytes,
                     growth <= goalGrowthMegabytes ? "MET" : "NOT MET");
        return true;
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    std::vector<std::string> fonts (argv + 1, argv + argc);
    const bool named = ! fonts.empty();

    if (! named)
        fonts.assign (std::begin (defaultFonts), std::end (defaultFonts));

    // A private HOME and SoundFont folder: the players' default SoundFont is none of the user's.
    TemporaryFolder folder ("orvanth-bench-soundfont-export");
    ::setenv ("HOME", folder.path().c_str(), 1);
    ::setenv ("SOUNDFONTS_BASE_PATH", folder.path().c_str(), 1);

    engine::Engine engine ("OrvanthBenchmarks");
    engine.getPluginManager().createBuiltInType<FluidSynthTEPlugin>();
    bool failed = false;

    for (const auto& font : fonts)
    {
        if (! std::filesystem::exists (font))
        {
            std::printf ("%s is not installed: skipped\n", font.c_str());
            failed = failed || named;
            continue;
        }

        failed = ! measure (engine, folder.path(), font) || failed;
    }

    return failed ? 1 : 0;
}
