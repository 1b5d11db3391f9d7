#pragma once

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvanth::test
{
// Records what the other clients of the JACK server that JACK_DEFAULT_SERVER names play: every
// audio output port except the driver's own ("system:") is connected to this client, and the sum
// of all of them is kept, mono, from start() on, up to the given length. Each cycle lands at its
// place on the server's clock: a cycle this client misses on a busy machine leaves silence in its
// place rather than pulling what follows earlier.
class JackCapture
{
public:
    explicit JackCapture (double maxSeconds)
    {
        // A busy server may turn a new client away for want of time: a few more tries.
        for (int attempt = 0; attempt < 5 && client == nullptr; ++attempt)
        {
            if (attempt > 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (100 << attempt));

            jack_status_t status {};
            client = jack_client_open ("orvanth-test-capture", JackNoStartServer, &status);
        }

        if (client == nullptr)
            return;

        sampleRate = (double) jack_get_sample_rate (client);
        samples.assign ((size_t) (maxSeconds * sampleRate), 0.0f);
        input = jack_port_register (client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback (client, process, this);
        jack_set_xrun_callback (client, countXRun, this);

        if (input == nullptr || jack_activate (client) != 0)
        {
            jack_client_close (client);
            client = nullptr;
        }
    }

    ~JackCapture()
    {
        if (client != nullptr)
        {
            jack_deactivate (client);
            jack_client_close (client);
        }
    }

    JackCapture (const JackCapture&) = delete;
    JackCapture& operator= (const JackCapture&) = delete;

    bool isOpen() const noexcept    { return client != nullptr; }
    double getSampleRate() const    { return sampleRate; }

    // Connects every player's output port to this client; the number of ports connected.
    int connectPlayers()
    {
        int connected = 0;
        const char** ports = jack_get_ports (client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);

        for (int i = 0; ports != nullptr && ports[i] != nullptr; ++i)
        {
            const std::string name (ports[i]);

            if (name.rfind ("system:", 0) == 0 || name.rfind ("orvanth-test-capture:", 0) == 0)
                continue;

            if (jack_connect (client, ports[i], jack_port_name (input)) == 0)
                ++connected;
        }

        jack_free (ports);
        return connected;
    }

    void start() noexcept    { recording = true; }

    // Cycles in which some client of the server (the player, or this one) missed its deadline.
    int getXRunCount() const noexcept   { return xruns.load(); }

    // When they happened, in seconds of the recording (as far as the server's clock tells).
    std::vector<double> xrunTimes() const
    {
        const std::lock_guard<std::mutex> guard (xrunLock);
        return xrunSeconds;
    }
    void stop() noexcept     { recording = false; }

    // What was recorded so far.
    std::vector<float> recorded() const
    {
        const auto count = std::min (written.load(), samples.size());
        return { samples.begin(), samples.begin() + (std::ptrdiff_t) count };
    }

private:
    static int process (jack_nframes_t frames, void* arg)
    {
        auto& self = *static_cast<JackCapture*> (arg);

        if (! self.recording.load())
            return 0;

        const auto* in = static_cast<const float*> (jack_port_get_buffer (self.input, frames));
        const auto cycleStart = jack_last_frame_time (self.client);

        if (! self.started)
        {
            self.firstFrame = cycleStart;
            self.started = true;
        }

        const auto at = std::min ((size_t) (cycleStart - self.firstFrame), self.samples.size());
        const auto count = std::min ((size_t) frames, self.samples.size() - at);
        std::memcpy (self.samples.data() + at, in, count * sizeof (float));
        self.written.store (at + count);
        return 0;
    }

    // On JACK's notification thread, not the audio one.
    static int countXRun (void* arg)
    {
        auto& self = *static_cast<JackCapture*> (arg);
        self.xruns.fetch_add (1);

        if (self.recording.load() && self.started)
        {
            const std::lock_guard<std::mutex> guard (self.xrunLock);
            self.xrunSeconds.push_back ((double) (jack_frame_time (self.client) - self.firstFrame) / self.sampleRate);
        }

        return 0;
    }

    jack_client_t* client = nullptr;
    jack_port_t* input = nullptr;
    double sampleRate = 0.0;
    std::vector<float> samples;
    std::atomic<size_t> written { 0 };
    jack_nframes_t firstFrame = 0;      // written by the process callback before `started`
    std::atomic<bool> started { false };
    std::atomic<bool> recording { false };
    std::atomic<int> xruns { 0 };
    mutable std::mutex xrunLock;
    std::vector<double> xrunSeconds;
};
} // namespace orvanth::test
