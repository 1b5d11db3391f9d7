#pragma once

#include "engine/devices/JackClient.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include <memory>

namespace engine
{

/** The JACK device type: the clients of the server that have capture or playback ports are its
    input and output devices.

    It connects to the server once, on the first scan, and lists and plays through that one
    connection (see JackClient): start-up makes one client registration, not one per scan and
    per device tried. Only changes of the device list are reported to listeners, never changes
    of port connections.
*/
class JackDeviceType final : public juce::AudioIODeviceType,
                             private juce::AsyncUpdater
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
    juce::StringArray inputNames, outputNames;

    std::shared_ptr<JackClient> getLiveClient();
    void handleAsyncUpdate() override;

    JUCE_DECLARE_NON_COPYABLE (JackDeviceType)
};

} // namespace engine
