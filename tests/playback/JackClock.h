#pragma once

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <utility>

namespace orvanth::test
{
// Reads the frame clock of the JACK server that JACK_DEFAULT_SERVER names. On a loaded machine
// the dummy driver's clock falls behind the wall clock; playback follows the audio clock, so
// that is what tests compare the play position with.
class JackClock
{
public:
    JackClock()
    {
        // A server busy with other clients (a loaded machine) may turn a new one away for want
        // of time: a few more tries, further apart each time.
        for (int attempt = 0; attempt < 5 && client == nullptr; ++attempt)
        {
            if (attempt > 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (100 << attempt));

            jack_status_t status {};
            client = jack_client_open ("orvanth-test-clock", JackNoStartServer, &status);
        }

        if (client != nullptr)
        {
            sampleRate = (double) jack_get_sample_rate (client);
            period = (double) jack_get_buffer_size (client);
            jack_set_xrun_callback (client, countXRun, this);
            jack_activate (client);
        }
    }

    ~JackClock()
    {
        if (client != nullptr)
        {
            jack_deactivate (client);
            jack_client_close (client);
        }
    }

    JackClock (const JackClock&) = delete;
    JackClock& operator= (const JackClock&) = delete;

    bool isOpen() const noexcept        { return client != nullptr; }

    // The server's current time in seconds of audio.
    double nowSeconds() const           { return client != nullptr ? (double) jack_frame_time (client) / sampleRate : 0.0; }

    // The audio time at which `read` was called, bracketed within one period: a reading that a
    // busy machine delayed between the clock and `read` is taken again.
    template <typename Read>
    std::pair<double, decltype (std::declval<Read>()())> timed (Read&& read) const
    {
        for (;;)
        {
            const auto before = nowSeconds();
            auto value = read();
            const auto after = nowSeconds();

            if (after - before <= getPeriodSeconds())
                return { 0.5 * (before + after), std::move (value) };
        }
    }

    // Sleeps until `seconds` of audio have passed, or `wallTimeout` of real time.
    bool waitAudioSeconds (double seconds, std::chrono::milliseconds wallTimeout = std::chrono::seconds (30)) const
    {
        const auto end = nowSeconds() + seconds;
        const auto deadline = std::chrono::steady_clock::now() + wallTimeout;

        while (nowSeconds() < end)
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }

        return true;
    }

    // Cycles in which some client did not finish in time (on a loaded machine, ours may then
    // miss the cycle, and its play head rightly moves on one period less).
    int getXRunCount() const noexcept   { return xruns.load(); }
    double getPeriodSeconds() const     { return period / sampleRate; }

private:
    jack_client_t* client = nullptr;
    double sampleRate = 48000.0, period = 256.0;
    std::atomic<int> xruns { 0 };

    static int countXRun (void* self)
    {
        ++static_cast<JackClock*> (self)->xruns;
        return 0;
    }
};
} // namespace orvanth::test
