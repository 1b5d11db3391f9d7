// The upkeep of the index of frontend ids on bulk work, in this process: building it for a
// loaded edit, keeping it in step while notes are added one by one with ids (as requests do), a
// clip of 5,000 notes copied with its ids, and those notes cleared. Each is timed in a small and a
// large edit; the goal is upkeep linear in the work, not in the edit: the cost per note at 500,000
// notes at most 3 times the cost per note at 50,000 (caches hold less of the larger tables; upkeep
// that grew with the edit would show 10 times).

#include "engine/EngineHeaders.h"
#include "server/FrontendIdIndex.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int numTracks = 10;
constexpr int clipsPerTrack = 10;
constexpr int smallNotes = 50000;
constexpr int largeNotes = 500000;
constexpr int copiedNotes = 5000;   // the clip copied and cleared, the same in both edits
constexpr int repeats = 5;
constexpr double goalRatio = 3.0;

const juce::Identifier frontendId ("frontendId");

double secondsOf (const std::function<void()>& work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double> (Clock::now() - start).count();
}

juce::String noteId (int clip, int note)   { return "note_" + juce::String (clip) + "_" + juce::String (note); }

// An edit tree of numTracks x clipsPerTrack MIDI clips sharing totalNotes notes, every one tagged.
juce::ValueTree buildState (engine::Engine& engine, int totalNotes)
{
    auto state = engine::createEmptyEdit (engine);
    const int notesPerClip = totalNotes / (numTracks * clipsPerTrack);
    int clip = 0;

    for (int t = 0; t < numTracks; ++t)
    {
        juce::ValueTree track (engine::IDs::TRACK);
        track.setProperty (frontendId, "track_" + juce::String (t), nullptr);

        for (int c = 0; c < clipsPerTrack; ++c, ++clip)
        {
            juce::ValueTree clipState (engine::IDs::MIDICLIP);
            clipState.setProperty (engine::IDs::start, 0.0, nullptr);
            clipState.setProperty (engine::IDs::length, 32.0, nullptr);
            clipState.setProperty (frontendId, "clip_" + juce::String (clip), nullptr);
            juce::ValueTree sequence (engine::IDs::SEQUENCE);

            for (int n = 0; n < notesPerClip; ++n)
            {
                auto note = engine::MidiNote::createNoteState (60, engine::BeatPosition::fromBeats (n * 0.5),
                                                               engine::BeatDuration::fromBeats (0.5), 100, 0);
                note.setProperty (frontendId, noteId (clip, n), nullptr);
                sequence.appendChild (note, nullptr);
            }

            clipState.appendChild (sequence, nullptr);
            track.appendChild (clipState, nullptr);
        }

        state.appendChild (track, nullptr);
    }

    // One more track with the clip that is copied.
    juce::ValueTree track (engine::IDs::TRACK);
    juce::ValueTree clipState (engine::IDs::MIDICLIP);
    clipState.setProperty (frontendId, "copied", nullptr);
    juce::ValueTree sequence (engine::IDs::SEQUENCE);

    for (int n = 0; n < copiedNotes; ++n)
    {
        auto note = engine::MidiNote::createNoteState (60, engine::BeatPosition::fromBeats (n), engine::BeatDuration::fromBeats (1), 100, 0);
        note.setProperty (frontendId, "copied_" + juce::String (n), nullptr);
        sequence.appendChild (note, nullptr);
    }

    clipState.appendChild (sequence, nullptr);
    track.appendChild (clipState, nullptr);
    state.appendChild (track, nullptr);
    return state;
}

struct Costs
{
    double build, add, copy, clear;   // seconds per note
};

Costs measure (engine::Engine& engine, int totalNotes)
{
    Costs costs {};

    {
        auto edit = engine::loadEditFromState (engine, buildState (engine, totalNotes));
        costs.build = 1.0;

        for (int i = 0; i < repeats; ++i)
        {
            FrontendIdIndex fresh;
            costs.build = std::min (costs.build, secondsOf ([&] { fresh.findNote (*edit, noteId (0, 0)); }) / totalNotes);
        }

        FrontendIdIndex index;
        index.findNote (*edit, noteId (0, 0));

        // The clip of copiedNotes notes copied, ids and all, onto the first track, then its notes
        // cleared; best of a few.
        auto source = engine::getAudioTracks (*edit).getLast()->getClips().getLast()->state;
        auto firstTrack = engine::getAudioTracks (*edit).getFirst()->state;
        costs.copy = costs.clear = 1.0;

        for (int i = 0; i < repeats; ++i)
        {
            auto copy = source.createCopy();
            edit->getUndoManager().beginNewTransaction();
            costs.copy = std::min (costs.copy, secondsOf ([&] {
                firstTrack.appendChild (copy, &edit->getUndoManager());
                index.findNote (*edit, "copied_0");
            }) / copiedNotes);

            engine::MidiList notes (copy.getChildWithName (engine::IDs::SEQUENCE));
            costs.clear = std::min (costs.clear, secondsOf ([&] {
                notes.clear (&edit->getUndoManager());
                index.findNote (*edit, "copied_0");
            }) / copiedNotes);
        }
    }

    {
        // Notes added one by one with ids, as "/daw/midi/note/add" does, a lookup after each.
        auto edit = engine::loadEditFromState (engine, buildState (engine, 0));
        FrontendIdIndex index;
        auto clips = engine::getAudioTracks (*edit).getFirst()->getClips();
        auto* clip = dynamic_cast<engine::MidiClip*> (clips.getFirst().get());
        auto& undo = edit->getUndoManager();

        costs.add = secondsOf ([&] {
            for (int n = 0; n < totalNotes; ++n)
            {
                auto* note = clip->getSequence().addNote (60, engine::BeatPosition::fromBeats (n * 0.5),
                                                          engine::BeatDuration::fromBeats (0.5), 100, 0, &undo);
                note->state.setProperty (frontendId, noteId (0, n), &undo);
                index.findNote (*edit, noteId (0, n));

                if (n % 1000 == 0)
                    undo.beginNewTransaction();
            }
        }) / totalNotes;
    }

    return costs;
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    engine::Engine engine ("OrvanthIndexBenchmark");

    const auto small = measure (engine, smallNotes);
    const auto large = measure (engine, largeNotes);

    struct Row { const char* what; double smallCost, largeCost; };
    const Row rows[] = {
        { "build after a load", small.build, large.build },
        { "note add with id + lookup", small.add, large.add },
        { "clip copy with note ids", small.copy, large.copy },
        { "clip notes cleared", small.clear, large.clear },
    };

    std::printf ("index upkeep per note (ns), edit of %d vs %d notes:\n", smallNotes, largeNotes);
    bool met = true;

    for (const auto& row : rows)
    {
        const auto ratio = row.largeCost / row.smallCost;
        met = met && ratio <= goalRatio;
        std::printf ("  %-28s %9.1f %9.1f   ratio %.2f\n", row.what, row.smallCost * 1e9, row.largeCost * 1e9, ratio);
    }

    std::printf ("goal: every ratio <= %.1f (linear upkeep): %s\n", goalRatio, met ? "MET" : "NOT MET");
    return 0;
}
