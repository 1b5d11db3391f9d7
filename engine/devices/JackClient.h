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
*/
class JackClient
{
public:
    /** Null when no server answers (JACK is never started for us). */
    static std::shared_ptr<JackClient> connect (const char* clientName);

    ~JackClient();

    jack_client_t* get() const noexcept         { return client; }
    juce::String getName() const;

    /** False once the server has shut this client down. */
    bool isAlive() const noexcept               { return alive.load(); }

    /** Called on JACK's own thread when the server shuts the client down. */
    void setOnShutdown (std::function<void()> callback);

    /** Client names that own ports of the given direction (JackPortIsOutput: sources of sound,
        the capture side; JackPortIsInput: the playback side), this client's own left out.
    */
    juce::StringArray getClientsWithPorts (unsigned long portFlags) const;

    /** The full names of one client's ports of the given direction, in the server's order. */
    juce::StringArray getPortsOf (const juce::String& clientName, unsigned long portFlags) const;

    /** Xruns the server has reported to this client since it connected. */
    int getXRunCount() const noexcept          { return xruns.load(); }

    /** The device currently playing through this connection (at most one at a time). */
    std::atomic<const void*> owner { nullptr };

private:
    explicit JackClient (jack_client_t*);

    jack_client_t* client = nullptr;
    std::atomic<bool> alive { true };
    std::atomic<int> xruns { 0 };
    std::function<void()> onShutdown;
    juce::CriticalSection shutdownLock;

    static void shutdownCallback (void*);
    static int xrunCallback (void*);

    JUCE_DECLARE_NON_COPYABLE (JackClient)
};

} // namespace engine
