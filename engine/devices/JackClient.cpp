#include "engine/devices/JackClient.h"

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
}

std::shared_ptr<JackClient> JackClient::connect (const char* clientName)
{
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

JackClient::JackClient (jack_client_t* c, std::unique_ptr<Callbacks> cb)
    : client (c),
      name (juce::CharPointer_UTF8 (jack_get_client_name (c))),
      callbacks (cb.release())
{
}

JackClient::~JackClient()
{
    {
        const juce::ScopedLock sl (callbacks->lock);
        callbacks->onShutdown = nullptr;
        callbacks->onFormatChange = nullptr;
    }

    // Closing stops JACK's threads, so the callbacks can go after it. A client the server shut
    // down is left as it is (see the class comment): a few kilobytes, once per lost server.
    if (callbacks->alive.load())
    {
        jack_client_close (client);
        delete callbacks;
    }
}

void JackClient::setOnShutdown (std::function<void()> callback)
{
    const juce::ScopedLock sl (callbacks->lock);
    callbacks->onShutdown = std::move (callback);
}

void JackClient::setOnFormatChange (std::function<void (jack_nframes_t, jack_nframes_t)> callback)
{
    const juce::ScopedLock sl (callbacks->lock);
    callbacks->onFormatChange = std::move (callback);
}

void JackClient::shutdownCallback (void* argument)
{
    auto& self = *static_cast<Callbacks*> (argument);
    self.alive = false;

    const juce::ScopedLock sl (self.lock);

    if (self.onShutdown != nullptr)
        self.onShutdown();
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
