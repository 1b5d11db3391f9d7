#include "engine/devices/JackDeviceType.h"

#include "engine/devices/JackDevice.h"

namespace engine
{

JackDeviceType::JackDeviceType (juce::String name)
    : juce::AudioIODeviceType ("JACK"),
      clientName (std::move (name))
{
}

JackDeviceType::~JackDeviceType()
{
    cancelPendingUpdate();

    if (client != nullptr)
        client->setOnShutdown (nullptr);
}

std::shared_ptr<JackClient> JackDeviceType::getLiveClient()
{
    if (client == nullptr || ! client->isAlive())
    {
        if (client != nullptr)
            client->setOnShutdown (nullptr);

        client = JackClient::connect (clientName.toRawUTF8());

        // The server went away: the devices are gone from the list (looked at on the message thread).
        if (client != nullptr)
            client->setOnShutdown ([this] { triggerAsyncUpdate(); });
    }

    return client;
}

void JackDeviceType::scanForDevices()
{
    inputNames.clear();
    outputNames.clear();

    if (auto live = getLiveClient())
    {
        // A client whose ports send sound is a device we can record from, and the other way round.
        inputNames = live->getClientsWithPorts (JackPortIsOutput);
        outputNames = live->getClientsWithPorts (JackPortIsInput);
    }
}

juce::StringArray JackDeviceType::getDeviceNames (bool wantInputNames) const
{
    return wantInputNames ? inputNames : outputNames;
}

int JackDeviceType::getDefaultDeviceIndex (bool) const
{
    return 0;
}

int JackDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    if (auto* jack = dynamic_cast<JackDevice*> (device))
        return asInput ? inputNames.indexOf (jack->getInputClientName())
                       : outputNames.indexOf (jack->getOutputClientName());

    return -1;
}

juce::AudioIODevice* JackDeviceType::createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName)
{
    if (! inputNames.contains (inputDeviceName) && ! outputNames.contains (outputDeviceName))
        return nullptr;

    auto live = getLiveClient();

    if (live == nullptr)
        return nullptr;

    // A second device playing at once (rare: the manager closes one before it opens the next)
    // gets a connection of its own.
    if (live->owner.load() != nullptr)
        if (auto own = JackClient::connect (clientName.toRawUTF8()))
            live = std::move (own);

    return new JackDevice (std::move (live),
                           inputNames.contains (inputDeviceName) ? inputDeviceName : juce::String(),
                           outputNames.contains (outputDeviceName) ? outputDeviceName : juce::String());
}

void JackDeviceType::handleAsyncUpdate()
{
    const auto inputs = inputNames;
    const auto outputs = outputNames;
    scanForDevices();

    if (inputs != inputNames || outputs != outputNames)
        callDeviceChangeListeners();
}

} // namespace engine
