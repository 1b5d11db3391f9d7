#pragma once

#include <jack/jack.h>

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

namespace engine
{

/** One connection to the JACK server, shared by the device type's scans and the device it opens.

    Each new connection costs the server a client registration (about a tenth of a second), so
    the process keeps this one for as long as the server runs: listing the devices reads ports
    through it, and a device plays through it. When the server goes away the connection is
    dead and a later scan makes a new one.

    A dead connection is never used again, not even to close it: libjack does not survive
    jack_client_close on a client that its server has shut down. Its memory is left behind.
*/
class JackClient
{
public:
    /** Null when no server answers (JACK is never started for us). */
    static std::shared_ptr<JackClient> connect (const char* clientName);

    ~JackClient();

    jack_client_t* get() const noexcept         { return client; }
    const juce::String& getName() const noexcept { return name; }

    /** False once the server has shut this client down. */
    bool isAlive() const noexcept               { return callbacks->alive.load(); }

    /** Called on one of JACK's threads when the server shuts the client down. */
    void setOnShutdown (std::function<void()> callback);

    /** Called on JACK's notification thread when the server's period or rate may have changed,
        with the period and rate now in force. While a period changes, no process callback runs.
        JACK also calls it once when the client is activated.
    */
    void setOnFormatChange (std::function<void (jack_nframes_t period, jack_nframes_t sampleRate)> callback);

    /** Client names that own ports of the given direction (JackPortIsOutput: sources of sound,
        the capture side; JackPortIsInput: the playback side), this client's own left out.
        Empty once the connection is dead.
    */
    juce::StringArray getClientsWithPorts (unsigned long portFlags) const;

    /** The full names of one client's ports of the given direction, in the server's order. */
    juce::StringArray getPortsOf (const juce::String& clientName, unsigned long portFlags) const;

    /** Xruns the server has reported to this client since it connected. */
    int getXRunCount() const noexcept          { return callbacks->xruns.load(); }

    /** The device currently playing through this connection (at most one at a time). */
    std::atomic<const void*> owner { nullptr };

private:
    // What JACK's threads call into. Freed only after jack_client_close has stopped them, so
    // left behind together with a dead client, whose threads may still be finishing.
    struct Callbacks
    {
        jack_client_t* client = nullptr;
        std::atomic<bool> alive { true };
        std::atomic<int> xruns { 0 };
        std::function<void()> onShutdown;
        std::function<void (jack_nframes_t, jack_nframes_t)> onFormatChange;
        juce::CriticalSection lock;     // never held across a call into libjack
    };

    JackClient (jack_client_t*, std::unique_ptr<Callbacks>);

    jack_client_t* client = nullptr;
    juce::String name;
    Callbacks* callbacks = nullptr;

    static void shutdownCallback (void*);
    static int xrunCallback (void*);
    static int bufferSizeCallback (jack_nframes_t, void*);
    static int sampleRateCallback (jack_nframes_t, void*);

    JUCE_DECLARE_NON_COPYABLE (JackClient)
};

} // namespace engine
