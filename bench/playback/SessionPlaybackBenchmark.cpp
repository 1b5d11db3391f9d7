// Plays the synth session (64 tracks, each a "4osc" holding eight notes plus a reverb) through a
// private JACK server (dummy driver, 48 kHz, 256-frame periods): on one render thread, on as
// many as the process may use (the player takes as few of them as keep its callback under about
// 40 % of the period), and one empty track as the server's own floor. Goals, in one run: with
// the workers, xruns per minute at most the empty track's + 2 and a mean callback load of at
// most 40 % of the period; the threads that took part are printed beside them. Run it also
// under `taskset -c 0,1` for a machine (or container) of two CPUs.
//
// The empty track and the parallel session take turns in slices of 10 s, so that both meet the
// same moments of the machine: on a virtual machine the host can stop a core for milliseconds
// at a time, and how often it does changes from minute to minute. The time the host took from
// this machine's cores while each was measured is printed beside its figures.
//
// A third turn plays, on one thread, as many of the tracks as take the parallel session's
// callback time: the xruns that any callback of that length meets on this machine. When the
// parallel session has no more than that, the workers add none of their own.
//
// Xruns are those JACK counted. Beside them: how many the server put down to its own clock
// thread waking late and how many to our client not finishing in time, and how many callbacks
// we measured ourselves as longer than the period (a client late with none of those started
// its block late: the thread was not running when JACK woke it).
//
// Usage: bench_session_playback [seconds per run (default 60)] [tracks (default 64)]

#include "bench/playback/SynthSession.h"
#include "engine/devices/DeviceManager.h"
#include "engine/playback/EditPlaybackContext.h"
#include "engine/playback/RenderThreadPool.h"
#include "bench/support/BenchJackServer.h"
#include "bench/support/JackXrunKinds.h"
#include "tests/support/TemporaryFolder.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

using namespace orvanth::test;

namespace
{
    constexpr double sliceSeconds = 10.0;

    struct RunResult
    {
        double seconds = 0.0;
        int xruns = 0;
        int callbacksOverPeriod = 0;
        orvanth::bench::JackXrunKinds kinds;
        double sumLoad = 0.0, worstLoad = 0.0;
        int loadSamples = 0;
        double stolenMilliseconds = 0.0;
        double sumThreads = 0.0;
        int mostWorkers = 0;

        double meanThreads() const      { return sumThreads / std::max (1, loadSamples); }
        double xrunsPerMinute() const   { return seconds > 0.0 ? xruns * 60.0 / seconds : 0.0; }
        double meanLoad() const         { return 100.0 * sumLoad / std::max (1, loadSamples); }
    };

    // Time the hypervisor ran something else on this machine's cores, summed over them
    // ("steal" in /proc/stat, in clock ticks); 0 where there is no such figure.
    double stolenMillisecondsSoFar()
    {
        std::ifstream stat ("/proc/stat");
        std::string line;

        if (! std::getline (stat, line) || line.rfind ("cpu ", 0) != 0)
            return 0.0;

        std::istringstream fields (line.substr (4));
        double value = 0.0, steal = 0.0;

        for (int i = 0; i < 8 && (fields >> value); ++i)
            if (i == 7)
                steal = value;

        const auto ticksPerSecond = ::sysconf (_SC_CLK_TCK);
        return ticksPerSecond > 0 ? steal * 1000.0 / (double) ticksPerSecond : 0.0;
    }

    // Xruns JACK reported to the device, and callbacks JUCE's load measurer found longer than
    // the period (its own count, which the device manager adds to JACK's).
    int jackXruns (engine::DeviceManager& devices)
    {
        auto* device = devices.deviceManager.getCurrentAudioDevice();
        return device != nullptr ? std::max (0, device->getXRunCount()) : 0;
    }

    int callbacksOverPeriod (engine::DeviceManager& devices)
    {
        return devices.deviceManager.getXRunCount() - jackXruns (devices);
    }

    // Plays the edit for `seconds` on `threads` render threads, adding what it measured to `result`.
    void play (engine::Engine& engine, engine::Edit& edit, int threads, double seconds, RunResult& result,
               const JackDummyServer& jack)
    {
        engine.setRenderThreadCount (threads);
        auto& devices = engine.getDeviceManager();
        auto& player = devices.getOrCreatePlaybackContext (edit);
        auto& pool = engine.getRenderThreadPool();

        edit.getTransport().setPosition (engine::TimePosition());
        edit.getTransport().play (false);
        std::this_thread::sleep_for (std::chrono::milliseconds (500));   // past the start-up blocks
        const auto xrunsAtStart = jackXruns (devices);
        const auto overPeriodAtStart = callbacksOverPeriod (devices);
        const auto kindsAtStart = orvanth::bench::countXrunKinds (jack.getServerOutput());
        pool.resetMostWorkersInOneJob();
        const auto stolenAtStart = stolenMillisecondsSoFar();

        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::duration<double> (seconds);

        while (std::chrono::steady_clock::now() < end)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
            const auto load = devices.deviceManager.getCpuUsage();
            result.sumLoad += load;
            result.worstLoad = std::max (result.worstLoad, load);
            result.sumThreads += player.getRenderThreadsInUse();
            ++result.loadSamples;
        }

        result.mostWorkers = std::max (result.mostWorkers, pool.getMostWorkersInOneJob());

        result.seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        result.xruns += jackXruns (devices) - xrunsAtStart;
        result.callbacksOverPeriod += callbacksOverPeriod (devices) - overPeriodAtStart;
        result.kinds += orvanth::bench::countXrunKinds (jack.getServerOutput()) - kindsAtStart;
        result.stolenMilliseconds += stolenMillisecondsSoFar() - stolenAtStart;
        edit.getTransport().stop (false, false, true);
    }

    void print (const char* name, const RunResult& r)
    {
        std::printf ("%-34s xruns %6.1f /min   callback load mean %5.1f %%, worst %5.1f %%   threads mean %.1f, most %d   (host took %.0f ms of the cores)\n",
                     name, r.xrunsPerMinute(), r.meanLoad(), 100.0 * r.worstLoad, r.meanThreads(), r.mostWorkers + 1,
                     r.stolenMilliseconds);
        std::printf ("%-34s   of %d xruns in %.0f s: server's clock late %d, our client late %d; callbacks we measured over the period %d\n",
                     "", r.xruns, r.seconds, r.kinds.serverLate, r.kinds.clientLate, r.callbacksOverPeriod);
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
    std::printf ("%d synth tracks (4osc, 8 held notes, reverb) at 48 kHz, 256-frame buffers, %.0f s per run, %d CPUs this process may use\n",
                 tracks, seconds, cores);

    const auto empty = orvanth::bench::makeSynthSession (engine, 0, 0.0);
    empty->insertNewAudioTrack (engine::TrackInsertPoint::getEndOfTracks (*empty), nullptr, true);
    const auto session = orvanth::bench::makeSynthSession (engine, tracks, seconds + 10.0);

    RunResult emptyResult, oneThread, parallel, sameLoad;
    play (engine, *session, 1, seconds, oneThread, jack);
    print ("session, one render thread:", oneThread);

    // A first look at the parallel load sizes the session of the same load on one thread.
    RunResult firstLook;
    play (engine, *session, 0, 5.0, firstLook, jack);
    const auto sameLoadTracks = juce::jlimit (1, tracks, juce::roundToInt (tracks * firstLook.meanLoad() / std::max (1.0, oneThread.meanLoad())));
    const auto sameLoadSession = orvanth::bench::makeSynthSession (engine, sameLoadTracks, seconds + 10.0);

    for (double done = 0.0; done < seconds; done += sliceSeconds)
    {
        const auto slice = std::min (sliceSeconds, seconds - done);
        play (engine, *empty, 0, slice, emptyResult, jack);
        play (engine, *session, 0, slice, parallel, jack);
        play (engine, *sameLoadSession, 1, slice, sameLoad, jack);
    }

    print ("one empty track:", emptyResult);
    print (("session, up to " + std::to_string (cores) + " render threads:").c_str(), parallel);
    print ((std::to_string (sameLoadTracks) + " tracks, one render thread:").c_str(), sameLoad);

    const bool xrunsMet = parallel.xrunsPerMinute() <= emptyResult.xrunsPerMinute() + 2.0;
    const bool loadMet = parallel.meanLoad() <= 40.0;
    std::printf ("xruns per minute %.1f, goal <= %.1f (empty track + 2): %s   with %.1f render threads taking part (mean; most %d) and a mean callback load of %.1f %%\n",
                 parallel.xrunsPerMinute(), emptyResult.xrunsPerMinute() + 2.0, xrunsMet ? "MET" : "NOT MET",
                 parallel.meanThreads(), parallel.mostWorkers + 1, parallel.meanLoad());
    std::printf ("mean callback load %.1f %% (one thread: %.1f %%), goal <= 40 %%: %s\n", parallel.meanLoad(),
                 oneThread.meanLoad(), loadMet ? "MET" : "NOT MET");
    std::printf ("beside a callback of the same length on one thread (%d tracks, load %.1f %%): xruns per minute %.1f against %.1f\n",
                 sameLoadTracks, sameLoad.meanLoad(), parallel.xrunsPerMinute(), sameLoad.xrunsPerMinute());
    return 0;
}
