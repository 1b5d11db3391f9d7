/*
 * Reports and changes the audio device set-up over OSC. Change notices from the device manager are
 * queued and drained one step at a time. Each step sends the current configuration to
 * /daw/devices/update and schedules the next step a millisecond later through a weak reference,
 * while isProcessingDeviceChange marks that a drain is running. Each of the five device requests
 * enters through a route wrapper that logs its arrival and returns ClosingLine::write, then
 * reaches a handler that replies on a fixed response address or answers with an error code. The
 * three set requests edit a copy of the current set-up and apply it through changeDeviceSetup,
 * which puts the previous set-up back when the change leaves no device open.
 */
#include "server/Orvanth.h"

#include "server/ServerLog.h"

// Always sends the same five arguments in the same order (input name, output name, sample rate,
// buffer size, latency), so a receiver can read one layout whether or not a device is open. With
// no device it sends "None", "None" and zeros.
void Orvanth::sendDeviceConfigurationUpdate()
{
    auto& audioDevices = deviceManager.deviceManager;
    juce::OSCMessage update ("/daw/devices/update");

    if (audioDevices.getCurrentAudioDevice() != nullptr)
    {
        const auto setup = audioDevices.getAudioDeviceSetup();
        // Latency is one buffer's duration: 512 samples at 48000 Hz gives 512 / 48000 * 1000 ≈
        // 10.67 ms. A rate of zero or below yields 0 instead of dividing by it.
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

// Transport notices are only logged. Any broadcaster other than the transport or the device
// manager is ignored. A device notice adds one queue entry and starts a drain only when none is
// running, so a burst of notices lengthens the queue instead of starting parallel chains.
void Orvanth::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (edit != nullptr && source == &edit->getTransport())
    {
        logLine ("Transport state changed");
        return;
    }

    if (source != &deviceManager.deviceManager)
        return;

    // One entry per notice and one pop per drain step, so three notices arriving together produce
    // three update messages.
    deviceChangeQueue.push (std::chrono::steady_clock::now());
    logLine ("Audio device configuration changed - queued for processing (queue size: "
             + juce::String ((int) deviceChangeQueue.size()) + ")");

    // While a drain runs, its pending timer step will reach the new entry, so starting here too
    // would send the entry twice as fast and interleave two chains.
    if (! isProcessingDeviceChange)
        processNextDeviceChange();
}

// Runs one drain step per call: it pops one entry, logs the set-up and sends an update. Each
// update describes the set-up at the time of the step, not at the time of the notice. The flag is
// cleared only by a call that finds the queue empty, so every chain ends with one extra timer step
// after its last entry.
void Orvanth::processNextDeviceChange()
{
    if (deviceChangeQueue.empty())
    {
        isProcessingDeviceChange = false;
        logLine ("Device change queue empty - processing complete");
        return;
    }

    // Set before anything is sent, so a notice raised during this step only queues and does not
    // start a second chain.
    isProcessingDeviceChange = true;
    deviceChangeQueue.pop();
    logLine ("Processing device change from queue (remaining: " + juce::String ((int) deviceChangeQueue.size()) + ")");

    auto& audioDevices = deviceManager.deviceManager;

    // Both branches send an update (with placeholders when no device is open); only the log lines
    // differ.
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

//==============================================================================
// The five device requests. The dispatcher-side wrappers write the arrival line; the handlers
// catch standard exceptions themselves and answer them with EXCEPTION.

namespace
{
    // Errors for a request go to the same response address as its success reply.
    const juce::String listReplyAddress = "/daw/devices/list/response";
    const juce::String settingsReplyAddress = "/daw/devices/settings/response";
    const juce::String setDeviceReplyAddress = "/daw/devices/set/response";
    const juce::String sampleRateReplyAddress = "/daw/devices/samplerate/set/response";
    const juce::String bufferSizeReplyAddress = "/daw/devices/buffersize/set/response";

    // Same formula as the configuration update: 256 samples at 44100 Hz gives about 5.80 ms, and a
    // non-positive rate gives 0.
    double latencyMs (int bufferSize, double sampleRate)
    {
        return sampleRate > 0.0 ? bufferSize / sampleRate * 1000.0 : 0.0;
    }

    // Returns an empty suffix when no id was sent, so the log line reads the same as before.
    juce::String withRequestId (const std::optional<juce::String>& requestId)
    {
        return requestId.has_value() ? " with request ID: " + *requestId : juce::String();
    }

    // JUCE closes the open device before it tries the new set-up; when that fails (a device name
    // that does not exist, say) the machine would be left silent. The previous set-up is put back.
    juce::String changeDeviceSetup (juce::AudioDeviceManager& devices, const juce::AudioDeviceManager::AudioDeviceSetup& wanted)
    {
        const auto previous = devices.getAudioDeviceSetup();
        const bool hadDevice = devices.getCurrentAudioDevice() != nullptr;
        // The true argument marks the set-up as the user's chosen one.
        const auto error = devices.setAudioDeviceSetup (wanted, true);

        // A restore is tried only when a device was open before and the failed call left none
        // open. A failure that keeps a device open is left as it is.
        if (error.isNotEmpty() && hadDevice && devices.getCurrentAudioDevice() == nullptr)
        {
            // The restore's own error is not reported. The original error is still returned, so
            // the caller answers with a failure even when the old set-up came back.
            if (devices.setAudioDeviceSetup (previous, true).isEmpty())
                logLine ("Restored the previous audio device set-up");
        }

        return error;
    }
}

// The list and settings wrappers read the request id here to log it and pass it on. The three set
// wrappers leave the id to their handlers, which read it with the other arguments. Each wrapper
// returns write, so the dispatcher logs its closing line.
Orvanth::ClosingLine Orvanth::handleDevicesListRoute (const juce::OSCMessage& message)
{
    const auto requestId = extractRequestId (message);
    logLine ("Device list request received" + withRequestId (requestId));
    handleDeviceListRequest (requestId);
    return ClosingLine::write;
}

Orvanth::ClosingLine Orvanth::handleDevicesSettingsGetRoute (const juce::OSCMessage& message)
{
    const auto requestId = extractRequestId (message);
    logLine ("Device settings request received" + withRequestId (requestId));
    handleGetSettingsRequest (requestId);
    return ClosingLine::write;
}

Orvanth::ClosingLine Orvanth::handleDevicesSetRoute (const juce::OSCMessage& message)
{
    logLine ("Set device request received");
    handleSetDeviceRequest (message);
    return ClosingLine::write;
}

Orvanth::ClosingLine Orvanth::handleDevicesSampleRateSetRoute (const juce::OSCMessage& message)
{
    logLine ("Set sample rate request received");
    handleSetSampleRateRequest (message);
    return ClosingLine::write;
}

Orvanth::ClosingLine Orvanth::handleDevicesBufferSizeSetRoute (const juce::OSCMessage& message)
{
    logLine ("Set buffer size request received");
    handleSetBufferSizeRequest (message);
    return ClosingLine::write;
}

// Reply layout: optional request id, 1, input count, input names, output count, output names,
// current input and output names, sample rate and buffer size. The current rate and buffer size
// come from the open device, not from the stored set-up.
void Orvanth::handleDeviceListRequest (const std::optional<juce::String>& requestId)
{
    try
    {
        logLine ("Getting audio device list");

        auto& audioDevices = deviceManager.deviceManager;
        auto* device = audioDevices.getCurrentAudioDevice();
        const auto& types = audioDevices.getAvailableDeviceTypes();

        // With no device types there is nothing to scan, so the request gets a NO_DEVICES error
        // instead of an empty list.
        if (types.isEmpty())
        {
            logLine ("No audio device types available");
            sendOSCErrorWithRequestId (listReplyAddress, requestId, "No audio device types available", "NO_DEVICES");
            return;
        }

        // The first type only; the device manager puts a type that has devices first. Scanned
        // now: a JACK server that started (or came back) after us is listed.
        auto* type = types.getFirst();
        type->scanForDevices();
        const auto inputs = type->getDeviceNames (true);
        const auto outputs = type->getDeviceNames (false);

        juce::OSCMessage reply (listReplyAddress);

        if (requestId.has_value())
            reply.addString (*requestId);

        // The status field; the dispatcher's unknown-command reply puts 0 in this place.
        reply.addInt32 (1);
        // Each name list is preceded by its length so the reader knows where it ends: two inputs
        // and three outputs give 1, 2, a, b, 3, x, y, z.
        reply.addInt32 (inputs.size());

        for (auto& name : inputs)
            reply.addString (name);

        reply.addInt32 (outputs.size());

        for (auto& name : outputs)
            reply.addString (name);

        if (device != nullptr)
        {
            const auto setup = audioDevices.getAudioDeviceSetup();
            reply.addString (nameOrNone (setup.inputDeviceName));
            reply.addString (nameOrNone (setup.outputDeviceName));
            reply.addFloat32 ((float) device->getCurrentSampleRate());
            reply.addInt32 (device->getCurrentBufferSizeSamples());
        }
        else
        {
            reply.addString ("None");
            reply.addString ("None");
            reply.addFloat32 (0.0f);
            reply.addInt32 (0);
        }

        sendMessage (reply);
        logLine ("Sent device list with " + juce::String (inputs.size()) + " input devices and "
                 + juce::String (outputs.size()) + " output devices");
    }
    catch (const std::exception& e)
    {
        logLine ("Exception in handleDeviceListRequest: " + juce::String (e.what()));
        sendOSCErrorWithRequestId (listReplyAddress, requestId, "Failed to get device list: " + juce::String (e.what()), "EXCEPTION");
    }
}

// Answers NO_DEVICE when nothing is open, because the available rates and sizes can only be asked
// of an open device. Reply layout: optional id, 1, input name, input channel count, output name,
// output channel count, rate, buffer size, rate count, rates, size count, sizes, latency.
void Orvanth::handleGetSettingsRequest (const std::optional<juce::String>& requestId)
{
    try
    {
        logLine ("Getting current audio device settings");

        auto& audioDevices = deviceManager.deviceManager;
        auto* device = audioDevices.getCurrentAudioDevice();

        if (device == nullptr)
        {
            sendOSCErrorWithRequestId (settingsReplyAddress, requestId, "No audio device currently active", "NO_DEVICE");
            return;
        }

        const auto setup = audioDevices.getAudioDeviceSetup();
        const auto rates = device->getAvailableSampleRates();
        const auto sizes = device->getAvailableBufferSizes();

        juce::OSCMessage reply (settingsReplyAddress);

        if (requestId.has_value())
            reply.addString (*requestId);

        reply.addInt32 (1);
        reply.addString (nameOrNone (setup.inputDeviceName));
        // A channel count is the number of enabled bits in the set-up's mask: channels 0 and 1
        // enabled give 2.
        reply.addInt32 (setup.inputChannels.countNumberOfSetBits());
        reply.addString (nameOrNone (setup.outputDeviceName));
        reply.addInt32 (setup.outputChannels.countNumberOfSetBits());
        reply.addFloat32 ((float) setup.sampleRate);
        reply.addInt32 (setup.bufferSize);
        reply.addInt32 (rates.size());

        for (auto rate : rates)
            reply.addFloat32 ((float) rate);

        reply.addInt32 (sizes.size());

        for (auto size : sizes)
            reply.addInt32 (size);

        reply.addFloat32 ((float) latencyMs (setup.bufferSize, setup.sampleRate));
        sendMessage (reply);

        // This log uses the raw names, so an unset device shows as blank here instead of "None".
        logLine ("Sent current device settings - Input: " + setup.inputDeviceName + ", Output: " + setup.outputDeviceName
                 + ", Sample Rate: " + juce::String (setup.sampleRate) + ", Buffer Size: " + juce::String (setup.bufferSize));
    }
    catch (const std::exception& e)
    {
        logLine ("Exception in handleGetSettingsRequest: " + juce::String (e.what()));
        sendOSCErrorWithRequestId (settingsReplyAddress, requestId, "Failed to get device settings: " + juce::String (e.what()), "EXCEPTION");
    }
}

void Orvanth::handleSetDeviceRequest (const juce::OSCMessage& message)
{
    // Built before the try block so the catch handler can still answer with the request id.
    const RequestArguments args (message);

    try
    {
        if (args.size() < 2)
        {
            sendOSCErrorWithRequestId (setDeviceReplyAddress, args.requestId(),
                                       "Invalid message format. Expected: [requestId (optional), type (string), deviceName (string)]",
                                       "INVALID_MESSAGE_FORMAT");
            return;
        }

        const auto type = args.getString (1);
        const auto name = args.getString (2);
        logLine ("Setting " + type + " device to: " + name);

        auto& audioDevices = deviceManager.deviceManager;
        auto setup = audioDevices.getAudioDeviceSetup();

        // Only the named side changes. The other device name, the rate and the buffer size are
        // carried over from the current set-up.
        if (type == "input")
            setup.inputDeviceName = name;
        else if (type == "output")
            setup.outputDeviceName = name;
        else
        {
            sendOSCErrorWithRequestId (setDeviceReplyAddress, args.requestId(),
                                       "Invalid device type. Expected 'input' or 'output', got: " + type, "INVALID_PARAMETER");
            return;
        }

        // The names are checked against the type's list: as the machine has it now.
        if (auto* deviceType = audioDevices.getCurrentDeviceTypeObject())
            deviceType->scanForDevices();

        // The reply echoes the requested type and name on success. On failure it carries the
        // device manager's error text with DEVICE_SET_ERROR.
        const auto error = changeDeviceSetup (audioDevices, setup);

        if (error.isNotEmpty())
        {
            logLine ("Failed to set device: " + error);
            sendOSCErrorWithRequestId (setDeviceReplyAddress, args.requestId(),
                                       "Failed to set " + type + " device: " + error, "DEVICE_SET_ERROR");
            return;
        }

        logLine ("Successfully set " + type + " device to: " + name);
        sendOSCResponseWithRequestId (setDeviceReplyAddress, true, args.requestId(),
                                      { juce::OSCArgument (type), juce::OSCArgument (name) });
    }
    catch (const std::exception& e)
    {
        logLine ("Exception in handleSetDeviceRequest: " + juce::String (e.what()));
        sendOSCErrorWithRequestId (setDeviceReplyAddress, args.requestId(), "Failed to set device: " + juce::String (e.what()), "EXCEPTION");
    }
}

// Reads the rate as a float and stores it in the set-up's double. The success reply echoes the
// requested rate, not a rate read back from the device.
void Orvanth::handleSetSampleRateRequest (const juce::OSCMessage& message)
{
    const RequestArguments args (message);

    try
    {
        if (args.size() < 1)
        {
            sendOSCErrorWithRequestId (sampleRateReplyAddress, args.requestId(),
                                       "Invalid message format. Expected: [requestId (optional), sampleRate (float)]",
                                       "INVALID_MESSAGE_FORMAT");
            return;
        }

        // Checked before reading, so a string argument gets INVALID_PARAMETER instead of a
        // converted value.
        if (! args.isNumber (1))
        {
            sendOSCErrorWithRequestId (sampleRateReplyAddress, args.requestId(), "Sample rate must be a number", "INVALID_PARAMETER");
            return;
        }

        const auto rate = args.getNumberAsFloat (1);
        logLine ("Setting sample rate to: " + formatJuceFloat (rate));

        auto& audioDevices = deviceManager.deviceManager;
        auto setup = audioDevices.getAudioDeviceSetup();
        // Only the rate changes; both device names and the buffer size stay as they are.
        setup.sampleRate = rate;

        const auto error = changeDeviceSetup (audioDevices, setup);

        if (error.isNotEmpty())
        {
            logLine ("Failed to set sample rate: " + error);
            sendOSCErrorWithRequestId (sampleRateReplyAddress, args.requestId(), "Failed to set sample rate: " + error, "SAMPLERATE_SET_ERROR");
            return;
        }

        logLine ("Successfully set sample rate to: " + formatJuceFloat (rate));
        sendOSCResponseWithRequestId (sampleRateReplyAddress, true, args.requestId(), { juce::OSCArgument (rate) });
    }
    catch (const std::exception& e)
    {
        logLine ("Exception in handleSetSampleRateRequest: " + juce::String (e.what()));
        sendOSCErrorWithRequestId (sampleRateReplyAddress, args.requestId(), "Failed to set sample rate: " + juce::String (e.what()), "EXCEPTION");
    }
}

// Same flow as the sample-rate request, with the buffer size read as an int. The success reply
// carries the size and the latency it gives.
void Orvanth::handleSetBufferSizeRequest (const juce::OSCMessage& message)
{
    const RequestArguments args (message);

    try
    {
        if (args.size() < 1)
        {
            sendOSCErrorWithRequestId (bufferSizeReplyAddress, args.requestId(),
                                       "Invalid message format. Expected: [requestId (optional), bufferSize (int)]",
                                       "INVALID_MESSAGE_FORMAT");
            return;
        }

        if (! args.isNumber (1))
        {
            sendOSCErrorWithRequestId (bufferSizeReplyAddress, args.requestId(), "Buffer size must be a number", "INVALID_PARAMETER");
            return;
        }

        const auto size = args.getNumberAsInt (1);
        logLine ("Setting buffer size to: " + juce::String (size));

        auto& audioDevices = deviceManager.deviceManager;
        auto setup = audioDevices.getAudioDeviceSetup();
        // Only the buffer size changes; the device names and the rate stay as they are.
        setup.bufferSize = size;

        const auto error = changeDeviceSetup (audioDevices, setup);

        if (error.isNotEmpty())
        {
            logLine ("Failed to set buffer size: " + error);
            sendOSCErrorWithRequestId (bufferSizeReplyAddress, args.requestId(), "Failed to set buffer size: " + error, "BUFFERSIZE_SET_ERROR");
            return;
        }

        // The rate of the submitted set-up, that is the one in force before the call.
        const auto latency = latencyMs (size, setup.sampleRate);
        // For example, a size of 256 with a set-up rate of 44100 logs and replies 256 and about
        // 5.80 ms.
        logLine ("Successfully set buffer size to: " + juce::String (size) + " (latency: " + juce::String (latency) + "ms)");
        sendOSCResponseWithRequestId (bufferSizeReplyAddress, true, args.requestId(),
                                      { juce::OSCArgument (size), juce::OSCArgument ((float) latency) });
    }
    catch (const std::exception& e)
    {
        logLine ("Exception in handleSetBufferSizeRequest: " + juce::String (e.what()));
        sendOSCErrorWithRequestId (bufferSizeReplyAddress, args.requestId(), "Failed to set buffer size: " + juce::String (e.what()), "EXCEPTION");
    }
}
