// Save, load and the project-state burst of a large project (64 tracks, 20,000 notes), on the
// server object in this process. The burst's rate is set against a bare juce::OSCSender loop that
// sends the very same messages (those of a burst, recorded as they arrived) in the same run: what
// reading the edit and building the messages cost on top of the sends themselves. Goal: the burst
// sends at least 0.8x as many messages per second as the bare loop.
//
// A reader thread with a large socket buffer takes the datagrams on the front end's port, so the
// kernel does not drop what a slow reader would leave lying; every message sent is counted there.
// Run it when no server is running: it listens on the front end's port 9001.

#include "server/Orvanth.h"
#include "server/OscDatagramParser.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
constexpr int numTracks = 64;
constexpr int midiClipsPerTrack = 4;
constexpr int totalNotes = 20000;
constexpr int repeats = 3;
constexpr int frontEndPort = 9001;

// Begin, version, transport and loop state; per track its sync, its wave clip, its MIDI clips and
// its effect (sync and state); every note; the end.
constexpr long long burstMessages = 4 + numTracks * (1 + 1 + midiClipsPerTrack + 2) + totalNotes + 1;

// Enough for the whole burst even if the reader were to stall: some 20,000 small datagrams.
constexpr int receiveBufferBytes = 64 * 1024 * 1024;

double bestSecondsOf (const std::function<void()>& work)
{
    std::vector<double> times;

    for (int i = 0; i < repeats; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
    }

    return *std::min_element (times.begin(), times.end());
}

// Counts the datagrams that reach the front end's port, on a thread of its own.
class DatagramCounter
{
public:
    DatagramCounter()
    {
        socketHandle = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);

        // Beyond the system's limit only a privileged process may go; try that first.
        if (::setsockopt (socketHandle, SOL_SOCKET, SO_RCVBUFFORCE, &receiveBufferBytes, sizeof (receiveBufferBytes)) != 0)
            ::setsockopt (socketHandle, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof (receiveBufferBytes));

        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons (frontEndPort);
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        bound = ::bind (socketHandle, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;

        if (bound)
            reader = std::thread ([this] { run(); });
    }

    ~DatagramCounter()
    {
        stopRequested = true;

        if (reader.joinable())
            reader.join();

        ::close (socketHandle);
    }

    bool isBound() const noexcept                   { return bound; }
    long long count() const noexcept                { return received.load(); }

    // Keeps the datagrams that arrive from now on, until takeRecorded().
    void startRecording()
    {
        const std::lock_guard lock (recordingMutex);
        recorded.clear();
        recording = true;
    }

    std::vector<std::vector<char>> takeRecorded()
    {
        const std::lock_guard lock (recordingMutex);
        recording = false;
        return std::move (recorded);
    }

    int bufferBytes() const
    {
        int size = 0;
        socklen_t length = sizeof (size);
        ::getsockopt (socketHandle, SOL_SOCKET, SO_RCVBUF, &size, &length);
        return size;
    }

    // Waits until `expected` datagrams have arrived in all, or nothing more comes for a while.
    long long waitFor (long long expected)
    {
        auto last = count();
        auto quietSince = std::chrono::steady_clock::now();

        while (count() < expected && std::chrono::steady_clock::now() - quietSince < std::chrono::seconds (2))
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (5));

            if (count() != last)
            {
                last = count();
                quietSince = std::chrono::steady_clock::now();
            }
        }

        return count();
    }

private:
    int socketHandle = -1;
    bool bound = false;
    std::atomic<bool> stopRequested { false };
    std::atomic<long long> received { 0 };
    std::thread reader;
    std::mutex recordingMutex;
    bool recording = false;
    std::vector<std::vector<char>> recorded;

    void run()
    {
        std::vector<char> buffer (65536);
        pollfd descriptor { socketHandle, POLLIN, 0 };

        while (! stopRequested)
        {
            if (::poll (&descriptor, 1, 50) <= 0)
                continue;

            for (ssize_t size; (size = ::recv (socketHandle, buffer.data(), buffer.size(), MSG_DONTWAIT)) >= 0;)
            {
                {
                    const std::lock_guard lock (recordingMutex);

                    if (recording)
                        recorded.emplace_back (buffer.data(), buffer.data() + size);
                }

                ++received;
            }
        }
    }
};

// Logs and engine settings of this run stay in a folder of its own.
juce::File usePrivateFolders()
{
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("orvanth-bench-project", "", false);
    folder.getChildFile ("home").createDirectory();
    folder.getChildFile ("tmp").createDirectory();
    ::setenv ("HOME", folder.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
    ::setenv ("TMPDIR", folder.getChildFile ("tmp").getFullPathName().toRawUTF8(), 1);
    ::setenv ("JACK_NO_START_SERVER", "1", 1);
    return folder;
}

// The server echoes every log line on standard output; the measurements keep it quiet.
class QuietStandardOutput
{
public:
    QuietStandardOutput()
    {
        std::fflush (stdout);
        saved = ::dup (STDOUT_FILENO);
        const auto devNull = std::fopen ("/dev/null", "w");
        ::dup2 (::fileno (devNull), STDOUT_FILENO);
        std::fclose (devNull);
    }

    ~QuietStandardOutput()
    {
        std::fflush (stdout);
        ::dup2 (saved, STDOUT_FILENO);
        ::close (saved);
    }

private:
    int saved = -1;
};

juce::OSCMessage asRequest (const juce::String& address, const juce::String& path)
{
    juce::OSCMessage message { juce::OSCAddressPattern (address) };
    message.addString ("bench");
    message.addString (path);
    return message;
}

// 64 tracks, each with a wave clip, four MIDI clips and an effect; the notes spread over the
// MIDI clips, every other one without an id (the first burst gives those theirs).
void buildProject (Orvanth& server, const juce::File& wav)
{
    auto& edit = *server.getEdit();
    auto* undo = &edit.getUndoManager();
    const auto notesPerClip = totalNotes / (numTracks * midiClipsPerTrack);
    auto notesLeft = totalNotes;

    for (int t = 0; t < numTracks; ++t)
    {
        auto track = server.addTrack ("track-" + juce::String (t));

        if (auto wave = track->insertWaveClip ("Take", wav, { engine::TimeRange (engine::TimePosition(), engine::TimePosition::fromSeconds (1.0)), {} }, false))
            server.setFrontendId (*wave, "wave-" + juce::String (t));

        for (int c = 0; c < midiClipsPerTrack; ++c)
        {
            const auto start = engine::TimePosition::fromSeconds (c * 4.0);
            auto clip = track->insertMIDIClip ("Clip", engine::TimeRange (start, start + engine::TimeDuration::fromSeconds (4.0)), nullptr);
            server.setFrontendId (*clip, "clip-" + juce::String (t) + "-" + juce::String (c));

            const auto isLastClip = t == numTracks - 1 && c == midiClipsPerTrack - 1;
            const auto count = isLastClip ? notesLeft : notesPerClip;
            notesLeft -= count;

            for (int n = 0; n < count; ++n)
            {
                auto* note = clip->getSequence().addNote (36 + n % 48, engine::BeatPosition::fromBeats ((n % 32) * 0.25),
                                                          engine::BeatDuration::fromBeats (0.25), 100, 0, undo);

                if (n % 2 == 0)
                    server.SetFrontendId (*note, "note-" + juce::String (t) + "-" + juce::String (c) + "-" + juce::String (n));
            }
        }

        // An effect of a type this build only keeps (its state goes out as it is).
        juce::ValueTree effect ("PLUGIN");
        effect.setProperty ("type", "tapeEcho", nullptr);
        effect.setProperty ("enabled", true, nullptr);
        effect.setProperty ("mix", 0.3, nullptr);
        effect.setProperty ("frontendId", "fx-" + juce::String (t), nullptr);
        track->pluginList.insertPlugin (effect, -1);
    }
}

// The burst's own messages, built before the clock starts, sent one after the other: the loop
// costs the encoding and the sends and nothing else.
void sendBare (juce::OSCSender& sender, const std::vector<juce::OSCMessage>& messages)
{
    for (const auto& message : messages)
        sender.send (message);
}

std::vector<juce::OSCMessage> asMessages (const std::vector<std::vector<char>>& datagrams)
{
    std::vector<juce::OSCMessage> messages;

    for (const auto& datagram : datagrams)
        if (auto parsed = parseOscDatagram (datagram.data(), datagram.size()); parsed.message.has_value())
            messages.push_back (*parsed.message);

    return messages;
}
} // namespace

int main()
{
    const auto folder = usePrivateFolders();
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    DatagramCounter counter;

    if (! counter.isBound())
    {
        std::fprintf (stderr, "Port %d is taken (a server running?): nothing measured.\n", frontEndPort);
        return 1;
    }

    const auto projectFile = folder.getChildFile ("projects").getChildFile ("large.orv");
    const auto wav = folder.getChildFile ("take.wav");

    {
        // One second of silence: enough for a readable source.
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::FileOutputStream (wav), 48000.0, 1, 16, {}, 0));
        juce::AudioBuffer<float> silence (1, 48000);
        silence.clear();
        writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples());
    }

    double saveSeconds = 0.0, loadSeconds = 0.0, loadRequestSeconds = 0.0, burstSeconds = 0.0, bareSeconds = 0.0;
    long long firstBurstReceived = 0, burstReceived = 0, bareReceived = 0;
    std::vector<juce::OSCMessage> burstCopy;

    {
        const QuietStandardOutput quiet;
        Orvanth server;
        server.createNewEdit();
        buildProject (server, wav);

        // The first burst gives the notes without ids theirs.
        auto before = counter.count();
        server.sendProjectStateViaOSC();
        firstBurstReceived = counter.waitFor (before + burstMessages) - before;

        // The second one, untimed, is what the bare loop sends.
        before = counter.count();
        counter.startRecording();
        server.sendProjectStateViaOSC();
        counter.waitFor (before + burstMessages);
        burstCopy = asMessages (counter.takeRecorded());

        saveSeconds = bestSecondsOf ([&] { server.oscMessageReceived (asRequest ("/daw/project/save", projectFile.getFullPathName())); });
        loadSeconds = bestSecondsOf ([&] { server.loadEdit (projectFile); });

        before = counter.count();
        loadRequestSeconds = bestSecondsOf ([&] { server.oscMessageReceived (asRequest ("/daw/project/load", projectFile.getFullPathName())); });
        counter.waitFor (before + repeats * (burstMessages + 1));

        before = counter.count();
        burstSeconds = bestSecondsOf ([&] { server.sendProjectStateViaOSC(); });
        burstReceived = counter.waitFor (before + repeats * burstMessages) - before;

        juce::OSCSender bare;
        bare.connect ("127.0.0.1", frontEndPort);
        before = counter.count();
        bareSeconds = bestSecondsOf ([&] { sendBare (bare, burstCopy); });
        bareReceived = counter.waitFor (before + repeats * burstMessages) - before;
    }

    const auto burstRate = (double) burstMessages / burstSeconds;
    const auto bareRate = (double) burstMessages / bareSeconds;

    std::printf ("Project of %d tracks, %d MIDI clips, %d notes; file %.1f MB; receive buffer %d KB\n",
                 numTracks, numTracks * midiClipsPerTrack, totalNotes,
                 (double) projectFile.getSize() / (1024.0 * 1024.0), counter.bufferBytes() / 1024);
    std::printf ("save request                 %8.3f s\n", saveSeconds);
    std::printf ("load (read, replace the edit) %7.3f s\n", loadSeconds);
    std::printf ("load request with its burst  %8.3f s\n", loadRequestSeconds);
    const auto ratio = burstRate / bareRate;
    const auto allArrived = firstBurstReceived == burstMessages && burstReceived == repeats * burstMessages
                         && (long long) burstCopy.size() == burstMessages;

    std::printf ("burst: %lld messages in %.3f s = %.0f messages/s; bare OSCSender loop %.0f messages/s; ratio %.2f\n",
                 burstMessages, burstSeconds, burstRate, bareRate, ratio);
    std::printf ("received: first burst %lld of %lld, timed bursts %lld of %lld, bare loop %lld of %lld\n",
                 firstBurstReceived, burstMessages, burstReceived, repeats * burstMessages, bareReceived, repeats * burstMessages);
    std::printf ("goal: burst at least 0.8x the bare loop's messages per second, every message arrived: %s\n",
                 ratio >= 0.8 && allArrived ? "MET" : "NOT MET");

    folder.deleteRecursively();
    return 0;
}
