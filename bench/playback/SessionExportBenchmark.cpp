// Exports the synth session (64 tracks, each a "4osc" holding eight notes plus a reverb) the way
// "/daw/export" does, once on one render thread and once on one per core. Goals, in one run:
// the parallel export at least 4 times faster (on 8 cores), and the two files identical.
//
// Usage: bench_session_export [seconds of audio (default 20)] [tracks (default 64)]

#include "bench/playback/SynthSession.h"
#include "bench/support/TimedExport.h"
#include "engine/playback/RenderThreadPool.h"
#include "tests/support/TemporaryFolder.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace orvanth::test;

namespace
{
    constexpr double goalSpeedUp = 4.0;

    // Seconds the export took, or a negative number when it failed.
    double exportSession (engine::Engine& engine, int threads, int tracks, double seconds, const juce::File& file)
    {
        engine.setRenderThreadCount (threads);
        auto edit = orvanth::bench::makeSynthSession (engine, tracks, seconds);

        return orvanth::bench::timeExport (*edit, file, seconds, 48000.0);
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    const double seconds = argc > 1 ? std::atof (argv[1]) : 20.0;
    const int tracks = argc > 2 ? std::atoi (argv[2]) : orvanth::bench::sessionTracks;
    TemporaryFolder folder ("orvanth-bench-session-export");
    engine::Engine engine ("OrvanthBenchmarks");
    const auto cores = engine::RenderThreadPool::getDefaultNumThreads();

    const auto oneFile = juce::File ((folder / "one-thread.wav").string());
    const auto manyFile = juce::File ((folder / "parallel.wav").string());
    const auto oneSeconds = exportSession (engine, 1, tracks, seconds, oneFile);
    const auto manySeconds = exportSession (engine, 0, tracks, seconds, manyFile);

    if (oneSeconds < 0.0 || manySeconds < 0.0)
        return 1;

    juce::MemoryBlock oneBytes, manyBytes;
    const bool identical = oneFile.loadFileAsData (oneBytes) && manyFile.loadFileAsData (manyBytes) && oneBytes == manyBytes;
    const auto speedUp = oneSeconds / manySeconds;

    std::printf ("export of %d synth tracks x %.0f s at 48 kHz: one thread %.2f s, %d threads %.2f s\n",
                 tracks, seconds, oneSeconds, cores, manySeconds);
    std::printf ("speed-up %.2fx, goal >= %.1fx on 8 cores: %s\n", speedUp, goalSpeedUp, speedUp >= goalSpeedUp ? "MET" : "NOT MET");
    std::printf ("files byte-identical: %s\n", identical ? "MET" : "NOT MET");
    return 0;
}
