// One side of bench_loaded_edit_memory, in a process of its own so that neither side inherits the
// other's heap. "built": a server builds the large edit through its request operations, measures
// itself, then saves the edit; with "ids" one "/daw/midi/note/add" per note, each note with its
// own id, with "bulk" one bulk addition per clip, notes without ids. "loaded": a fresh server
// loads that file as "/daw/project/load" does, measures itself, then saves the loaded edit to a
// file beside it. Each prints, on standard error (the server's log goes to standard output), its
// resident kilobytes empty, holding the edit and after the save, the seconds the building or
// loading took and the seconds the save took.

#include "bench/project/LoadedEditMemorySize.h"
#include "server/Orvanth.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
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
bool buildThroughRequests (Orvanth& server, const Layout& layout, bool notesWithIds)
{
    for (int t = 0; t < layout.numTracks; ++t)
    {
        const auto trackId = "track-" + juce::String (t);

        if (server.addTrack (trackId) == nullptr)
            return false;

        for (int c = 0; c < layout.clipsPerTrack; ++c)
        {
            juce::String madeId;

            if (! server.addMidiClipToTrackById (trackId, "Clip", c * 16.0, c * 16.0 + 16.0, madeId, clipId (t, c)))
                return false;

            std::vector<int> numbers;
            std::vector<float> velocities;
            std::vector<double> starts, lengths;

            for (int n = 0; n < layout.notesPerClip; ++n)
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

using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

// Saves the edit as "/daw/project/save" does and prints the numbers of this side.
int saveAndReport (Orvanth& server, const juce::File& file, long empty, long held, double seconds)
{
    const auto start = Clock::now();

    if (! server.saveEdit (file))
        return 3;

    const auto saveSeconds = secondsSince (start);
    std::fprintf (stderr, "%ld %ld %ld %.3f %.3f\n", empty, held, residentKilobytes(), seconds, saveSeconds);
    return 0;
}

int runBuilt (const juce::File& projectFile, const Layout& layout, bool notesWithIds)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    Orvanth server;
    server.createNewEdit();
    const auto empty = residentKilobytes();
    const auto start = Clock::now();

    if (! buildThroughRequests (server, layout, notesWithIds) || countNotes (*server.getEdit()) != layout.totalNotes())
        return 2;

    const auto seconds = secondsSince (start);
    return saveAndReport (server, projectFile, empty, residentKilobytes(), seconds);
}

int runLoaded (const juce::File& projectFile, const Layout& layout)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    Orvanth server;
    server.createNewEdit();
    const auto empty = residentKilobytes();
    const auto start = Clock::now();

    if (! server.loadEdit (projectFile) || countNotes (*server.getEdit()) != layout.totalNotes())
        return 2;

    const auto seconds = secondsSince (start);
    const auto resaved = projectFile.getSiblingFile (projectFile.getFileNameWithoutExtension() + "-resaved.orv");
    const auto result = saveAndReport (server, resaved, empty, residentKilobytes(), seconds);
    resaved.deleteFile();
    return result;
}

} // namespace

// Arguments: built|loaded, ids|bulk, the index of the layout, the project file.
int main (int argc, char** argv)
{
    if (argc != 5)
        return 1;

    const auto notesWithIds = std::strcmp (argv[2], "ids") == 0;
    const auto layoutIndex = std::atoi (argv[3]);
    const juce::File projectFile (argv[4]);

    if (layoutIndex < 0 || layoutIndex >= (int) std::size (layouts))
        return 1;

    const auto& layout = layouts[layoutIndex];

    if (std::strcmp (argv[1], "built") == 0)    return runBuilt (projectFile, layout, notesWithIds);
    if (std::strcmp (argv[1], "loaded") == 0)   return runLoaded (projectFile, layout);
    return 1;
}
