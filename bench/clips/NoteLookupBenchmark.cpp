// The cost of finding a note by its frontend id as the edit grows. Notes are found by a scan of
// the whole edit (no index beside the document, so nothing can go stale), so a request on the
// last of 10,000 notes takes longer than one on the first. This measures the real server over
// UDP: the time of "/daw/midi/note/move" on the last note as a ratio to the first.

#include "tests/support/OscTestClient.h"
#include "tests/support/ServerProcess.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

    const auto lastClip = numTracks * clipsPerTrack - 1;
    std::vector<double> first, middle, last;

    // Interleaved, so that drift in the machine's load touches all three alike.
    for (int round = 0; round < rounds; ++round)
    {
        if (timeOneMove (client, clipId (0), noteId (0, 0), first) < 0
            || timeOneMove (client, clipId (lastClip / 2), noteId (lastClip / 2, notesPerClip / 2), middle) < 0
            || timeOneMove (client, clipId (lastClip), noteId (lastClip, notesPerClip - 1), last) < 0)
        {
            std::fprintf (stderr, "a move request failed\n");
            return 1;
        }
    }

    const auto firstMedian = median (first);
    const auto middleMedian = median (middle);
    const auto lastMedian = median (last);

    std::printf ("/daw/midi/note/move, median of %d round trips:\n", rounds);
    std::printf ("  first note  (note 1 of %d):     %8.1f us\n", totalNotes, firstMedian);
    std::printf ("  middle note (note %d of %d): %8.1f us\n", totalNotes / 2 + notesPerClip / 2, totalNotes, middleMedian);
    std::printf ("  last note   (note %d of %d): %8.1f us\n", totalNotes, totalNotes, lastMedian);
    std::printf ("ratio last/first: %.2f   ratio middle/first: %.2f\n", lastMedian / firstMedian, middleMedian / firstMedian);
    return 0;
}
