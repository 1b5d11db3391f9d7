#pragma once

#include <jack/jack.h>

#include <atomic>
#include <cstdint>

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
        jack_status_t status {};
        client = jack_client_open ("orvanth-test-clock", JackNoStartServer, &status);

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
