// One side of bench_loaded_edit_memory, in a process of its own so that neither side inherits the
// other's heap. "built": a server builds the large edit through its request operations, measures
// itself, then saves the edit. "loaded": a fresh server loads that file as "/daw/project/load"
// does and measures itself. Each prints its resident kilobytes, empty and holding the edit, and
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

// Tracks, MIDI clips and notes as the front end adds them: one request's operation per item, every
// note with an id of its own.
bool buildThroughRequests (Orvanth& server)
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

            for (int n = 0; n < notesPerClip; ++n)
                if (! server.addNoteToMidiClip (clipId (t, c), 36 + n % 48, 0.25f + (float) (n % 3) * 0.25f,
                                                (n % 64) * 0.25, 0.125 + (n % 5) * 0.125,
                                                "note_" + juce::String (t) + "_" + juce::String (c) + "_" + juce::String (n)))
                    return false;
        }
    }

    return true;
}

int runBuilt (const juce::File& projectFile)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    Orvanth server;
    server.createNewEdit();
    const auto empty = residentKilobytes();
    const auto start = std::chrono::steady_clock::now();

    if (! buildThroughRequests (server) || countNotes (*server.getEdit()) != totalNotes)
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
    if (argc != 3)
        return 1;

    const juce::File projectFile (argv[2]);

    if (std::strcmp (argv[1], "built") == 0)    return runBuilt (projectFile);
    if (std::strcmp (argv[1], "loaded") == 0)   return runLoaded (projectFile);
    return 1;
}
