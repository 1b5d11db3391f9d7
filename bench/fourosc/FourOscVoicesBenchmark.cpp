// Voices of the "4osc" synth that one core renders in real time at 48 kHz: an offline render
// (the playback graph, as export runs it) of a held chord of N notes, N doubled until the
// render is slower than real time. Measured for the "default" patch (goal: at least 256
// voices per core) and for three heavy settings: the most unison, the fullest modulation
// matrix, and both together with every effect on.
//
// Usage: bench_fourosc_voices [seconds of audio per measurement (default 2)]

#include "bench/playback/SynthSession.h"
#include "engine/EngineHeaders.h"
#include "engine/playback/PlaybackGraph.h"
#include "engine/playback/RenderSnapshotBuilder.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace
{
    // Rate handed to the graph and to every plugin, and the factor that turns seconds into
    // samples. For example, 2 s gives 96000 samples, which are rendered as 188 blocks of 512,
    // because the last block starts at 95744.
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    // realTimeFactor starts a new track with its own 4osc for every 32 notes. So 100 voices make
    // four tracks, holding 32, 32, 32 and 4 notes.
    constexpr int notesPerTrack = 32;        // the patches' polyphony
    constexpr int defaultGoalVoices = 256;
    // Caps the doubling in voicesInRealTime: 1, 2, 4 up to 4096 gives at most 13 measurements per
    // patch.
    constexpr int maxVoicesTried = 4096;

    using Patch = std::function<void (juce::ValueTree&)>;

    // Sets all four oscillators to 8 unison voices with the same level, detune and spread. Shape 3
    // goes on oscillators 1 and 3, and shape 5 on 2 and 4.
    void mostUnison (juce::ValueTree& state)
    {
        for (int i = 1; i <= 4; ++i)
        {
            const juce::String n (i);
            state.setProperty ("waveShape" + n, i % 2 == 0 ? 5 : 3, nullptr);
            state.setProperty ("level" + n, -6.0, nullptr);
            state.setProperty ("voices" + n, 8, nullptr);
            state.setProperty ("detune" + n, 0.2, nullptr);
            state.setProperty ("spread" + n, 80.0, nullptr);
        }
    }

    void fullMatrix (juce::ValueTree& state)
    {
        const char* destinations[] = { "filterFreq", "filterResonance", "filterAmount", "fineTune1", "fineTune2",
                                       "fineTune3", "fineTune4", "level1", "level2", "level3", "level4", "pan1",
                                       "pan2", "pan3", "pan4", "pulseWidth2" };
        const char* sources[] = { "lfo1", "lfo2", "env1", "env2" };
        auto matrix = state.getOrCreateChildWithName ("MODMATRIX", nullptr);

        // The destination cycles with i % 16 and the source steps every 16 items with i / 16, so
        // each of the 4 sources drives each of the 16 destinations exactly once. For example, item
        // 17 is lfo2 on filterResonance.
        for (int i = 0; i < 64; ++i)
            matrix.appendChild (juce::ValueTree ("MODMATRIXITEM", { { "modParam", destinations[i % 16] },
                                                                    { "modItem", sources[i / 16] },
                                                                    { "modDepth", 0.05 } }), nullptr);

        // Only oscillator 2 gets shape 5.
        for (int i = 1; i <= 4; ++i)
            state.setProperty ("waveShape" + juce::String (i), i == 2 ? 5 : 3, nullptr);

        state.setProperty ("filterSlope", 24, nullptr);
        state.setProperty ("lfoRate2", 3.0, nullptr);
    }

    void everything (juce::ValueTree& state)
    {
        // Order matters: mostUnison runs second and rewrites every waveShape, so the shapes end as
        // mostUnison sets them, not as fullMatrix does.
        fullMatrix (state);
        mostUnison (state);
        state.setProperty ("filterType", 3, nullptr);

        for (auto on : { "distortionOn", "chorusOn", "delayOn", "reverbOn" })
            state.setProperty (on, 1, nullptr);

        state.setProperty ("reverbMix", 0.3, nullptr);
        state.setProperty ("delayMix", 0.3, nullptr);
        state.setProperty ("chorusMix", 0.5, nullptr);
    }

    // Real-time factor (audio seconds per second of rendering) for a chord of `voices` notes.
    double realTimeFactor (engine::Engine& engine, const Patch& patch, int voices, double seconds)
    {
        // Every measurement builds a fresh edit, so nothing carries over from one voice count to
        // the next.
        auto edit = engine::loadEditFromState (engine, engine::createEmptyEdit (engine));
        const auto endTime = engine::TimePosition::fromSeconds (seconds + 1.0);

        for (int first = 0; first < voices; first += notesPerTrack)
        {
            auto track = edit->insertNewAudioTrack (engine::TrackInsertPoint::getEndOfTracks (*edit), nullptr, true);
            // Each track gets its own synth with the patch applied before it is inserted.
            auto synth = edit->getPluginCache().createNewPlugin ("4osc", {});
            patch (synth->state);
            track->pluginList.insertPlugin (synth, 0);
            auto clip = track->insertMIDIClip ("chord", engine::TimeRange (engine::TimePosition(), endTime));

            // The pitch steps by 7 semitones and wraps within 36 to 95. Because 7 and 60 share no
            // factor, the 32 notes of one track always differ. For example, i = 9 gives 36 + 63 %
            // 60 = 39.
            for (int i = first; i < std::min (voices, first + notesPerTrack); ++i)
                clip->getSequence().addNote (36 + (i * 7) % 60, engine::BeatPosition(), engine::BeatDuration::fromBeats (seconds * 4.0),
                                             100, 0, nullptr);
        }

        // The edit holds only MIDI clips, so the audio file loader just returns an empty source.
        auto snapshot = engine::buildRenderSnapshot (*edit, [] (const engine::Clip&, const juce::File&)
                                                     { return std::shared_ptr<engine::AudioFileSource>(); });

        // Plugins are prepared before the clock starts, so setup is not timed.
        for (auto& track : snapshot->tracks)
            for (auto& plugin : track.plugins)
                plugin->initialise ({ {}, sampleRate, blockSize });

        engine::PlaybackGraph graph;
        graph.prepare (sampleRate, blockSize);
        juce::AudioBuffer<float> out (2, blockSize);
        const auto totalSamples = (juce::int64) (seconds * sampleRate);
        const auto start = std::chrono::steady_clock::now();

        for (juce::int64 position = 0; position < totalSamples; position += blockSize)
        {
            engine::PlaybackGraph::Block block;
            block.startSample = position;
            block.numSamples = blockSize;
            block.isOffline = true;
            // Offline blocks render the way an export does, not paced to a device.
            graph.render (*snapshot, block, out, 0);
        }

        const auto elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        // The result is audio seconds per wall second: 2 s rendered in 0.5 s gives 4x. The floor
        // avoids division by zero. With seconds at 0, no block renders and the factor is 0.
        return seconds / std::max (elapsed, 1.0e-9);
    }

    // The largest power of two of voices that still renders in real time (0 if not even one).
    int voicesInRealTime (engine::Engine& engine, const char* name, const Patch& patch, double seconds)
    {
        int best = 0;

        for (int voices = 1; voices <= maxVoicesTried; voices *= 2)
        {
            const auto factor = realTimeFactor (engine, patch, voices, seconds);
            std::printf ("  %-10s %5d voices: %7.2fx real time\n", name, voices, factor);
            std::fflush (stdout);

            // The search stops at the first count that is slower than real time. If 512 voices run
            // at 1.3x and 1024 at 0.7x, the result is 512, even if the real limit lies in between.
            if (factor < 1.0)
                break;

            best = voices;
        }

        return best;
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    // atof yields 0 for text that is not a number, which makes every factor 0 and every result 0.
    const double seconds = argc > 1 ? std::atof (argv[1]) : 2.0;
    engine::Engine engine ("OrvanthFourOscBenchmark");

    std::printf ("4osc voices rendered in real time by one core (48 kHz, blocks of %d, %.1f s per measurement)\n",
                 blockSize, seconds);

    const auto defaultVoices = voicesInRealTime (engine, "default", orvanth::bench::applyDefaultSynthPatch, seconds);
    const auto unisonVoices = voicesInRealTime (engine, "unison", mostUnison, seconds);
    const auto matrixVoices = voicesInRealTime (engine, "matrix", fullMatrix, seconds);
    const auto everythingVoices = voicesInRealTime (engine, "everything", everything, seconds);

    std::printf ("default patch:                         %d voices\n", defaultVoices);
    std::printf ("4 oscillators x 8 unison:              %d voices\n", unisonVoices);
    std::printf ("64 modulation items, 24 dB:            %d voices\n", matrixVoices);
    std::printf ("unison + matrix + all effects:         %d voices\n", everythingVoices);
    // The goal is checked only for the default patch. The heavy settings are reported without a
    // target.
    std::printf ("goal: at least %d voices of the default patch per core: %s\n", defaultGoalVoices,
                 defaultVoices >= defaultGoalVoices ? "MET" : "NOT MET");
    return 0;
}
