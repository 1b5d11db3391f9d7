// Reading an SFZ file into the multi-sampler: a kit of 2,000 regions and one of 20,000 (four
// samples shared by the regions, every region with its own keys and levels), each read into a
// multi-sampler on a track, zones and engine sounds included. Prints the time per region of
// each; the reading is linear when the larger kit costs no more per region than three times the
// smaller one (goal), and 20,000 regions read in under 5 seconds (goal).
//
// Usage: bench_sfz_read

#include "engine/EngineHeaders.h"
#include "plugins/instruments/MultiSamplerPlugin.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestWav.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdio>

using namespace orvanth::test;

namespace
{
    constexpr int smallKit = 2000;
    constexpr int largeKit = 20000;
    constexpr double goalPerRegionRatio = 3.0;
    constexpr double goalLargeKitSeconds = 5.0;
    constexpr int runs = 3;

    juce::File writeKit (const TemporaryFolder& folder, int regions)
    {
        juce::String text ("// bench kit\n<control>\n");

        for (int i = 0; i < regions; ++i)
            text << "<region> sample=s" << (i % 4) << ".wav pitch_keycenter=" << (i % 128) << " lokey=" << ((i / 7) % 128)
                 << " hikey=127 lovel=" << (i % 100) << " hivel=127 volume=-" << (i % 48) << " pan=" << (i % 201 - 100) << "\n";

        const auto file = juce::File (folder.path().string()).getChildFile ("kit-" + juce::String (regions) + ".sfz");
        file.replaceWithText (text);
        return file;
    }

    // The best of a few reads, in seconds; -1 when a read did not give every region.
    double secondsToRead (engine::Engine& engine, const juce::File& kit, int regions)
    {
        double best = -1.0;

        for (int run = 0; run < runs; ++run)
        {
            auto edit = engine::loadEditFromState (engine, engine::createEmptyEdit (engine));
            auto track = edit->insertNewAudioTrack (engine::TrackInsertPoint::getEndOfTracks (*edit), nullptr, true);
            MultiSamplerPlugin sampler;

            if (! sampler.initialize (track.get(), "bench"))
                return -1.0;

            const auto start = std::chrono::steady_clock::now();
            const auto read = sampler.loadSFZ (kit.getFullPathName());
            const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

            if (! read || (int) sampler.getZones().size() != regions || sampler.getSamplerPlugin()->getNumSounds() != regions)
                return -1.0;

            best = best < 0.0 ? seconds : std::min (best, seconds);
        }

        return best;
    }
}

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    engine::Engine engine ("OrvanthBenchmarks");

    TemporaryFolder folder ("orvanth-bench-sfz");

    for (int i = 0; i < 4; ++i)
    {
        const auto name = "s" + juce::String (i) + ".wav";

        if (! writeSineWav (folder / name.toStdString(), 220.0 * (i + 1), -12.0, 0.5, 48000.0, 1))
        {
            std::fprintf (stderr, "could not write the samples\n");
            return 1;
        }
    }

    const auto small = secondsToRead (engine, writeKit (folder, smallKit), smallKit);
    const auto large = secondsToRead (engine, writeKit (folder, largeKit), largeKit);

    if (small <= 0.0 || large <= 0.0)
    {
        std::fprintf (stderr, "a kit was not read completely\n");
        return 1;
    }

    const auto smallPerRegion = small / smallKit;
    const auto largePerRegion = large / largeKit;
    const auto ratio = largePerRegion / smallPerRegion;

    std::printf ("SFZ read: %d regions %.3f s (%.1f us each), %d regions %.3f s (%.1f us each)\n",
                 smallKit, small, smallPerRegion * 1.0e6, largeKit, large, largePerRegion * 1.0e6);
    std::printf ("per-region cost, large / small kit: %.2f (goal: at most %.1f) %s\n", ratio, goalPerRegionRatio,
                 ratio <= goalPerRegionRatio ? "MET" : "NOT MET");
    std::printf ("%d regions: %.3f s (goal: under %.1f s) %s\n", largeKit, large, goalLargeKitSeconds,
                 large < goalLargeKitSeconds ? "MET" : "NOT MET");
    return 0;
}
