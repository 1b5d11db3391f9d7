#pragma once

#include "engine/devices/JackClient.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include <memory>
#include <vector>

namespace engine
{

/** The JACK device type: the clients of the server that have capture or playback ports are its
    input and output devices.

    It connects to the server once, on the first scan, and lists and plays through that one
    connection (see JackClient): start-up makes one client registration, not one per scan and
    per device tried. A scan with no connection tries to make one, so a server that starts
    later, or again, is found by the next scan.

    The server going away is reported to listeners (on the message thread) as a device list
    without its devices, so the device manager closes the device that played through it. The
    dead connection is closed from a timer as soon as JACK lets it be (see JackClient), however
    long the server takes to go, and gives back what it held then, not at the next scan; nothing
    waits for it. Until then a scan finds no server: no new connection may be opened beside a
    dead one, and the scan after it connects. Changes of port connections are not reported.
*/
class JackDeviceType final : public juce::AudioIODeviceType,
                             private juce::AsyncUpdater,
                             private juce::Timer
{
public:
    explicit JackDeviceType (juce::String clientName = "Orvanth");
    ~JackDeviceType() override;

    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice*, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override       { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

private:
    juce::String clientName;
    std::shared_ptr<JackClient> client;
    std::vector<std::weak_ptr<JackClient>> devicesOwnClients;
    juce::StringArray inputNames, outputNames;

    std::shared_ptr<JackClient> connect();
    void handleAsyncUpdate() override;
    void closeDeadConnections();
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE (JackDeviceType)
};

} // namespace engine
