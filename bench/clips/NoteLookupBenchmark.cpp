// The cost of finding a note by its frontend id as the edit grows, on the real server over UDP:
// the time of "/daw/midi/note/move" on the last note as a ratio to the first, first for 10,000
// notes built by requests, then for 500,000 notes loaded from a project file. Lookups go through
// an index of ids kept beside the edit, so the goal is that the last note costs no more than
// 1.5 times the first.

#include "tests/support/OscTestClient.h"
#include "tests/support/ServerProcess.h"

#include <juce_core/juce_core.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace
{
using namespace orvanth::test;
using Clock = std::chrono::steady_clock;

constexpr int numTracks = 10;
constexpr int clipsPerTrack = 10;
constexpr int notesPerClip = 100;
constexpr int rounds = 300;
constexpr int requestsInFlight = 32;
constexpr auto replyTimeout = std::chrono::milliseconds (20000);
constexpr auto loadTimeout = std::chrono::milliseconds (600000);

// The large edit, loaded from a file: tracks x clips x notes.
constexpr int largeTracks = 10;
constexpr int largeClipsPerTrack = 10;
constexpr int largeNotesPerClip = 5000;

constexpr double goalRatio = 1.5;

std::string serverBinary()
{
    if (const char* fromEnv = std::getenv ("ORVANTH_BINARY"))
        return fromEnv;

    // Built beside this program.
    return (std::filesystem::read_symlink ("/proc/self/exe").parent_path() / "orvanth").string();
}

std::string clipId (int clip)              { return "clip_" + std::to_string (clip); }
std::string noteId (int clip, int note)    { return "note_" + std::to_string (clip) + "_" + std::to_string (note); }

// Sends the requests a window at a time and waits for every answer; false when one is missing
// or failed.
bool sendAll (OscTestClient& client, const std::vector<OscMessage>& requests)
{
    for (size_t first = 0; first < requests.size(); first += requestsInFlight)
    {
        const auto last = std::min (requests.size(), first + requestsInFlight);

        for (auto i = first; i < last; ++i)
            client.send (requests[i]);

        for (auto i = first; i < last; ++i)
        {
            auto reply = client.waitFor (requests[i].address + "/response", replyTimeout);

            if (! reply || reply->intAt (0) != 1)
            {
                std::fprintf (stderr, "no success for %s: %s\n", requests[i].toString().c_str(),
                              reply ? reply->toString().c_str() : "no reply");
                return false;
            }
        }
    }

    return true;
}

bool buildEdit (OscTestClient& client)
{
    std::vector<OscMessage> setUp;

    for (int t = 0; t < numTracks; ++t)
        setUp.push_back ({ "/daw/track/add", { std::string ("b"), "track_" + std::to_string (t) } });

    for (int c = 0; c < numTracks * clipsPerTrack; ++c)
        setUp.push_back ({ "/daw/midi/add", { std::string ("b"), "track_" + std::to_string (c / clipsPerTrack), std::string ("Clip"),
                                              0, 64, clipId (c) } });

    if (! sendAll (client, setUp))
        return false;

    std::vector<OscMessage> notes;

    for (int c = 0; c < numTracks * clipsPerTrack; ++c)
        for (int n = 0; n < notesPerClip; ++n)
            notes.push_back ({ "/daw/midi/note/add", { std::string ("b"), clipId (c), noteId (c, n), 36 + n % 48, 0.8f,
                                                       (float) n * 0.5f, 0.5f } });

    return sendAll (client, notes);
}

// The round trip of one move request, in microseconds (added to samples); -1 when it failed.
double timeOneMove (OscTestClient& client, const std::string& clip, const std::string& note, std::vector<double>& samples)
{
    const auto start = Clock::now();
    auto reply = client.request ("/daw/midi/note/move", { std::string ("m"), clip, note, 1.0f, 60 }, replyTimeout);
    const auto elapsed = std::chrono::duration<double, std::micro> (Clock::now() - start).count();

    if (! reply || reply->intAt (0) != 1)
        return -1.0;

    samples.push_back (elapsed);
    return elapsed;
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}
struct Ratios
{
    double firstMedian, middleMedian, lastMedian;
};

// Interleaved, so that drift in the machine's load touches all three alike.
std::optional<Ratios> timeMoves (OscTestClient& client, int clips, int notesPerClip)
{
    const auto lastClip = clips - 1;
    std::vector<double> first, middle, last;

    for (int round = 0; round < rounds; ++round)
    {
        if (timeOneMove (client, clipId (0), noteId (0, 0), first) < 0
            || timeOneMove (client, clipId (lastClip / 2), noteId (lastClip / 2, notesPerClip / 2), middle) < 0
            || timeOneMove (client, clipId (lastClip), noteId (lastClip, notesPerClip - 1), last) < 0)
        {
            std::fprintf (stderr, "a move request failed\n");
            return std::nullopt;
        }
    }

    return Ratios { median (first), median (middle), median (last) };
}

void report (const char* title, int totalNotes, int notesPerClip, const Ratios& r)
{
    std::printf ("%s: /daw/midi/note/move, median of %d round trips:\n", title, rounds);
    std::printf ("  first note  (note 1 of %d):     %8.1f us\n", totalNotes, r.firstMedian);
    std::printf ("  middle note (note %d of %d): %8.1f us\n", totalNotes / 2 + notesPerClip / 2, totalNotes, r.middleMedian);
    std::printf ("  last note   (note %d of %d): %8.1f us\n", totalNotes, totalNotes, r.lastMedian);
    std::printf ("  ratio last/first: %.2f   ratio middle/first: %.2f\n", r.lastMedian / r.firstMedian, r.middleMedian / r.firstMedian);
}

// Saves the built edit, fills its clips with notes in the file and loads it back: 500,000 notes
// in seconds, where as many requests would take minutes.
// The server's resident memory in MB, from /proc; 0 when it cannot be read.
double residentMegabytes (pid_t pid)
{
    const auto status = juce::File ("/proc/" + juce::String (pid) + "/status").loadFileAsString();
    const auto line = status.fromFirstOccurrenceOf ("VmRSS:", false, false).upToFirstOccurrenceOf ("\n", false, false);
    return line.trim().getDoubleValue() / 1024.0;
}

bool loadLargeEdit (OscTestClient& client, const std::filesystem::path& folder, pid_t serverPid)
{
    const auto path = (folder / "large.orvanth").string();
    auto saved = client.request ("/daw/project/save", { std::string ("s"), path }, replyTimeout);

    if (! saved || saved->intAt (0) != 1)
    {
        std::fprintf (stderr, "the save failed: %s\n", saved ? saved->toString().c_str() : "no reply");
        return false;
    }

    auto xml = juce::XmlDocument::parse (juce::File (path));

    if (xml == nullptr)
        return false;

    for (auto* track : xml->getChildWithTagNameIterator ("TRACK"))
        track->deleteAllChildElementsWithTagName ("MIDICLIP");

    int clip = 0;

    for (auto* track : xml->getChildWithTagNameIterator ("TRACK"))
    {
        if (clip >= largeTracks * largeClipsPerTrack)
            break;

        for (int c = 0; c < largeClipsPerTrack; ++c, ++clip)
        {
            auto* clipElement = track->createNewChildElement ("MIDICLIP");
            clipElement->setAttribute ("name", "Clip");
            clipElement->setAttribute ("start", 0.0);
            clipElement->setAttribute ("length", 32.0);
            clipElement->setAttribute ("offset", 0.0);
            clipElement->setAttribute ("frontendId", juce::String (clipId (clip)));

            auto* sequence = clipElement->createNewChildElement ("SEQUENCE");
            sequence->setAttribute ("channel", 1);

            for (int n = 0; n < largeNotesPerClip; ++n)
            {
                auto* note = sequence->createNewChildElement ("NOTE");
                note->setAttribute ("p", 36 + n % 48);
                note->setAttribute ("b", n * 0.5);
                note->setAttribute ("l", 0.5);
                note->setAttribute ("v", 101);
                note->setAttribute ("c", 0);
                note->setAttribute ("frontendId", juce::String (noteId (clip, n)));
            }
        }
    }

    if (clip != largeTracks * largeClipsPerTrack || ! xml->writeTo (juce::File (path)))
        return false;

    const auto start = Clock::now();
    auto loaded = client.request ("/daw/project/load", { std::string ("l"), path }, loadTimeout);

    if (! loaded || loaded->intAt (0) != 1)
    {
        std::fprintf (stderr, "the load failed: %s\n", loaded ? loaded->toString().c_str() : "no reply");
        return false;
    }

    // The load is followed by the project-state burst, one message per note: it is let go by
    // before anything is timed, or the replies would queue behind it here.
    for (;;)
    {
        auto message = client.receive (std::chrono::milliseconds (2000));

        if (! message || message->address == "/daw/project/state/end")
            break;
    }

    client.clear();
    const auto loadSeconds = std::chrono::duration<double> (Clock::now() - start).count();

    // The first lookup after a load builds the index.
    std::vector<double> ignored;
    const auto residentBefore = residentMegabytes (serverPid);
    const auto firstLookup = timeOneMove (client, clipId (clip - 1), noteId (clip - 1, largeNotesPerClip - 1), ignored);
    std::printf ("server resident memory: %.0f MB after the load, %.0f MB after the first lookup\n",
                 residentBefore, residentMegabytes (serverPid));

    std::printf ("edit: %d tracks, %d clips, %d notes (loaded and broadcast in %.1f s; first lookup after the load %.1f ms)\n",
                 largeTracks, clip, clip * largeNotesPerClip, loadSeconds, firstLookup / 1000.0);
    return firstLookup >= 0;
}
} // namespace

int main()
{
    OscTestClient client;

    if (! client.isListening())
    {
        std::fprintf (stderr, "port %d is taken; is a server or a protocol test running?\n", OscTestClient::clientPort);
        return 1;
    }

    ServerProcessOptions options;
    options.binary = serverBinary();
    ServerProcess server (options);

    if (! server.start() || ! server.waitForReady (client))
    {
        std::fprintf (stderr, "the server did not start: %s\n", server.getLastError().c_str());
        return 1;
    }

    const auto buildStart = Clock::now();

    if (! buildEdit (client))
        return 1;

    const auto totalNotes = numTracks * clipsPerTrack * notesPerClip;
    std::printf ("edit: %d tracks, %d clips, %d notes (built in %.1f s)\n", numTracks, numTracks * clipsPerTrack, totalNotes,
                 std::chrono::duration<double> (Clock::now() - buildStart).count());

    const auto small = timeMoves (client, numTracks * clipsPerTrack, notesPerClip);

    if (! small)
        return 1;

    report ("10,000 notes built by requests", totalNotes, notesPerClip, *small);

    const auto folder = std::filesystem::temp_directory_path() / ("orvanth-note-lookup-" + std::to_string (::getpid()));
    std::filesystem::create_directories (folder);
    const bool loaded = loadLargeEdit (client, folder, server.getPid());
    std::filesystem::remove_all (folder);

    if (! loaded)
        return 1;

    const auto largeTotal = largeTracks * largeClipsPerTrack * largeNotesPerClip;
    const auto large = timeMoves (client, largeTracks * largeClipsPerTrack, largeNotesPerClip);

    if (! large)
        return 1;

    report ("500,000 notes loaded from a file", largeTotal, largeNotesPerClip, *large);

    const auto ratio = large->lastMedian / large->firstMedian;
    std::printf ("goal: last/first <= %.1f at %d notes; measured %.2f: %s\n", goalRatio, largeTotal, ratio,
                 ratio <= goalRatio ? "MET" : "NOT MET");
    return 0;
}
