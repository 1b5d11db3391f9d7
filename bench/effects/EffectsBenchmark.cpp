// Renders a 60-second 44.1 kHz stereo 16-bit WAV through one engine effect at a time, the way an
// export does (file in, track, effect, fader, file out), and runs sox with its own effect of the
// same kind on the same file in the same run. Prints both times and their ratio for each effect
// (goal: at most 1.0, MET / NOT MET). An effect type the engine does not offer is reported as
// skipped.
//
// Usage: bench_effects [seconds (default 60)] [effect type ...]

#include "engine/EngineHeaders.h"
#include "engine/render/Renderer.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestWav.h"

#include <juce_events/juce_events.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace orvanth::test;

namespace
{
    constexpr double sampleRate = 44100.0;
    constexpr double goalRatio = 1.0;
    constexpr int runs = 5;

    // One effect: the engine type with the settings it is given, and sox's nearest effect.
    struct EffectCase
    {
        const char* engineType;
        std::vector<std::pair<const char*, juce::var>> settings;
        const char* soxEffect;
    };

    const std::vector<EffectCase> effectCases {
        { "reverb", { { "roomSize", 0.75 }, { "damp", 0.4 }, { "wet", 0.4 }, { "dry", 0.6 }, { "width", 1.0 } },
          "reverb 50 40 75" },
        { "delay", { { "length", 375 }, { "feedback", -4.0 }, { "mix", 0.35 } },
          "echos 0.8 0.9 375 0.6 750 0.4" },
        { "compressor", { { "threshold", 0.251 }, { "ratio", 0.25 }, { "attack", 10.0 }, { "release", 100.0 } },
          "compand 0.01,0.1 -90,-90,-12,-12,0,-9" },
        { "chorus", { { "speedHz", 0.25 }, { "depthMs", 2.0 }, { "mixProportion", 0.4 }, { "width", 0.5 } },
          "chorus 0.7 0.9 55 0.4 0.25 2 -t" },
        { "phaser", { { "rate", 0.5 }, { "depth", 0.5 }, { "feedback", 0.4 } },
          "phaser 0.8 0.74 3 0.4 0.5 -t" },
        { "4bandEq", { { "loFreq", 100.0 }, { "loGain", 3.0 }, { "loQ", 1.0 },
                       { "midFreq1", 1000.0 }, { "midGain1", -3.0 }, { "midQ1", 1.0 },
                       { "midFreq2", 3000.0 }, { "midGain2", 2.0 }, { "midQ2", 1.0 },
                       { "hiFreq", 8000.0 }, { "hiGain", 4.0 }, { "hiQ", 1.0 } },
          "bass 3 100 1q equalizer 1000 1q -3 equalizer 3000 1q 2 treble 4 8000 1q" },
    };

    // Processor time (user and system) rather than the clock: on a machine busy with other work
    // the clock counts the waits, which hit the two sides unevenly. The render runs in this
    // process; sox in a child, counted once it has been waited for.
    double cpuSeconds (int who)
    {
        rusage usage {};
        getrusage (who, &usage);
        const auto seconds = [] (const timeval& t) { return (double) t.tv_sec + (double) t.tv_usec * 1.0e-6; };
        return seconds (usage.ru_utime) + seconds (usage.ru_stime);
    }

    struct Timing
    {
        double cpu = 1.0e30, wall = 1.0e30;
    };

    // Best of several runs, so that one unlucky moment does not decide.
    template <typename Run>
    bool timeRun (Timing& best, int who, Run&& run)
    {
        const auto cpuBefore = cpuSeconds (who);
        const auto start = std::chrono::steady_clock::now();

        if (! run())
            return false;

        best.wall = std::min (best.wall, std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
        best.cpu = std::min (best.cpu, cpuSeconds (who) - cpuBefore);
        return true;
    }

    bool renderEdit (engine::Edit& edit, const std::filesystem::path& destination)
    {
        engine::Renderer::Parameters params (edit);
        params.destFile = juce::File (destination.string());
        params.sampleRateForAudio = sampleRate;
        params.bitDepth = 16;
        params.blockSizeForAudio = 512;

        auto task = engine::render_utils::createRenderTask (params, "Effects benchmark", nullptr, nullptr);

        if (task == nullptr)
            return false;

        while (task->runJob() == juce::ThreadPoolJob::jobNeedsRunningAgain)
        {
        }

        if (task->errorMessage.isNotEmpty())
            std::fprintf (stderr, "render failed: %s\n", task->errorMessage.toRawUTF8());

        return task->errorMessage.isEmpty();
    }

    // An edit with one track playing the whole input file from 0 s; null (and said) on failure.
    std::unique_ptr<engine::Edit> makeEditPlaying (engine::Engine& engine, const std::filesystem::path& input, double seconds)
    {
        auto edit = engine::loadEditFromState (engine, engine::createEmptyEdit (engine));
        auto track = edit->insertNewAudioTrack (engine::TrackInsertPoint::getEndOfTracks (*edit), nullptr, true);
        engine::ClipPosition position { { engine::TimePosition(), engine::TimeDuration::fromSeconds (seconds) }, {} };

        if (track->insertWaveClip ("clip", juce::File (input.string()), position, false) == nullptr)
        {
            std::fprintf (stderr, "could not place %s\n", input.c_str());
            return {};
        }

        return edit;
    }

    std::string soxCommandFor (const TemporaryFolder& folder, const std::string& soxEffect)
    {
        return "sox -V1 '" + (folder / "input.wav").string() + "' -b 16 '" + (folder / "sox.wav").string() + "' " + soxEffect;
    }

    // The render and sox, best of several runs each, in turns so that both sides meet the same
    // moments of the machine.
    bool timeBoth (engine::Edit& edit, const TemporaryFolder& folder, const std::string& soxCommand, Timing& render, Timing& sox)
    {
        for (int run = 0; run < runs; ++run)
        {
            if (! timeRun (render, RUSAGE_SELF, [&] { return renderEdit (edit, folder / "render.wav"); })
                 || ! timeRun (sox, RUSAGE_CHILDREN, [&] { return std::system (soxCommand.c_str()) == 0; }))
                return false;
        }

        return true;
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    const double seconds = argc > 1 ? std::atof (argv[1]) : 60.0;
    juce::StringArray chosen;

    for (int i = 2; i < argc; ++i)
        chosen.add (argv[i]);

    TemporaryFolder folder ("orvanth-bench-effects");
    const auto input = folder / "input.wav";

    // A chord of three tones, so every effect has something to work on.
    auto signal = makeSine (220.0, -12.0, seconds, sampleRate, 2, 16);
    const auto fifth = makeSine (330.0, -12.0, seconds, sampleRate, 2, 16);
    const auto high = makeSine (1760.0, -18.0, seconds, sampleRate, 2, 16);

    for (int channel = 0; channel < signal.numChannels(); ++channel)
    {
        signal.samples.addFrom (channel, 0, fifth.samples, channel, 0, signal.numFrames());
        signal.samples.addFrom (channel, 0, high.samples, channel, 0, signal.numFrames());
    }

    if (! writeWav (input, signal))
    {
        std::fprintf (stderr, "could not write %s\n", input.c_str());
        return 1;
    }

    engine::Engine engine ("OrvanthBenchmarks");
    bool allMet = true;

    std::printf ("%.0f s of 44.1 kHz stereo through each effect, export path vs sox: processor time, best of %d\n",
                 seconds, runs);

    // What every row shares: reading the file, the graph and writing the file, against sox
    // copying the file. For reference, no goal.
    if (chosen.isEmpty() || chosen.contains ("none"))
    {
        auto edit = makeEditPlaying (engine, input, seconds);
        Timing render, sox;

        if (edit == nullptr || ! timeBoth (*edit, folder, soxCommandFor (folder, ""), render, sox))
        {
            std::fprintf (stderr, "no effect: a run failed\n");
            return 1;
        }

        std::printf ("%-10s render %.3f s (clock %.3f s), sox copy    %.3f s (clock %.3f s): the export path alone\n",
                     "none", render.cpu, render.wall, sox.cpu, sox.wall);
    }

    for (const auto& effectCase : effectCases)
    {
        if (! chosen.isEmpty() && ! chosen.contains (effectCase.engineType))
            continue;

        if (! engine.getPluginManager().isTypeRegistered (effectCase.engineType))
        {
            std::printf ("%-10s skipped: the engine has no such effect type\n", effectCase.engineType);
            continue;
        }

        auto edit = makeEditPlaying (engine, input, seconds);

        if (edit == nullptr)
            return 1;

        auto effect = edit->getPluginCache().createNewPlugin (effectCase.engineType, juce::PluginDescription());

        for (const auto& [property, value] : effectCase.settings)
            effect->state.setProperty (property, value, nullptr);

        engine::getAudioTracks (*edit).getFirst()->pluginList.insertPlugin (effect, -1, nullptr);

        Timing render, sox;

        if (! timeBoth (*edit, folder, soxCommandFor (folder, effectCase.soxEffect), render, sox))
        {
            std::fprintf (stderr, "%s: a run failed\n", effectCase.engineType);
            return 1;
        }

        const auto ratio = render.cpu / sox.cpu;
        const bool met = ratio <= goalRatio;
        allMet = allMet && met;
        std::printf ("%-10s render %.3f s (clock %.3f s), sox %-7s %.3f s (clock %.3f s), ratio %.2f (goal <= %.1f) %s\n",
                     effectCase.engineType, render.cpu, render.wall,
                     juce::String (effectCase.soxEffect).upToFirstOccurrenceOf (" ", false, false).toRawUTF8(),
                     sox.cpu, sox.wall, ratio, goalRatio, met ? "MET" : "NOT MET");
    }

    std::printf ("all effects: %s\n", allMet ? "MET" : "NOT MET");
    return 0;
}
