// Plays the synth session (64 tracks, each a "4osc" holding eight notes plus a reverb) through a
// private JACK server (dummy driver, 48 kHz, 256-frame periods), once on one render thread and
// once on one per core, and one empty track as the server's own floor. Goals, in one run: with
// the workers, xruns per minute at most the empty track's + 2 and a mean callback load of at
// most 30 % of the period.
//
// Usage: bench_session_playback [seconds per run (default 60)] [tracks (default 64)]

#include "bench/playback/SynthSession.h"
#include "engine/devices/DeviceManager.h"
#include "engine/playback/RenderThreadPool.h"
#include "bench/support/BenchJackServer.h"
#include "tests/support/TemporaryFolder.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace orvanth::test;

namespace
{
    struct RunResult
    {
        double xrunsPerMinute = 0.0;
        double meanLoad = 0.0, worstLoad = 0.0;
        double played = 0.0;
    };

    RunResult play (engine::Engine& engine, int tracks, int threads, double seconds)
    {
        engine.setRenderThreadCount (threads);
        auto& devices = engine.getDeviceManager();
        auto edit = orvanth::bench::makeSynthSession (engine, tracks, seconds + 10.0);

        edit->getTransport().play (false);
        std::this_thread::sleep_for (std::chrono::milliseconds (500));   // past the start-up blocks
        const auto xrunsAtStart = devices.deviceManager.getXRunCount();

        double sumLoad = 0.0, worstLoad = 0.0;
        int samples = 0;
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::duration<double> (seconds);

        while (std::chrono::steady_clock::now() < end)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
            const auto load = devices.deviceManager.getCpuUsage();
            sumLoad += load;
            worstLoad = std::max (worstLoad, load);
            ++samples;
        }

        const auto minutes = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count() / 60.0;
        RunResult result;
        result.xrunsPerMinute = (devices.deviceManager.getXRunCount() - xrunsAtStart) / minutes;
        result.meanLoad = 100.0 * sumLoad / std::max (1, samples);
        result.worstLoad = 100.0 * worstLoad;
        result.played = edit->getTransport().getPosition().inSeconds();
        edit->getTransport().stop (false, false, true);
        edit.reset();
        return result;
    }

    void print (const char* name, const RunResult& r)
    {
        std::printf ("%-34s xruns %6.1f /min   callback load mean %5.1f %%, worst %5.1f %%\n",
                     name, r.xrunsPerMinute, r.meanLoad, r.worstLoad);
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    const double seconds = argc > 1 ? std::atof (argv[1]) : 60.0;
    const int tracks = argc > 2 ? std::atoi (argv[2]) : orvanth::bench::sessionTracks;

    JackDummyServer jack (orvanth::bench::benchJackOptions());

    if (! orvanth::bench::startForThisProcess (jack))
        return 1;

    TemporaryFolder folder ("orvanth-bench-session");
    ::setenv ("HOME", folder.path().c_str(), 1);   // the engine's settings stay out of the real home

    engine::Engine engine ("OrvanthBenchmarks");
    engine.getDeviceManager().initialise (0, 2);

    if (engine.getDeviceManager().deviceManager.getCurrentAudioDevice() == nullptr)
    {
        std::fprintf (stderr, "no audio device opened\n");
        return 1;
    }

    const auto cores = engine::RenderThreadPool::getDefaultNumThreads();
    std::printf ("%d synth tracks (4osc, 8 held notes, reverb) at 48 kHz, 256-frame buffers, %.0f s per run, %d cores\n",
                 tracks, seconds, cores);

    const auto empty = play (engine, 1, 0, seconds);
    print ("one empty track:", empty);
    const auto oneThread = play (engine, tracks, 1, seconds);
    print ("session, one render thread:", oneThread);
    const auto parallel = play (engine, tracks, 0, seconds);
    print (("session, " + std::to_string (cores) + " render threads:").c_str(), parallel);

    const bool xrunsMet = parallel.xrunsPerMinute <= empty.xrunsPerMinute + 2.0;
    const bool loadMet = parallel.meanLoad <= 30.0;
    std::printf ("xruns per minute %.1f, goal <= %.1f (empty track + 2): %s\n", parallel.xrunsPerMinute,
                 empty.xrunsPerMinute + 2.0, xrunsMet ? "MET" : "NOT MET");
    std::printf ("mean callback load %.1f %% (one thread: %.1f %%), goal <= 30 %%: %s\n", parallel.meanLoad,
                 oneThread.meanLoad, loadMet ? "MET" : "NOT MET");
    return 0;
}
