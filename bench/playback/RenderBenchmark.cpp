// Renders 16 tracks, each one three-minute WAV clip at 44.1 kHz, to a 16-bit WAV the way an
// export does, and mixes the same 16 files with `sox -m` in the same run. Prints both times and
// their ratio (goal: at most 1.5).
//
// Usage: bench_render [seconds per track (default 180)] [tracks (default 16)]

#include "engine/EngineHeaders.h"
#include "engine/render/Renderer.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestWav.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace orvanth::test;

namespace
{
    // Sources and render share this rate, so the render does no rate conversion.
    constexpr double sampleRate = 44100.0;

    double secondsSince (std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    // Best of a few runs, so that one unlucky moment on a busy machine does not decide.
    template <typename Run>
    double bestOf (int runs, Run&& run)
    {
        // The first run's time always replaces this start value.
        double best = 1.0e30;

        for (int i = 0; i < runs; ++i)
        {
            const auto start = std::chrono::steady_clock::now();

            // Any failed run makes the whole result -1, which the caller treats as failure.
            if (! run())
                return -1.0;

            // Only the fastest run counts: runs of 2.1 s, 1.8 s and 1.9 s give 1.8 s.
            best = std::min (best, secondsSince (start));
        }

        return best;
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    const double trackSeconds = argc > 1 ? std::atof (argv[1]) : 180.0;
    const int numTracks = argc > 2 ? std::atoi (argv[2]) : 16;
    constexpr int runs = 3;

    TemporaryFolder folder ("orvanth-bench-render");
    std::vector<std::filesystem::path> files;

    std::printf ("Writing %d WAV files of %.0f s...\n", numTracks, trackSeconds);

    for (int i = 0; i < numTracks; ++i)
    {
        files.push_back (folder / ("track" + std::to_string (i) + ".wav"));

        // Each track gets a distinct tone, from 110 Hz for track 0 to 1760 Hz for track 15 with
        // the default count.
        if (! writeSineWav (files.back(), 110.0 * (i + 1), -24.0, trackSeconds, sampleRate, 2, 16))
        {
            std::fprintf (stderr, "could not write %s\n", files.back().c_str());
            return 1;
        }
    }

    engine::Engine engine ("OrvanthBenchmarks");
    auto edit = engine::loadEditFromState (engine, engine::createEmptyEdit (engine));

    for (auto& file : files)
    {
        auto track = edit->insertNewAudioTrack (engine::TrackInsertPoint::getEndOfTracks (*edit), nullptr, true);
        engine::ClipPosition position { { engine::TimePosition(), engine::TimeDuration::fromSeconds (trackSeconds) }, {} };

        // A clip that cannot be placed ends the run, so the render never times a shorter edit.
        if (track->insertWaveClip ("clip", juce::File (file.string()), position, false) == nullptr)
        {
            std::fprintf (stderr, "could not place %s\n", file.c_str());
            return 1;
        }
    }

    const auto renderFile = folder / "render.wav";
    // Each run builds a new render task and overwrites the same file.
    const auto renderSeconds = bestOf (runs, [&]
    {
        engine::Renderer::Parameters params (*edit);
        params.destFile = juce::File (renderFile.string());
        params.sampleRateForAudio = sampleRate;
        params.bitDepth = 16;
        params.blockSizeForAudio = 512;

        auto task = engine::render_utils::createRenderTask (params, "Benchmark", nullptr, nullptr);

        if (task == nullptr)
            return false;

        // The job runs on this thread until it stops asking to run again, so the whole render
        // falls inside the timing.
        while (task->runJob() == juce::ThreadPoolJob::jobNeedsRunningAgain)
        {
        }

        if (task->errorMessage.isNotEmpty())
            std::fprintf (stderr, "render failed: %s\n", task->errorMessage.toRawUTF8());

        // A run succeeds only when the task left no error message.
        return task->errorMessage.isEmpty();
    });

    // Paths go in single quotes so that the shell keeps spaces in them.
    std::string soxCommand = "sox -m";

    for (auto& file : files)
        soxCommand += " '" + file.string() + "'";

    // 16-bit output, matching the render's bit depth.
    soxCommand += " -b 16 '" + (folder / "sox.wav").string() + "'";

    // A nonzero exit status, including the one returned when sox cannot be run, fails the run.
    const auto soxSeconds = bestOf (runs, [&] { return std::system (soxCommand.c_str()) == 0; });

    if (renderSeconds < 0.0 || soxSeconds < 0.0)
    {
        std::fprintf (stderr, "a run failed (render %.3f, sox %.3f)\n", renderSeconds, soxSeconds);
        return 1;
    }

    // For example, a render of 3.0 s against sox at 2.5 s gives 1.2, which meets the goal.
    const auto ratio = renderSeconds / soxSeconds;
    std::printf ("render of %d tracks x %.0f s at 44.1 kHz: %.3f s (best of %d)\n", numTracks, trackSeconds, renderSeconds, runs);
    std::printf ("sox -m of the same files:                 %.3f s (best of %d)\n", soxSeconds, runs);
    std::printf ("ratio render / sox: %.2f (goal <= 1.5) %s\n", ratio, ratio <= 1.5 ? "MET" : "NOT MET");
    return 0;
}
