// Exports a 1,000-note arrangement played by the SoundFont player the way "/daw/export" does
// (the player is added, which reads its SoundFont, then the edit is rendered to a 16-bit WAV),
// and renders the same notes from a MIDI file with `fluidsynth -F`, same SoundFont and rate, in
// the same run. Prints both times and their ratio (goal: at most 1.1).
//
// Usage: bench_soundfont_render [sample rate (default 44100)] [SoundFont (default TimGM6mb)]

#include "bench/soundfont/ChordWalk.h"
#include "engine/EngineHeaders.h"
#include "engine/render/Renderer.h"
#include "plugins/framework/PluginManager.h"
#include "plugins/instruments/FluidSynthTEPlugin.h"
#include "tests/support/TemporaryFolder.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

using namespace orvanth::test;

namespace
{
    // The tempo written into the MIDI file and used to turn beats into seconds for the printed
    // audio length; at 120 bpm one beat is 0.5 s.
    constexpr double bpm = 120.0;
    // Ticks per quarter note in the MIDI file, so a note starting at beat 2.5 is placed at tick
    // 2400.
    constexpr int ticksPerBeat = 960;
    // Each side is timed this many times and only the fastest run is kept, so one slow moment of
    // the machine does not decide the ratio.
    constexpr int runs = 3;
    constexpr double goal = 1.1;

    using Note = orvanth::bench::ChordWalkNote;

    bool writeMidiFile (const std::vector<Note>& notes, const juce::File& file)
    {
        juce::MidiMessageSequence sequence;
        // The tempo meta event takes microseconds per quarter note: 60,000,000 / 120 = 500,000.
        sequence.addEvent (juce::MidiMessage::tempoMetaEvent ((int) (60000000.0 / bpm)), 0.0);

        for (const auto& note : notes)
        {
            // Timestamps are in ticks, matching the ticks-per-quarter-note time format set on the
            // file below.
            sequence.addEvent (juce::MidiMessage::noteOn (1, note.number, (juce::uint8) note.velocity), note.startBeat * ticksPerBeat);
            sequence.addEvent (juce::MidiMessage::noteOff (1, note.number), (note.startBeat + note.lengthBeats) * ticksPerBeat);
        }

        // Links each note-on to its note-off before the sequence is copied into the file.
        sequence.updateMatchedPairs();
        juce::MidiFile midiFile;
        midiFile.setTicksPerQuarterNote (ticksPerBeat);
        midiFile.addTrack (sequence);

        // An existing file is removed first, because a FileOutputStream opened on an existing file
        // writes after its end instead of replacing it.
        file.deleteFile();
        juce::FileOutputStream stream (file);
        return stream.openedOk() && midiFile.writeTo (stream);
    }

    double secondsSince (std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    template <typename Run>
    double bestOf (Run&& run)
    {
        // A start above any real time, so the first successful run always sets the best.
        double best = 1.0e30;

        for (int i = 0; i < runs; ++i)
        {
            const auto start = std::chrono::steady_clock::now();

            // A single failed run gives -1 for the whole measurement, which main reports as a
            // failure.
            if (! run())
                return -1.0;

            best = std::min (best, secondsSince (start));
        }

        return best;
    }

    // One export: a fresh edit with the player on its track, rendered to the file.
    bool exportThroughThePlayer (engine::Engine& engine, const std::vector<Note>& notes, double sampleRate,
                                 const juce::File& destination)
    {
        auto edit = engine::loadEditFromState (engine, engine::createEmptyEdit (engine));
        auto track = edit->insertNewAudioTrack (engine::TrackInsertPoint::getEndOfTracks (*edit), nullptr, true);
        const auto lastBeat = notes.back().startBeat + notes.back().lengthBeats;
        const auto& tempo = edit->getTempoSequence();
        auto clip = track->insertMIDIClip ("notes", engine::TimeRange (engine::TimePosition(),
                                                                      tempo.toTime (engine::BeatPosition::fromBeats (lastBeat))));

        if (clip == nullptr)
            return false;

        for (const auto& note : notes)
            clip->getSequence().addNote (note.number, engine::BeatPosition::fromBeats (note.startBeat),
                                         engine::BeatDuration::fromBeats (note.lengthBeats), note.velocity, 0, nullptr);

        // Stays false when no render task could be created.
        bool rendered = false;
        {
            // The player manager exists only for this render and goes out of scope before the
            // function returns.
            PluginManager players;

            // Adding the player makes it read its SoundFont, so that read is part of every timed
            // export.
            if (! players.addPlugin (track.get(), "FluidSynth", "player"))
                return false;

            engine::Renderer::Parameters params (*edit);
            params.destFile = destination;
            params.sampleRateForAudio = sampleRate;
            params.bitDepth = 16;
            params.blockSizeForAudio = 512;

            // The job runs on this thread until it no longer asks to run again, so the timing
            // covers the whole render.
            if (auto task = engine::render_utils::createRenderTask (params, "Benchmark", nullptr, nullptr))
            {
                while (task->runJob() == juce::ThreadPoolJob::jobNeedsRunningAgain)
                {
                }

                // A render that leaves an error message counts as failed, even though the loop
                // ended normally.
                rendered = task->errorMessage.isEmpty();

                if (! rendered)
                    std::fprintf (stderr, "render failed: %s\n", task->errorMessage.toRawUTF8());
            }
        }

        track = nullptr;
        clip = nullptr;
        // A missing or empty destination also counts as a failure, even when no error message was
        // set.
        return rendered && destination.getSize() > 0;
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    // atof gives 0 for text that is not a number; fluidsynth later receives the rate cut to an
    // integer.
    const double sampleRate = argc > 1 ? std::atof (argv[1]) : 44100.0;
    const std::string soundFont = argc > 2 ? argv[2] : "/usr/share/sounds/sf2/TimGM6mb.sf2";

    // `command -v` exits non-zero when no fluidsynth program is on the PATH.
    if (! juce::File (soundFont).existsAsFile() || std::system ("command -v fluidsynth > /dev/null") != 0)
    {
        std::fprintf (stderr, "needs the fluidsynth program and %s (scripts/install-deps.sh)\n", soundFont.c_str());
        return 1;
    }

    TemporaryFolder folder ("orvanth-bench-soundfont");
    setenv ("SOUNDFONTS_BASE_PATH", folder.path().c_str(), 1);
    // The chosen SoundFont is linked as bench.sf2 into the folder that SOUNDFONTS_BASE_PATH names.
    std::filesystem::create_symlink (soundFont, folder / "bench.sf2");

    const auto notes = orvanth::bench::makeChordWalk();
    const juce::File midiFile ((folder / "notes.mid").string());

    if (! writeMidiFile (notes, midiFile))
    {
        std::fprintf (stderr, "could not write %s\n", midiFile.getFullPathName().toRawUTF8());
        return 1;
    }

    engine::Engine engine ("OrvanthBenchmarks");
    engine.getPluginManager().createBuiltInType<FluidSynthTEPlugin>();
    const juce::File ourFile ((folder / "player.wav").string());
    // Each timed run builds a fresh edit and adds the player, so both the SoundFont read and the
    // render are measured every time.
    const auto ourSeconds = bestOf ([&] { return exportThroughThePlayer (engine, notes, sampleRate, ourFile); });

    const auto fluidFile = folder / "fluidsynth.wav";
    // -F renders to a file instead of an audio driver, -n and -i turn off MIDI input and the
    // shell, and -T wav -O s16 match the export's 16-bit WAV; the paths are quoted for the shell.
    const auto command = "fluidsynth -q -n -i -r " + std::to_string ((int) sampleRate) + " -T wav -O s16 -F '"
                         + fluidFile.string() + "' '" + soundFont + "' '" + midiFile.getFullPathName().toStdString()
                         + "' > /dev/null 2>&1";
    // A run counts only when fluidsynth exits with 0 and its output file exists.
    const auto fluidSeconds = bestOf ([&] { return std::system (command.c_str()) == 0 && std::filesystem::exists (fluidFile); });

    if (ourSeconds < 0.0 || fluidSeconds < 0.0)
    {
        std::fprintf (stderr, "a run failed (player %.3f, fluidsynth %.3f)\n", ourSeconds, fluidSeconds);
        return 1;
    }

    // The audio length comes from the last note's end: a last note ending at beat 600 gives 600 ×
    // 60 / 120 = 300 s.
    const auto audioSeconds = (notes.back().startBeat + notes.back().lengthBeats) * 60.0 / bpm;
    // Above 1 means the export took longer than fluidsynth: 2.2 s against 2.0 s gives 1.10, which
    // still meets the goal because the test is <=.
    const auto ratio = ourSeconds / fluidSeconds;
    std::printf ("%d notes (%.1f s of audio) at %.0f Hz, SoundFont %s\n", orvanth::bench::chordWalkNotes, audioSeconds, sampleRate,
                 juce::File (soundFont).getFileName().toRawUTF8());
    std::printf ("export through the SoundFont player: %.3f s (best of %d)\n", ourSeconds, runs);
    std::printf ("fluidsynth -F of the same notes:     %.3f s (best of %d)\n", fluidSeconds, runs);
    std::printf ("ratio player / fluidsynth: %.2f (goal <= %.1f) %s\n", ratio, goal, ratio <= goal ? "MET" : "NOT MET");
    return 0;
}
