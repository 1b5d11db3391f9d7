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
        std::shared_ptr<JackClient> connection (new JackClient (client));
        jack_on_shutdown (client, shutdownCallback, connection.get());

        // Counted here, not by a device: JACK's notification thread may report an xrun at any
        // moment of the client's life, also while a device that played through it is deleted.
        jack_set_xrun_callback (client, xrunCallback, connection.get());
        return connection;
    }

    return nullptr;
}

JackClient::JackClient (jack_client_t* c) : client (c) {}

JackClient::~JackClient()
{
    if (client != nullptr)
        jack_client_close (client);
}

juce::String JackClient::getName() const
{
    return juce::String (juce::CharPointer_UTF8 (jack_get_client_name (client)));
}

void JackClient::setOnShutdown (std::function<void()> callback)
{
    const juce::ScopedLock sl (shutdownLock);
    onShutdown = std::move (callback);
}

void JackClient::shutdownCallback (void* argument)
{
    auto& self = *static_cast<JackClient*> (argument);
    self.alive = false;

    const juce::ScopedLock sl (self.shutdownLock);

    if (self.onShutdown != nullptr)
        self.onShutdown();
}

int JackClient::xrunCallback (void* argument)
{
    static_cast<JackClient*> (argument)->xruns.fetch_add (1);
    return 0;
}

juce::StringArray JackClient::getClientsWithPorts (unsigned long portFlags) const
{
    juce::StringArray names;
    const auto ownName = getName();

    forEachPort (client, portFlags, [&] (const juce::String& port)
    {
        const auto owner = port.upToFirstOccurrenceOf (":", false, false);

        if (owner != ownName)
            names.addIfNotAlreadyThere (owner);
    });

    return names;
}

juce::StringArray JackClient::getPortsOf (const juce::String& clientName, unsigned long portFlags) const
{
    juce::StringArray ports;

    forEachPort (client, portFlags, [&] (const juce::String& port)
    {
        if (port.upToFirstOccurrenceOf (":", false, false) == clientName)
            ports.add (port);
    });

    return ports;
}

} // namespace engine
