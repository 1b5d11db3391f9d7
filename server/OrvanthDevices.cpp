#include "server/Orvanth.h"

#include "server/ServerLog.h"

void Orvanth::sendDeviceConfigurationUpdate()
{
    auto& audioDevices = deviceManager.deviceManager;
    juce::OSCMessage update ("/daw/devices/update");

    if (audioDevices.getCurrentAudioDevice() != nullptr)
    {
        const auto setup = audioDevices.getAudioDeviceSetup();
        const auto latencyMs = setup.sampleRate > 0.0 ? setup.bufferSize / setup.sampleRate * 1000.0 : 0.0;

        update.addString (nameOrNone (setup.inputDeviceName));
        update.addString (nameOrNone (setup.outputDeviceName));
        update.addFloat32 ((float) setup.sampleRate);
        update.addInt32 (setup.bufferSize);
        update.addFloat32 ((float) latencyMs);
    }
    else
    {
        update.addString ("None");
        update.addString ("None");
        update.addFloat32 (0.0f);
        update.addInt32 (0);
        update.addFloat32 (0.0f);
    }

    sendMessage (update);
}

void Orvanth::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (edit != nullptr && source == &edit->getTransport())
    {
        logLine ("Transport state changed");
        return;
    }

    if (source != &deviceManager.deviceManager)
        return;

    deviceChangeQueue.push (std::chrono::steady_clock::now());
    logLine ("Audio device configuration changed - queued for processing (queue size: "
             + juce::String ((int) deviceChangeQueue.size()) + ")");

    if (! isProcessingDeviceChange)
        processNextDeviceChange();
}

void Orvanth::processNextDeviceChange()
{
    if (deviceChangeQueue.empty())
    {
        isProcessingDeviceChange = false;
        logLine ("Device change queue empty - processing complete");
        return;
    }

    isProcessingDeviceChange = true;
    deviceChangeQueue.pop();
    logLine ("Processing device change from queue (remaining: " + juce::String ((int) deviceChangeQueue.size()) + ")");

    auto& audioDevices = deviceManager.deviceManager;

    if (audioDevices.getCurrentAudioDevice() != nullptr)
    {
        const auto setup = audioDevices.getAudioDeviceSetup();
        logLine ("Device changed - Input: " + nameOrNone (setup.inputDeviceName)
                 + ", Output: " + nameOrNone (setup.outputDeviceName));
        sendDeviceConfigurationUpdate();
        logLine ("Sent device configuration update via OSC");
    }
    else
    {
        logLine ("Warning: No audio device available after change");
        sendDeviceConfigurationUpdate();
    }

    // Notices go out at least a millisecond apart. The step must not reach a server that is gone.
    juce::Timer::callAfterDelay (1, [self = juce::WeakReference<Orvanth> (this)]
    {
        if (self != nullptr)
            self->processNextDeviceChange();
    });
}
