// Sampler voices per core in real time: a 10-second stereo sample played on 256 notes at once,
// transposed across the keyboard (two octaves down to two octaves up), rendered block by block at
// 48 kHz on one thread. Voices per core = voices * audio seconds / CPU seconds of that thread.
// Goal: at least 256.
//
// Usage: bench_sampler_voices [voices (default 256)] [audio seconds per run (default 2)]

#include "engine/EngineHeaders.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestWav.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

using namespace orvanth::test;

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr double sampleSeconds = 10.0;
    constexpr int lowestNote = 36, highestNote = 84, rootNote = 60;
    constexpr int midiChannels = 16;
    constexpr double goalVoicesPerCore = 256.0;
    constexpr int runs = 3;

    double threadCpuSeconds()
    {
        timespec now {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9;
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    const int numVoices = juce::jlimit (1, engine::SamplerPlugin::maxVoices, argc > 1 ? std::atoi (argv[1]) : 256);
    const double audioSeconds = argc > 2 ? std::atof (argv[2]) : 2.0;

    // Notes up to two octaves above the root play the sample four times as fast: a run must end
    // before the highest note's sample does, or voices would fall silent and flatter the result.
    if (audioSeconds <= 0.0 || audioSeconds >= sampleSeconds / 4.0)
    {
        std::fprintf (stderr, "audio seconds must lie between 0 and %.1f\n", sampleSeconds / 4.0);
        return 2;
    }

    TemporaryFolder folder ("orvanth-bench-sampler");
    const auto samplePath = folder / "ten-seconds.wav";
    auto audio = makeSine (220.0, -12.0, sampleSeconds, sampleRate, 2, 16);

    if (! writeWav (samplePath, audio))
    {
        std::fprintf (stderr, "could not write %s\n", samplePath.c_str());
        return 1;
    }

    engine::Engine engine ("OrvanthBenchmarks");
    auto edit = engine::loadEditFromState (engine, engine::createEmptyEdit (engine));
    auto plugin = edit->getPluginCache().createNewPlugin (engine::SamplerPlugin::xmlTypeName, {});
    auto* sampler = dynamic_cast<engine::SamplerPlugin*> (plugin.get());

    if (sampler == nullptr)
        return 1;

    const auto error = sampler->addSound (juce::String (samplePath.string()), "ten", 0.0, 0.0, 0.0f,
                                          rootNote, lowestNote, highestNote);

    if (error.isNotEmpty())
    {
        std::fprintf (stderr, "could not load the sample: %s\n", error.toRawUTF8());
        return 1;
    }

    engine::PluginInitialisationInfo info;
    info.sampleRate = sampleRate;
    info.blockSizeSamples = blockSize;
    sampler->initialise (info);

    juce::AudioBuffer<float> buffer (2, blockSize);
    engine::MidiMessageArray midi;
    midi.reserve (numVoices);

    const auto numBlocks = (int) (audioSeconds * sampleRate / blockSize);
    const auto renderedSeconds = numBlocks * blockSize / sampleRate;
    double bestCpuSeconds = 1.0e30;
    int fewestVoices = numVoices;

    for (int run = 0; run < runs; ++run)
    {
        sampler->reset();
        const auto start = threadCpuSeconds();

        for (int block = 0; block < numBlocks; ++block)
        {
            midi.clear();
            const auto blockStart = block * blockSize / sampleRate;

            if (block == 0)
                for (int i = 0; i < numVoices; ++i)
                    midi.addMidiMessage (juce::MidiMessage::noteOn (1 + i % midiChannels,
                                                                    lowestNote + i % (highestNote - lowestNote + 1),
                                                                    (juce::uint8) 100), 0.0);

            buffer.clear();
            engine::PluginRenderContext context;
            context.destBuffer = &buffer;
            context.bufferNumSamples = blockSize;
            context.bufferForMidiMessages = &midi;
            context.editTime = engine::TimeRange (engine::TimePosition::fromSeconds (blockStart),
                                                  engine::TimeDuration::fromSeconds (blockSize / sampleRate));
            context.isPlaying = true;
            context.isRendering = true;
            sampler->applyToBuffer (context);

            // Every voice must sound to the end, or the run measured fewer than it claims.
            fewestVoices = std::min (fewestVoices, sampler->getNumActiveVoices());
        }

        bestCpuSeconds = std::min (bestCpuSeconds, threadCpuSeconds() - start);
    }

    sampler->deinitialise();

    const auto voicesPerCore = numVoices * renderedSeconds / bestCpuSeconds;
    std::printf ("%d voices of a 10 s stereo sample, notes %d..%d (root %d), %.2f s at 48 kHz: %.3f s of CPU (best of %d)\n",
                 numVoices, lowestNote, highestNote, rootNote, renderedSeconds, bestCpuSeconds, runs);

    if (fewestVoices < numVoices)
        std::printf ("warning: only %d voices were sounding at one point\n", fewestVoices);

    std::printf ("voices per core in real time: %.0f (goal >= %.0f) %s\n", voicesPerCore, goalVoicesPerCore,
                 voicesPerCore >= goalVoicesPerCore ? "MET" : "NOT MET");
    return 0;
}
