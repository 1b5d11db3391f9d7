#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

namespace engine
{

/** Wraps a device type (JACK) whose devices report every change of their port connections as a
    change of the device list.

    JACK connects a newly opened device's ports a cycle or so after the open returns, so each
    open is followed by such a report, which JUCE's device manager would broadcast as a second,
    separate set-up change. Here only real changes of the device list are passed on, and the
    wrapped devices report the channels they were opened with as their active ones, so the
    manager's set-up is right from the start.

    A report is looked at on a later turn of the message loop, never inside the call that made
    it: JACK reports during a device's open(), and a manager told then that the list changed
    would close (and delete) the very device whose open() is still running.
*/
class DeviceTypeIgnoringPortChanges  : public juce::AudioIODeviceType,
                                       private juce::AudioIODeviceType::Listener,
                                       private juce::AsyncUpdater
{
public:
    explicit DeviceTypeIgnoringPortChanges (std::unique_ptr<juce::AudioIODeviceType> typeToWrap);
    ~DeviceTypeIgnoringPortChanges() override;

    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice*, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override;
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

private:
    std::unique_ptr<juce::AudioIODeviceType> wrapped;
    juce::StringArray lastInputNames, lastOutputNames;

    void audioDeviceListChanged() override;
    void handleAsyncUpdate() override;

    JUCE_DECLARE_NON_COPYABLE (DeviceTypeIgnoringPortChanges)
};

} // namespace engine
