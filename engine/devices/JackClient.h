#pragma once

#include <jack/jack.h>
#include <sys/types.h>

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace engine
{

/** One connection to the JACK server, shared by the device type's scans and the device it opens.

    Each new connection costs the server a client registration (about a tenth of a second), so
    the process keeps this one for as long as the server runs: listing the devices reads ports
    through it, and a device plays through it. When the server goes away the connection is
    dead and a later scan makes a new one.

    A dead connection still holds what the server shared with it: about a hundred megabytes of
    locked shared memory, its sockets and its threads. jack_client_close gives all of it back, but
    only once the JACK thread that reported the shutdown has ended (closeIfDead): the close cancels
    that thread wherever it is, and a server stopped by a signal reports the shutdown before it
    closes the client's sockets, so the thread goes on with its own clean-up until then and may be
    cancelled holding a lock the close waits for. That may take as long as the server takes to go
    (a real driver closes slower than the dummy one, and the server closes its driver first), so
    nothing here waits for it: a dead connection waits on a list of the process (message thread
    only) until closeDeadClients finds its thread ended, also once its object is gone.

    The next jack_client_open frees every client of a dead server by itself, and closing one of
    those afterwards frees it twice. So connect() first closes the dead connections it can, and
    opens nothing while one is left: it answers null, and a later try connects. A closed
    connection stays a valid object for those still holding it: isAlive() is false, get() null,
    its queries answer nothing.

    Everything here but the callbacks belongs to the message thread.
*/
class JackClient
{
public:
    /** Null when no server answers (JACK is never started for us), and while a dead connection
        cannot be closed yet: try again later.
    */
    static std::shared_ptr<JackClient> connect (const char* clientName);

    /** Closes every dead connection that can be closed now (see closeIfDead), held or let go.
        False while one cannot yet: try again shortly.
    */
    static bool closeDeadClients();

    /** A dead connection whose reporting thread still runs is left to closeDeadClients. */
    ~JackClient();

    /** Null once the connection is closed. */
    jack_client_t* get() const noexcept         { return client; }
    const juce::String& getName() const noexcept { return name; }

    /** False once the server has shut this client down, and after it is closed. */
    bool isAlive() const noexcept               { return client != nullptr && callbacks->alive.load(); }

    /** Closes the connection if its server has shut it down, giving back all it held; every use
        after that does nothing. False only while the thread that reported the shutdown still
        runs (until the server has closed its side, which a server slow to go may put off for
        seconds), when closing would cancel it in the middle of its clean-up: try again shortly.
    */
    bool closeIfDead();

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
    int getXRunCount() const noexcept           { return callbacks != nullptr ? callbacks->xruns.load() : xrunsWhenClosed; }

    /** The device currently playing through this connection (at most one at a time). */
    std::atomic<const void*> owner { nullptr };

private:
    // What JACK's threads call into, and the connection they belong to. Freed only after
    // jack_client_close has stopped them.
    struct Callbacks
    {
        jack_client_t* client = nullptr;
        std::atomic<bool> alive { true };
        std::atomic<int> shutdownsInProgress { 0 };    // libjack may call it from more than one thread
        std::atomic<pid_t> shutdownReporter { 0 };     // the thread that called it last
        std::atomic<int> xruns { 0 };
        std::function<void()> onShutdown;
        std::function<void (jack_nframes_t, jack_nframes_t)> onFormatChange;
        // Taken by the message thread to change the functions above, and by JACK's threads while
        // they call them (the format callbacks around their jack_get_* calls too); never by the
        // process callback.
        juce::CriticalSection lock;
    };

    JackClient (jack_client_t*, std::unique_ptr<Callbacks>);

    jack_client_t* client = nullptr;
    juce::String name;
    Callbacks* callbacks = nullptr;
    int xrunsWhenClosed = 0;

    void close();
    void forget();

    static bool canBeClosed (const Callbacks&) noexcept;
    static void closeConnection (Callbacks*);
    static std::vector<Callbacks*>& deadConnectionsLetGo();

    static void shutdownCallback (void*);
    static int xrunCallback (void*);
    static int bufferSizeCallback (jack_nframes_t, void*);
    static int sampleRateCallback (jack_nframes_t, void*);

    JUCE_DECLARE_NON_COPYABLE (JackClient)
};

} // namespace engine
