#pragma once

#include "engine/devices/JackDeviceType.h"

#include <memory>

namespace orvanth::test
{
// The device for the "system" client of the JACK server this process is pointed at, from a
// fresh scan of its own device type; null when there is none. Not opened.
struct SystemJackDevice
{
    engine::JackDeviceType type;
    std::unique_ptr<juce::AudioIODevice> device;

    SystemJackDevice()
    {
        type.scanForDevices();
        device.reset (type.createDevice ("system", "system"));
    }

    // Both channels of a stereo device, as an open takes them.
    static juce::BigInteger stereo()
    {
        juce::BigInteger channels;
        channels.setRange (0, 2, true);
        return channels;
    }
};
} // namespace orvanth::test
