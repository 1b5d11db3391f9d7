// What SoundFont players add to an export: a session of four tracks, each with a chord and a
// SoundFont player of one file (loaded before), against the same session with a FourOsc on each
// track instead. Each session is exported three times fresh, then played for a moment through a
// private JACK server (so the export lets the device's players go and takes them back), then
// exported three times more. Each export builds the players fresh synthesizers, which take over
// the parses of the ones they replace instead of reading the file: what is timed is their making
// and their render. Goals, per SoundFont: every export at most 30 ms slower than the same export
// of the FourOsc session, all exports of the players byte-identical, and the process's resident
// memory after the last export at most 5 MB above what it was after the second.
//
// Usage: bench_soundfont_export [SoundFont...] (default TimGM6mb, and FluidR3_GM when installed)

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
    constexpr int exportsEachWay = 3;
    constexpr double exportSeconds = 0.1;
    constexpr double goalExtraSeconds = 0.030;
    constexpr double goalGrowthMegabytes = 5.0;

    const char* const defaultFonts[] { "/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2" };

    struct Exports
    {
        std::vector<double> seconds;    // fresh, then after the playback
        std::vector<std::filesystem::path> files;
        double residentAfterSecond = 0.0, residentAfterLast = 0.0;
    };

    // The session's exports, fresh and after a playback, each into a file of its own; empty
    // when an instrument could not be made or an export failed.
    Exports timeSession (engine::Engine& engine, const std::filesystem::path& folder, const std::string& name,
                         const juce::String& type, const std::string& font)
    {
        auto edit = engine::loadEditFromState (engine, engine::createEmptyEdit (engine));
        Exports exports;

        {
            PluginManager instruments;

            for (int i = 0; i < players; ++i)
            {
                const auto id = "instrument-" + juce::String (i + 1);

                if (orvanth::bench::addInstrumentTrack (*edit, instruments, type, id, 48 + 2 * i) == nullptr
                    || (font.empty() ? false : ! instruments.loadFluidSynthSoundFont (id, font)))
                {
                    std::fprintf (stderr, "%s: instrument %d could not be made\n", name.c_str(), i + 1);
                    return {};
                }
            }

            for (int i = 1; i <= 2 * exportsEachWay; ++i)
            {
                if (i == exportsEachWay + 1)
                    orvanth::bench::playAMoment (*edit);

                exports.files.push_back (folder / (name + "-" + std::to_string (i) + ".wav"));
                const auto taken = orvanth::bench::timeExport (*edit, juce::File (exports.files.back().string()), exportSeconds, 44100.0);

                if (taken < 0.0)
                    return {};

                exports.seconds.push_back (taken);
                (i == 2 ? exports.residentAfterSecond : exports.residentAfterLast) = orvanth::bench::residentMegabytes();
            }

            engine.getDeviceManager().destroyPlaybackContext (*edit);
        }

        return exports;
    }

    bool sameBytes (const std::filesystem::path& a, const std::filesystem::path& b)
    {
        juce::MemoryBlock first, second;
        return juce::File (a.string()).loadFileAsData (first) && juce::File (b.string()).loadFileAsData (second) && first == second;
    }

    std::string describe (const std::vector<double>& seconds, size_t from)
    {
        std::string text;

        for (size_t i = from; i < from + exportsEachWay; ++i)
        {
            char figure[32];
            std::snprintf (figure, sizeof (figure), "%s%.1f", text.empty() ? "" : ", ", seconds[i] * 1000.0);
            text += figure;
        }

        return text + " ms";
    }

    bool measure (engine::Engine& engine, const std::filesystem::path& folder, const std::string& font)
    {
        const auto fourOsc = timeSession (engine, folder, "fourosc", "FourOsc", {});
        const auto soundFont = timeSession (engine, folder, "player", "FluidSynth", font);

        if (fourOsc.seconds.empty() || soundFont.seconds.empty())
            return false;

        double worstExtra = -1.0;

        for (size_t i = 0; i < soundFont.seconds.size(); ++i)
            worstExtra = std::max (worstExtra, soundFont.seconds[i] - fourOsc.seconds[i]);

        bool identical = true;

        for (const auto& file : soundFont.files)
            identical = identical && sameBytes (soundFont.files.front(), file);

        std::printf ("%s: %d players of it, %.1f s exports\n", juce::File (font).getFileName().toRawUTF8(), players, exportSeconds);
        std::printf ("  fresh:                 FourOsc %s; SoundFont %s\n", describe (fourOsc.seconds, 0).c_str(),
                     describe (soundFont.seconds, 0).c_str());
        std::printf ("  after a playback:      FourOsc %s; SoundFont %s\n", describe (fourOsc.seconds, exportsEachWay).c_str(),
                     describe (soundFont.seconds, exportsEachWay).c_str());
        std::printf ("  the players add at most %.1f ms to an export, goal <= %.0f ms: %s\n", worstExtra * 1000.0,
                     goalExtraSeconds * 1000.0, worstExtra <= goalExtraSeconds ? "MET" : "NOT MET");
        std::printf ("  %d exports byte-identical: %s\n", (int) soundFont.files.size(), identical ? "MET" : "NOT MET");
        const auto growth = soundFont.residentAfterLast - soundFont.residentAfterSecond;
        std::printf ("  resident memory after export 2: %.0f MB, after export %d: %.0f MB (%+.1f MB), goal <= %.0f MB more: %s\n",
                     soundFont.residentAfterSecond, (int) soundFont.seconds.size(), soundFont.residentAfterLast, growth,
                     goalGrowthMegabytes, growth <= goalGrowthMegabytes ? "MET" : "NOT MET");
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
