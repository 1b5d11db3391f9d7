// Save, load and a full note scan of a large edit, each against the same work done on the bare
// juce::ValueTree in the same run: what the engine's objects and safety checks cost on top.

#include "engine/EngineHeaders.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{
// The edit holds 64 x 32 x 256 = 524,288 notes, and each measurement keeps the best of 3 runs.
constexpr int numTracks = 64;
constexpr int clipsPerTrack = 32;
constexpr int notesPerClip = 256;
constexpr int repeats = 3;

const juce::Identifier frontendId ("frontendId");

// Runs the work repeats times and returns the shortest run, so one slow moment on the machine does
// not decide a row; the times include everything the work does, allocation and file I/O too.
double bestSecondsOf (const std::function<void()>& work)
{
    std::vector<double> times;

    for (int i = 0; i < repeats; ++i)
    {
        auto start = std::chrono::steady_clock::now();
        work();
        times.push_back (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
    }

    // The vector is never empty here because repeats is a positive constant.
    return *std::min_element (times.begin(), times.end());
}

// Everything is built with a null undo manager, so building leaves no undo history behind. Clip c
// sits at 2c seconds and lasts 2 seconds. Its notes are 1/64 beat apart, so 256 notes span 4
// beats, with pitches cycling through 36 to 99.
std::unique_ptr<engine::Edit> buildEdit (engine::Engine& engine)
{
    auto edit = engine::loadEditFromState (engine, engine::createEmptyEdit (engine), engine::Edit::forEditing);

    for (int t = 0; t < numTracks; ++t)
    {
        auto track = edit->insertNewAudioTrack (engine::TrackInsertPoint::getEndOfTracks (*edit), nullptr, true);
        track->state.setProperty (frontendId, "track-" + juce::String (t), nullptr);

        for (int c = 0; c < clipsPerTrack; ++c)
        {
            auto start = engine::TimePosition::fromSeconds (c * 2.0);
            auto clip = track->insertMIDIClip ("clip", engine::TimeRange (start, start + engine::TimeDuration::fromSeconds (2.0)), nullptr);
            clip->state.setProperty (frontendId, "clip-" + juce::String (t) + "-" + juce::String (c), nullptr);
            auto& sequence = clip->getSequence();

            for (int n = 0; n < notesPerClip; ++n)
            {
                auto* note = sequence.addNote (36 + n % 64, engine::BeatPosition::fromBeats (n * 0.015625),
                                               engine::BeatDuration::fromBeats (0.015625), 100, 0, nullptr);
                // The number is unique while n < 1000 and c < 100: t = 1, c = 2, n = 3 gives
                // note_102003.
                note->state.setProperty (frontendId, "note_" + juce::String (t * 100000 + c * 1000 + n), nullptr);
            }
        }
    }

    return edit;
}

// Sums the lengths of the ids, so the work has a result that is used, and both scans can be
// checked against the same total. Only MIDI clips on audio tracks are read; other clips are
// skipped.
size_t scanNotesThroughEngine (const engine::Edit& edit)
{
    size_t total = 0;

    for (auto* track : engine::getAudioTracks (edit))
        for (auto* clip : track->getClips())
            if (auto* midi = dynamic_cast<engine::MidiClip*> (clip))
                for (int i = 0; i < midi->getSequence().getNumNotes(); ++i)
                    total += (size_t) midi->getSequence().getNote (i)->state[frontendId].toString().length();

    return total;
}

// Recursive walk that counts a NOTE child without descending into it and descends into any other
// child, so notes at any depth are found.
size_t scanNotesInTree (const juce::ValueTree& tree)
{
    size_t total = 0;

    for (const auto& child : tree)
    {
        if (child.hasType (engine::IDs::NOTE))
            total += (size_t) child[frontendId].toString().length();
        else
            total += scanNotesInTree (child);
    }

    return total;
}

void report (const char* what, double ours, double bare, double goal)
{
    // The ratio divides by the bare time, so a bare time of zero gives an infinite ratio and the
    // row is reported as not met.
    auto ratio = ours / bare;
    std::printf ("%-6s engine %8.3f s   bare ValueTree %8.3f s   ratio %5.2f   (goal <= %.1f: %s)\n",
                 what, ours, bare, ratio, goal, ratio <= goal ? "met" : "NOT met");
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    engine::Engine engine ("OrvanthBenchmarks");
    auto folder = engine.getTemporaryFileManager().getTempDirectory();
    auto ourFile = folder.getChildFile ("engine.orvanth");
    auto bareFile = folder.getChildFile ("bare.xml");

    std::printf ("Edit of %d tracks x %d MIDI clips x %d notes (%d notes)\n",
                 numTracks, clipsPerTrack, notesPerClip, numTracks * clipsPerTrack * notesPerClip);

    auto buildStart = std::chrono::steady_clock::now();
    auto edit = buildEdit (engine);
    std::printf ("Built through the engine in %.3f s\n",
                 std::chrono::duration<double> (std::chrono::steady_clock::now() - buildStart).count());

    // Save: our atomic save (flush, XML, temporary file, rename) against writing the tree's XML.
    engine::EditFileOperations operations (*edit);
    // Each repeat overwrites the same file, and the load below reads it, so the saves must run
    // first.
    auto saveOurs = bestSecondsOf ([&] { operations.saveAs (ourFile, true); });
    auto saveBare = bestSecondsOf ([&] { edit->state.createXml()->writeTo (bareFile); });

    // Load: checks, parse and the objects built from the tree, against parsing into a tree.
    size_t loadedTracks = 0;
    // Adding to loadedTracks gives each load a result that is printed, and afterwards the count
    // shows how many loads produced tracks.
    auto loadOurs = bestSecondsOf ([&] { loadedTracks += engine::loadEditFromFile (engine, ourFile)->getTrackList().size() > 0 ? 1 : 0; });
    // Parses the XML that the bare save wrote to bareFile above.
    auto loadBare = bestSecondsOf ([&] { auto xml = juce::parseXML (bareFile); loadedTracks += juce::ValueTree::fromXml (*xml).getNumChildren() > 0 ? 1 : 0; });

    // Scan: every note's frontendId through tracks, clips and note objects, against walking the tree.
    size_t scanned = 0;
    // Both scans walk the in-memory edit built above, not the files that were loaded.
    auto scanOurs = bestSecondsOf ([&] { scanned += scanNotesThroughEngine (*edit); });
    auto scanBare = bestSecondsOf ([&] { scanned += scanNotesInTree (edit->state); });

    std::printf ("File size %.1f MB (%zu loads, %zu characters scanned)\n",
                 (double) ourFile.getSize() / (1024.0 * 1024.0), loadedTracks, scanned);
    report ("save", saveOurs, saveBare, 2.0);
    report ("load", loadOurs, loadBare, 2.0);
    report ("scan", scanOurs, scanBare, 2.0);

    // Releases the edit explicitly while the engine and the JUCE initialiser are still alive.
    edit.reset();
    return 0;
}
