// What a larger JACK period costs the render when it comes after the device opened: a 16-track
// synth session (4osc holding eight notes, reverb) plays on one render thread through a private
// JACK server (dummy driver, 48 kHz) on a device opened at 64 frames whose period then grows to
// 2048, and on a device opened at 2048. Reported: CPU time of the process's threads other than
// this one (the JACK thread that renders, and JACK's and JUCE's own) per second of audio on the
// server's clock, for both, and their ratio. Goal: at most 1.3.
//
// The two take turns, a few rounds each, so that both meet the same moments of the machine.
//
// Usage: bench_period_growth [seconds per turn (default 10)] [rounds (default 3)] [tracks (default 16)]

#include "bench/playback/SynthSession.h"
#include "bench/support/BenchJackServer.h"
#include "engine/devices/DeviceManager.h"
#include "engine/playback/EditPlaybackContext.h"
#include "tests/playback/JackClock.h"
#include "tests/playback/MessageLoopPump.h"
#include "tests/support/TemporaryFolder.h"

#include <juce_events/juce_events.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace orvanth::test;

namespace
{
    constexpr int openingPeriod = 64;
    constexpr int grownPeriod = 2048;

    double cpuSeconds (clockid_t clock)
    {
        timespec t {};
        clock_gettime (clock, &t);
        return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
    }

    struct Turns
    {
        double cpu = 0.0, audio = 0.0;
        double perAudioSecond() const   { return audio > 0.0 ? cpu / audio : 0.0; }
    };

    int currentPeriod (engine::DeviceManager& devices)
    {
        auto* device = devices.deviceManager.getCurrentAudioDevice();
        return device != nullptr ? device->getCurrentBufferSizeSamples() : 0;
    }

    // Closes the device and opens it again at the server's current period.
    bool reopen (engine::DeviceManager& devices)
    {
        devices.deviceManager.closeAudioDevice();
        devices.deviceManager.restartLastAudioDevice();
        return devices.deviceManager.getCurrentAudioDevice() != nullptr;
    }

    // Plays on (the message loop running, as in the server) for `seconds` of audio and adds the
    // CPU time the other threads took meanwhile. The play starts again from the top first, so
    // both cases render the same chords (a render prepared afresh would have ended them).
    void measure (engine::Edit& edit, const JackClock& clock, double seconds, Turns& turns)
    {
        edit.getTransport().setPosition (engine::TimePosition());

        // Past what the change or the start brings.
        const auto settled = clock.nowSeconds() + 1.0;
        pumpMessagesUntil ([&] { return clock.nowSeconds() >= settled; });

        const auto audioStart = clock.nowSeconds();
        const auto processStart = cpuSeconds (CLOCK_PROCESS_CPUTIME_ID);
        const auto ownStart = cpuSeconds (CLOCK_THREAD_CPUTIME_ID);
        const auto end = audioStart + seconds;
        pumpMessagesUntil ([&] { return clock.nowSeconds() >= end; }, std::chrono::seconds ((int) (seconds * 10.0) + 30));

        const auto own = cpuSeconds (CLOCK_THREAD_CPUTIME_ID) - ownStart;
        turns.cpu += cpuSeconds (CLOCK_PROCESS_CPUTIME_ID) - processStart - own;
        turns.audio += clock.nowSeconds() - audioStart;
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    const double seconds = argc > 1 ? std::atof (argv[1]) : 10.0;
    const int rounds = argc > 2 ? std::atoi (argv[2]) : 3;
    const int tracks = argc > 3 ? std::atoi (argv[3]) : 16;

    auto options = orvanth::bench::benchJackOptions();
    options.period = openingPeriod;
    JackDummyServer jack (options);

    if (! orvanth::bench::startForThisProcess (jack))
        return 1;

    TemporaryFolder folder ("orvanth-bench-period");
    ::setenv ("HOME", folder.path().c_str(), 1);   // the engine's settings stay out of the real home

    engine::Engine engine ("OrvanthBenchmarks");
    engine.setRenderThreadCount (1);
    auto& devices = engine.getDeviceManager();
    devices.initialise (0, 2);

    if (devices.deviceManager.getCurrentAudioDevice() == nullptr)
    {
        std::fprintf (stderr, "no audio device opened\n");
        return 1;
    }

    JackClock clock;

    if (! clock.isOpen())
    {
        std::fprintf (stderr, "no JACK clock\n");
        return 1;
    }

    const auto session = orvanth::bench::makeSynthSession (engine, tracks, 2.0 * rounds * (seconds + 3.0) + 60.0);
    devices.getOrCreatePlaybackContext (*session);
    session->getTransport().play (false);

    Turns grown, opened;

    for (int round = 0; round < rounds; ++round)
    {
        // Opened at 64, then the server goes to 2048 under it.
        if (! jack.changePeriod (openingPeriod) || ! reopen (devices) || currentPeriod (devices) != openingPeriod)
        {
            std::fprintf (stderr, "could not open at %d: %s\n", openingPeriod, jack.getLastError().c_str());
            return 1;
        }

        pumpMessagesUntil ([&] { return false; }, std::chrono::milliseconds (500));

        if (! jack.changePeriod (grownPeriod))
        {
            std::fprintf (stderr, "could not change the period: %s\n", jack.getLastError().c_str());
            return 1;
        }

        measure (*session, clock, seconds, grown);

        // Opened at 2048.
        if (! reopen (devices) || currentPeriod (devices) != grownPeriod)
        {
            std::fprintf (stderr, "could not open at %d\n", grownPeriod);
            return 1;
        }

        measure (*session, clock, seconds, opened);
    }

    session->getTransport().stop (false, false, true);

    const auto ratio = opened.perAudioSecond() > 0.0 ? grown.perAudioSecond() / opened.perAudioSecond() : 0.0;
    std::printf ("%d synth tracks (4osc, 8 held notes, reverb), one render thread, 48 kHz, %d x %.0f s of audio each\n",
                 tracks, rounds, seconds);
    std::printf ("opened at %d, grown to %d: %.1f ms CPU per second of audio\n", openingPeriod, grownPeriod, 1000.0 * grown.perAudioSecond());
    std::printf ("opened at %d:            %.1f ms CPU per second of audio\n", grownPeriod, 1000.0 * opened.perAudioSecond());
    std::printf ("ratio %.2f (goal at most 1.3) %s\n", ratio, ratio > 0.0 && ratio <= 1.3 ? "MET" : "NOT MET");
    return 0;
}
