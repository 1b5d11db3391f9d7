#include "engine/devices/JackDeviceType.h"

#include "engine/devices/JackDevice.h"

#include <algorithm>

namespace engine
{

namespace
{
    // How often to try again to close a dead connection whose JACK thread had not yet ended: it
    // ends a few milliseconds after the server has gone, which may be seconds after the server
    // reported its end.
    constexpr int closeRetryMs = 10;
}

JackDeviceType::JackDeviceType (juce::String name)
    : juce::AudioIODeviceType ("JACK"),
      clientName (std::move (name))
{
}

JackDeviceType::~JackDeviceType()
{
    cancelPendingUpdate();
    stopTimer();

    if (client != nullptr)
        client->setOnShutdown (nullptr);

    for (auto& own : devicesOwnClients)
        if (auto connection = own.lock())
            connection->setOnShutdown (nullptr);
}

std::shared_ptr<JackClient> JackDeviceType::connect()
{
    auto connection = JackClient::connect (clientName.toRawUTF8());

    if (connection != nullptr)
        connection->setOnShutdown ([this] { triggerAsyncUpdate(); });

    return connection;
}

void JackDeviceType::scanForDevices()
{
    inputNames.clear();
    outputNames.clear();

    // A server that went away takes its devices with it; the update that reports this lets go
    // of the dead connection, and a scan after that connects anew once it is closed.
    if (client != nullptr && ! client->isAlive())
    {
        triggerAsyncUpdate();
        return;
    }

    if (client == nullptr)
        client = connect();

    if (client != nullptr)
    {
        // A client whose ports send sound is a device we can record from, and the other way round.
        inputNames = client->getClientsWithPorts (JackPortIsOutput);
        outputNames = client->getClientsWithPorts (JackPortIsInput);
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

    if (client == nullptr || ! client->isAlive())
        return nullptr;

    auto live = client;

    // A second device playing at once (rare: the manager closes one before it opens the next)
    // gets a connection of its own.
    if (live->owner.load() != nullptr)
    {
        if (auto own = connect())
        {
            devicesOwnClients.erase (std::remove_if (devicesOwnClients.begin(), devicesOwnClients.end(),
                                                     [] (auto& c) { return c.expired(); }),
                                     devicesOwnClients.end());
            devicesOwnClients.push_back (own);
            live = std::move (own);
        }
    }

    auto* device = new JackDevice (std::move (live),
                                   inputNames.contains (inputDeviceName) ? inputDeviceName : juce::String(),
                                   outputNames.contains (outputDeviceName) ? outputDeviceName : juce::String());

    // The device plays on through a new period; the device manager, told that its devices
    // changed, finds its device still listed, reads the set-up again and announces it once.
    device->setOnPeriodChange ([this] { callDeviceChangeListeners(); });
    return device;
}

// A connection was shut down by its server. Its devices are reported gone, also when a server
// of the same name is back already: the device manager then closes the device that played
// through the dead connection, and a later scan (a list or set request) finds the new server.
void JackDeviceType::handleAsyncUpdate()
{
    if (client != nullptr && ! client->isAlive())
    {
        client->setOnShutdown (nullptr);
        client.reset();
    }

    inputNames.clear();
    outputNames.clear();
    callDeviceChangeListeners();
    closeDeadConnections();
}

// After the listeners, so the device has stopped its callback: closing a connection ends
// JACK's process thread, which must not be cut off in the middle of a render.
void JackDeviceType::closeDeadConnections()
{
    if (JackClient::closeDeadClients())
        stopTimer();
    else
        startTimer (closeRetryMs);
}

void JackDeviceType::timerCallback()
{
    closeDeadConnections();
}

} // namespace engine
