// One side of bench_loaded_edit_memory, in a process of its own so that neither side inherits the
// other's heap. "built": a server builds the large edit through its request operations, measures
// itself, then saves the edit; with "ids" one "/daw/midi/note/add" per note, each note with its
// own id, with "bulk" one bulk addition per clip, notes without ids. "loaded": a fresh server
// loads that file as "/daw/project/load" does and measures itself. Each prints its resident kilobytes, empty and holding the edit, and
// the seconds the building or loading took, on standard error (the server's log goes to standard
// output).

#include "bench/project/LoadedEditMemorySize.h"
#include "server/Orvanth.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace
{
using namespace loaded_edit_memory;

int countNotes (const engine::Edit& edit)
{
    int count = 0;

    for (auto* track : engine::getAudioTracks (edit))
        for (auto* clip : track->getClips())
            if (auto* midi = dynamic_cast<engine::MidiClip*> (clip))
                count += midi->getSequence().getNumNotes();

    return count;
}

// Resident set of this process in kilobytes, as the kernel counts it.
long residentKilobytes()
{
    std::ifstream status ("/proc/self/status");
    std::string line;

    while (std::getline (status, line))
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::strtol (line.c_str() + 6, nullptr, 10);

    return -1;
}

juce::String clipId (int track, int clip)   { return "clip-" + juce::String (track) + "-" + juce::String (clip); }

// Tracks, MIDI clips and notes as the front end adds them: one request's operation per item.
bool buildThroughRequests (Orvanth& server, bool notesWithIds)
{
    for (int t = 0; t < numTracks; ++t)
    {
        const auto trackId = "track-" + juce::String (t);

        if (server.addTrack (trackId) == nullptr)
            return false;

        for (int c = 0; c < clipsPerTrack; ++c)
        {
            juce::String madeId;

            if (! server.addMidiClipToTrackById (trackId, "Clip", c * 16.0, c * 16.0 + 16.0, madeId, clipId (t, c)))
                return false;

            std::vector<int> numbers;
            std::vector<float> velocities;
            std::vector<double> starts, lengths;

            for (int n = 0; n < notesPerClip; ++n)
            {
                numbers.push_back (36 + n % 48);
                velocities.push_back (0.25f + (float) (n % 3) * 0.25f);
                starts.push_back ((n % 64) * 0.25);
                lengths.push_back (0.125 + (n % 5) * 0.125);
            }

            if (! notesWithIds)
            {
                if (! server.addNotesToMidiClip (clipId (t, c), numbers, velocities, starts, lengths))
                    return false;

                continue;
            }

            for (size_t n = 0; n < numbers.size(); ++n)
                if (! server.addNoteToMidiClip (clipId (t, c), numbers[n], velocities[n], starts[n], lengths[n],
                                                "note_" + juce::String (t) + "_" + juce::String (c) + "_" + juce::String ((int) n)))
                    return false;
        }
    }

    return true;
}

int runBuilt (const juce::File& projectFile, bool notesWithIds)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    Orvanth server;
    server.createNewEdit();
    const auto empty = residentKilobytes();
    const auto start = std::chrono::steady_clock::now();

    if (! buildThroughRequests (server, notesWithIds) || countNotes (*server.getEdit()) != totalNotes)
        return 2;

    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    const auto held = residentKilobytes();

    if (! server.saveEdit (projectFile))
        return 3;

    std::fprintf (stderr, "%ld %ld %.3f\n", empty, held, seconds);
    return 0;
}

int runLoaded (const juce::File& projectFile)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    Orvanth server;
    server.createNewEdit();
    const auto empty = residentKilobytes();
    const auto start = std::chrono::steady_clock::now();

    if (! server.loadEdit (projectFile) || countNotes (*server.getEdit()) != totalNotes)
        return 2;

    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    const auto held = residentKilobytes();
    std::fprintf (stderr, "%ld %ld %.3f\n", empty, held, seconds);
    return 0;
}

} // namespace

int main (int argc, char** argv)
{
    if (argc != 4)
        return 1;

    const auto notesWithIds = std::strcmp (argv[2], "ids") == 0;
    const juce::File projectFile (argv[3]);

    if (std::strcmp (argv[1], "built") == 0)    return runBuilt (projectFile, notesWithIds);
    if (std::strcmp (argv[1], "loaded") == 0)   return runLoaded (projectFile);
    return 1;
}
