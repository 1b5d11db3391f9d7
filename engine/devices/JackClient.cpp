#include "engine/devices/JackClient.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

namespace engine
{

namespace
{
    template <typename Fn>
    void forEachPort (jack_client_t* client, unsigned long portFlags, Fn&& fn)
    {
        if (client == nullptr)
            return;

        if (const char** ports = jack_get_ports (client, nullptr, JACK_DEFAULT_AUDIO_TYPE, portFlags))
        {
            for (int i = 0; ports[i] != nullptr; ++i)
                fn (juce::String (juce::CharPointer_UTF8 (ports[i])));

            jack_free (ports);
        }
    }

    void ignoreJackMessages (const char*) {}

    // Every connection not yet closed. Never freed, so that a connection that outlives static
    // destruction can still take itself off.
    std::vector<JackClient*>& openClients()
    {
        static auto* clients = new std::vector<JackClient*>();
        return *clients;
    }

    // True once the thread has ended; a thread that has ended but not been joined counts as ended.
    bool threadHasEnded (pid_t threadId) noexcept
    {
        return ::syscall (SYS_tgkill, ::getpid(), threadId, 0) != 0 && errno == ESRCH;
    }
}

std::shared_ptr<JackClient> JackClient::connect (const char* clientName)
{
    // The open below frees every client of a server that has gone: closing one of them after it
    // would free it twice. So they are closed first, and while one cannot be yet, nothing is
    // opened.
    if (! closeDeadClients())
        return nullptr;

    // A machine without a server is normal: the library would print every failed attempt.
    jack_set_error_function (ignoreJackMessages);
    jack_set_info_function (ignoreJackMessages);

    jack_status_t status {};

    if (auto* client = jack_client_open (clientName, JackNoStartServer, &status))
    {
        auto callbacks = std::make_unique<Callbacks>();
        callbacks->client = client;
        auto* arg = callbacks.get();

        // Counted here, not by a device: JACK's notification thread may report an xrun at any
        // moment of the client's life, also while a device that played through it is deleted.
        jack_on_shutdown (client, shutdownCallback, arg);
        jack_set_xrun_callback (client, xrunCallback, arg);
        jack_set_buffer_size_callback (client, bufferSizeCallback, arg);
        jack_set_sample_rate_callback (client, sampleRateCallback, arg);

        return std::shared_ptr<JackClient> (new JackClient (client, std::move (callbacks)));
    }

    return nullptr;
}

bool JackClient::closeDeadClients()
{
    bool allClosed = true;

    for (auto* open : std::vector<JackClient*> (openClients()))
        allClosed = open->closeIfDead() && allClosed;

    auto& letGo = deadConnectionsLetGo();

    for (auto it = letGo.begin(); it != letGo.end();)
    {
        if (canBeClosed (**it))
        {
            closeConnection (*it);
            it = letGo.erase (it);
        }
        else
        {
            allClosed = false;
            ++it;
        }
    }

    return allClosed;
}

// Never freed, so that a connection let go during static destruction still has a place.
std::vector<JackClient::Callbacks*>& JackClient::deadConnectionsLetGo()
{
    static auto* connections = new std::vector<Callbacks*>();
    return *connections;
}

JackClient::JackClient (jack_client_t* c, std::unique_ptr<Callbacks> cb)
    : client (c),
      name (juce::CharPointer_UTF8 (jack_get_client_name (c))),
      callbacks (cb.release())
{
    openClients().push_back (this);
}

JackClient::~JackClient()
{
    if (client == nullptr)
        return;

    if (callbacks->alive.load() || canBeClosed (*callbacks))
    {
        close();
        return;
    }

    // Its thread still runs: the connection outlives this object, without the functions that
    // point at our holders.
    {
        const juce::ScopedLock sl (callbacks->lock);
        callbacks->onShutdown = nullptr;
        callbacks->onFormatChange = nullptr;
    }

    deadConnectionsLetGo().push_back (callbacks);
    forget();
}

bool JackClient::closeIfDead()
{
    if (client == nullptr || callbacks->alive.load())
        return true;

    if (! canBeClosed (*callbacks))
        return false;

    close();
    return true;
}

bool JackClient::canBeClosed (const Callbacks& connection) noexcept
{
    return ! connection.alive.load() && connection.shutdownsInProgress.load() == 0
        && threadHasEnded (connection.shutdownReporter.load());
}

void JackClient::close()
{
    auto* connection = callbacks;
    forget();
    closeConnection (connection);
}

void JackClient::closeConnection (Callbacks* connection)
{
    {
        const juce::ScopedLock sl (connection->lock);
        connection->onShutdown = nullptr;
        connection->onFormatChange = nullptr;
    }

    // Closing stops JACK's threads (the process thread too), so the callbacks can go after it.
    // For a client its server shut down it reports a failure, yet gives back all the same the
    // shared memory, descriptors and threads the client held.
    jack_client_close (connection->client);
    delete connection;
}

void JackClient::forget()
{
    xrunsWhenClosed = callbacks->xruns.load();
    client = nullptr;
    callbacks = nullptr;

    auto& open = openClients();
    open.erase (std::remove (open.begin(), open.end(), this), open.end());
}

void JackClient::setOnShutdown (std::function<void()> callback)
{
    if (callbacks == nullptr)
        return;

    const juce::ScopedLock sl (callbacks->lock);
    callbacks->onShutdown = std::move (callback);
}

void JackClient::setOnFormatChange (std::function<void (jack_nframes_t, jack_nframes_t)> callback)
{
    if (callbacks == nullptr)
        return;

    const juce::ScopedLock sl (callbacks->lock);
    callbacks->onFormatChange = std::move (callback);
}

void JackClient::shutdownCallback (void* argument)
{
    auto& self = *static_cast<Callbacks*> (argument);
    self.shutdownsInProgress.fetch_add (1);
    self.shutdownReporter = (pid_t) ::syscall (SYS_gettid);
    self.alive = false;

    {
        const juce::ScopedLock sl (self.lock);

        if (self.onShutdown != nullptr)
            self.onShutdown();
    }

    // The last touch of `self`: once this thread has ended too, the message thread may close the
    // client and free it.
    self.shutdownsInProgress.fetch_sub (1);
}

int JackClient::xrunCallback (void* argument)
{
    static_cast<Callbacks*> (argument)->xruns.fetch_add (1);
    return 0;
}

int JackClient::bufferSizeCallback (jack_nframes_t period, void* argument)
{
    auto& self = *static_cast<Callbacks*> (argument);
    const juce::ScopedLock sl (self.lock);

    if (self.onFormatChange != nullptr)
        self.onFormatChange (period, jack_get_sample_rate (self.client));

    return 0;
}

int JackClient::sampleRateCallback (jack_nframes_t sampleRate, void* argument)
{
    auto& self = *static_cast<Callbacks*> (argument);
    const juce::ScopedLock sl (self.lock);

    if (self.onFormatChange != nullptr)
        self.onFormatChange (jack_get_buffer_size (self.client), sampleRate);

    return 0;
}

juce::StringArray JackClient::getClientsWithPorts (unsigned long portFlags) const
{
    juce::StringArray names;

    if (! isAlive())
        return names;

    forEachPort (client, portFlags, [&] (const juce::String& port)
    {
        const auto owner = port.upToFirstOccurrenceOf (":", false, false);

        if (owner != name)
            names.addIfNotAlreadyThere (owner);
    });

    return names;
}

juce::StringArray JackClient::getPortsOf (const juce::String& clientName, unsigned long portFlags) const
{
    juce::StringArray ports;

    if (! isAlive())
        return ports;

    forEachPort (client, portFlags, [&] (const juce::String& port)
    {
        if (port.upToFirstOccurrenceOf (":", false, false) == clientName)
            ports.add (port);
    });

    return ports;
}

} // namespace engine
