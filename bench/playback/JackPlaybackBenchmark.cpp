// Plays 64 tracks of WAV clips for 30 s through a private JACK server (dummy driver, 48 kHz,
// 256-frame periods) and reports the xruns (goal 0) and the share of the buffer period that the
// audio callback takes (mean and worst of samples taken every 100 ms).
//
// Usage: bench_playback_jack [tracks (default 64)] [seconds (default 30)]

#include "engine/EngineHeaders.h"
#include "engine/devices/DeviceManager.h"
#include "engine/playback/EditPlaybackContext.h"
#include "bench/support/BenchJackServer.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestWav.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace orvanth::test;

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    // atoi and atof give 0 for text that is not a number. With 0 tracks, an empty edit plays.
    const int numTracks = argc > 1 ? std::atoi (argv[1]) : 64;
    const double playSeconds = argc > 2 ? std::atof (argv[2]) : 30.0;
    constexpr int numDistinctFiles = 8;

    JackDummyServer jack (orvanth::bench::benchJackOptions());

    // The server must be running before the engine opens its device below.
    if (! orvanth::bench::startForThisProcess (jack))
        return 1;

    TemporaryFolder folder ("orvanth-bench-jack");
    ::setenv ("HOME", folder.path().c_str(), 1);   // the engine's settings stay out of the real home

    std::vector<std::filesystem::path> files;

    // Tracks reuse the 8 files in turn with i % 8, so track 9 plays source1.wav. The tones run
    // from 100 to 450 Hz.
    for (int i = 0; i < numDistinctFiles; ++i)
    {
        files.push_back (folder / ("source" + std::to_string (i) + ".wav"));

        // 44.1 kHz sources on a 48 kHz device: every track is rate-converted.
        if (! writeSineWav (files.back(), 100.0 + 50.0 * i, -30.0, playSeconds + 5.0, 44100.0, 2, 16))
            return 1;
    }

    engine::Engine engine ("OrvanthBenchmarks");
    auto& devices = engine.getDeviceManager();
    devices.initialise (0, 2);

    if (devices.deviceManager.getCurrentAudioDevice() == nullptr)
    {
        std::fprintf (stderr, "no audio device opened\n");
        return 1;
    }

    auto edit = engine::loadEditFromState (engine, engine::createEmptyEdit (engine));

    for (int i = 0; i < numTracks; ++i)
    {
        auto track = edit->insertNewAudioTrack (engine::TrackInsertPoint::getEndOfTracks (*edit), nullptr, true);
        // Clips and files last 5 s longer than the play, so the audio does not run out before the
        // measuring loop ends.
        engine::ClipPosition position { { engine::TimePosition(), engine::TimeDuration::fromSeconds (playSeconds + 5.0) }, {} };
        track->insertWaveClip ("clip", juce::File (files[(size_t) i % files.size()].string()), position, false);
    }

    // A negative count from the device reads as 0.
    auto deviceXRuns = [&] { return std::max (0, devices.deviceManager.getCurrentAudioDevice()->getXRunCount()); };

    edit->getTransport().play (false);
    // The baselines are taken after play starts, so the differences below count only the playing.
    const auto xrunsAtStart = devices.deviceManager.getXRunCount();
    const auto deviceXRunsAtStart = deviceXRuns();

    double sumLoad = 0.0, worstLoad = 0.0;
    int samples = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (playSeconds);

    while (std::chrono::steady_clock::now() < end)
    {
        // Load is sampled every 100 ms, so the default 30 s gives about 300 samples.
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        const auto load = devices.deviceManager.getCpuUsage();
        sumLoad += load;
        worstLoad = std::max (worstLoad, load);
        ++samples;
    }

    // The device manager's count is JACK's xruns plus callbacks it measured as longer than the
    // period. The second line of output prints the difference as those callbacks.
    const auto xruns = devices.deviceManager.getXRunCount() - xrunsAtStart;
    const auto jackXRuns = deviceXRuns() - deviceXRunsAtStart;
    // The position is read before stopping, to show how much audio actually played.
    const auto played = edit->getTransport().getPosition().inSeconds();
    edit->getTransport().stop (false, false, true);
    edit.reset();

    std::printf ("%d tracks for %.0f s at 48 kHz, 256-frame buffers (played %.2f s of audio)\n", numTracks, playSeconds, played);
    std::printf ("xruns: %d (goal 0) %s: %d reported by JACK, %d callbacks longer than the period\n",
                 xruns, xruns == 0 ? "MET" : "NOT MET", jackXRuns, xruns - jackXRuns);
    std::printf ("callback share of the buffer period: mean %.1f %%, worst %.1f %%\n",
                 100.0 * sumLoad / std::max (1, samples), 100.0 * worstLoad);
    return 0;
}
