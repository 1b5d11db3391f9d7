#include "engine/devices/JackDevice.h"

#include <algorithm>
#include <thread>

namespace engine
{

namespace
{
    juce::StringArray shortNames (const juce::StringArray& fullNames)
    {
        juce::StringArray names;

        for (auto& name : fullNames)
            names.add (name.fromFirstOccurrenceOf (":", false, false));

        return names;
    }

    // The longest that JACK reports for any of the ports, in frames.
    int longestLatency (const std::vector<jack_port_t*>& ports, jack_latency_callback_mode_t mode)
    {
        jack_nframes_t latency = 0;

        for (auto* port : ports)
        {
            jack_latency_range_t range {};
            jack_port_get_latency_range (port, mode, &range);
            latency = std::max (latency, range.max);
        }

        return (int) latency;
    }
}

JackDevice::JackDevice (std::shared_ptr<JackClient> c, const juce::String& inputName, const juce::String& outputName)
    : juce::AudioIODevice (outputName.isNotEmpty() ? outputName : inputName, "JACK"),
      client (std::move (c)),
      inputClientName (inputName),
      outputClientName (outputName)
{
}

JackDevice::~JackDevice()
{
    close();
    unregisterPorts();
}

// Our inputs take the capture client's outputs, and our outputs feed the playback client's inputs.
juce::StringArray JackDevice::getOutputChannelNames()
{
    return shortNames (client->getPortsOf (outputClientName, JackPortIsInput));
}

juce::StringArray JackDevice::getInputChannelNames()
{
    return shortNames (client->getPortsOf (inputClientName, JackPortIsOutput));
}

juce::Array<double> JackDevice::getAvailableSampleRates()
{
    return { getCurrentSampleRate() };
}

juce::Array<int> JackDevice::getAvailableBufferSizes()
{
    return { getCurrentBufferSizeSamples() };
}

int JackDevice::getCurrentBufferSizeSamples()
{
    return client->isAlive() ? (int) jack_get_buffer_size (client->get()) : 0;
}

double JackDevice::getCurrentSampleRate()
{
    return client->isAlive() ? (double) jack_get_sample_rate (client->get()) : 0.0;
}

int JackDevice::getOutputLatencyInSamples()
{
    return client->isAlive() ? longestLatency (playingOutputs, JackPlaybackLatency) : 0;
}

int JackDevice::getInputLatencyInSamples()
{
    return client->isAlive() ? longestLatency (playingInputs, JackCaptureLatency) : 0;
}

//==============================================================================
juce::String JackDevice::open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                               double, int)
{
    close();
    lastError.clear();

    if (! client->isAlive())
        return lastError = "No JACK client running";

    // One device at a time plays through a connection: its callbacks are the client's.
    const void* none = nullptr;

    if (! client->owner.compare_exchange_strong (none, this) && none != this)
        return lastError = "The JACK client is in use by another device";

    if (! registerPorts())
    {
        client->owner = nullptr;
        return lastError = "Could not register the JACK ports";
    }

    openedInputs.clear();
    openedOutputs.clear();
    playingInputs.clear();
    playingOutputs.clear();

    for (int i = 0; i < (int) inputPorts.size(); ++i)
        if (inputChannels[i])
        {
            openedInputs.setBit (i);
            playingInputs.push_back (inputPorts[(size_t) i]);
        }

    for (int i = 0; i < (int) outputPorts.size(); ++i)
        if (outputChannels[i])
        {
            openedOutputs.setBit (i);
            playingOutputs.push_back (outputPorts[(size_t) i]);
        }

    inputBuffers.assign (playingInputs.size() + 1, nullptr);
    outputBuffers.assign (playingOutputs.size() + 1, nullptr);
    xrunsAtOpen = client->getXRunCount();

    auto* jack = client->get();
    largestBlock = std::max (jack_get_buffer_size (jack), (jack_nframes_t) largestJackPeriod);
    announcedPeriod = jack_get_buffer_size (jack);
    startedSampleRate = jack_get_sample_rate (jack);
    pendingRateChanges = 0;
    client->setOnFormatChange ([this] (jack_nframes_t period, jack_nframes_t rate) { formatChanged (period, rate); });
    jack_set_process_callback (jack, processCallback, this);

    // Everything the process callback reads is in place: only now may it run.
    if (jack_activate (jack) != 0)
    {
        client->setOnFormatChange (nullptr);
        client->owner = nullptr;
        return lastError = "Could not activate the JACK client";
    }

    deviceIsOpen = true;
    connectPlayingPorts();
    return lastError;
}

void JackDevice::close()
{
    // Once this returns, JACK's notification thread no longer reaches this device.
    if (deviceIsOpen.load())
        client->setOnFormatChange (nullptr);

    stop();

    if (! deviceIsOpen.exchange (false))
        return;

    // A client whose server has gone is not touched again: its process callback has ended.
    if (client->isAlive())
    {
        // Returns once the process callback has stopped for good; the ports lose their connections.
        jack_deactivate (client->get());
        jack_set_process_callback (client->get(), processCallback, nullptr);
    }

    cancelPendingUpdate();
    pendingRateChanges = 0;
    client->owner = nullptr;
}

bool JackDevice::registerPorts()
{
    if (! inputPorts.empty() || ! outputPorts.empty())
        return true;

    auto* jack = client->get();
    const auto numInputs = getInputChannelNames().size();
    const auto numOutputs = getOutputChannelNames().size();

    for (int i = 0; i < numInputs; ++i)
        if (auto* port = jack_port_register (jack, ("in_" + juce::String (i + 1)).toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0))
            inputPorts.push_back (port);

    for (int i = 0; i < numOutputs; ++i)
        if (auto* port = jack_port_register (jack, ("out_" + juce::String (i + 1)).toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0))
            outputPorts.push_back (port);

    if ((int) inputPorts.size() == numInputs && (int) outputPorts.size() == numOutputs)
        return true;

    // All or none: a later open must not play with fewer ports than channels.
    unregisterPorts();
    return false;
}

void JackDevice::unregisterPorts()
{
    if (client->isAlive())
        for (auto* port : inputPorts)
            jack_port_unregister (client->get(), port);

    if (client->isAlive())
        for (auto* port : outputPorts)
            jack_port_unregister (client->get(), port);

    inputPorts.clear();
    outputPorts.clear();
}

void JackDevice::connectPlayingPorts()
{
    if (! client->isAlive())
        return;

    auto* jack = client->get();
    const auto sources = client->getPortsOf (inputClientName, JackPortIsOutput);
    const auto destinations = client->getPortsOf (outputClientName, JackPortIsInput);

    for (int i = 0; i < (int) inputPorts.size() && i < sources.size(); ++i)
        if (openedInputs[i])
            jack_connect (jack, sources[i].toRawUTF8(), jack_port_name (inputPorts[(size_t) i]));

    for (int i = 0; i < (int) outputPorts.size() && i < destinations.size(); ++i)
        if (openedOutputs[i])
            jack_connect (jack, jack_port_name (outputPorts[(size_t) i]), destinations[i].toRawUTF8());
}

//==============================================================================
void JackDevice::start (juce::AudioIODeviceCallback* newCallback)
{
    if (! deviceIsOpen.load() || newCallback == callback.load())
        return;

    if (newCallback != nullptr)
    {
        handSilentLargestBlock (*newCallback);
        newCallback->audioDeviceAboutToStart (this);
    }

    auto* oldCallback = callback.exchange (newCallback);

    // The process callback counts itself in before it reads the pointer: once none is counted,
    // none can still be using the old one.
    while (callbacksInProgress.load() > 0)
        std::this_thread::yield();

    if (oldCallback != nullptr)
        oldCallback->audioDeviceStopped();
}

// Message thread, before the callback is told the device starts: JUCE's device manager sizes
// its scratch buffer to each block on the audio thread, and grows it when a block is larger than
// any before. Sized here to the largest block, it never grows there.
void JackDevice::handSilentLargestBlock (juce::AudioIODeviceCallback& target)
{
    const auto numInputs = (int) playingInputs.size();
    const auto numOutputs = (int) playingOutputs.size();
    juce::AudioBuffer<float> silence (std::max (1, numInputs + numOutputs), (int) largestBlock);
    silence.clear();

    std::vector<const float*> inputs;
    std::vector<float*> outputs;

    for (int i = 0; i < numInputs; ++i)
        inputs.push_back (silence.getReadPointer (i));

    for (int i = 0; i < numOutputs; ++i)
        outputs.push_back (silence.getWritePointer (numInputs + i));

    target.audioDeviceIOCallbackWithContext (inputs.data(), numInputs, outputs.data(), numOutputs, (int) largestBlock, {});
}

void JackDevice::stop()
{
    if (auto* oldCallback = callback.exchange (nullptr))
    {
        while (callbacksInProgress.load() > 0)
            std::this_thread::yield();

        oldCallback->audioDeviceStopped();
    }
}

void JackDevice::process (jack_nframes_t numFrames) noexcept
{
    const auto numInputs = (int) playingInputs.size();
    const auto numOutputs = (int) playingOutputs.size();

    for (int i = 0; i < numInputs; ++i)
        inputBuffers[(size_t) i] = static_cast<const float*> (jack_port_get_buffer (playingInputs[(size_t) i], numFrames));

    for (int i = 0; i < numOutputs; ++i)
        outputBuffers[(size_t) i] = static_cast<float*> (jack_port_get_buffer (playingOutputs[(size_t) i], numFrames));

    callbacksInProgress.fetch_add (1);

    // Held back while a new rate has not been prepared for.
    auto* current = pendingRateChanges.load() == 0 ? callback.load() : nullptr;

    if (current != nullptr)
    {
        // Whole, but for a period larger than any the callback was made ready for.
        for (jack_nframes_t done = 0; done < numFrames;)
        {
            const auto count = std::min (numFrames - done, largestBlock);

            current->audioDeviceIOCallbackWithContext (inputBuffers.data(), numInputs, outputBuffers.data(), numOutputs,
                                                       (int) count, {});
            done += count;

            for (int i = 0; i < numInputs; ++i)
                inputBuffers[(size_t) i] += count;

            for (int i = 0; i < numOutputs; ++i)
                outputBuffers[(size_t) i] += count;
        }
    }
    else
    {
        for (int i = 0; i < numOutputs; ++i)
            juce::FloatVectorOperations::clear (outputBuffers[(size_t) i], (int) numFrames);
    }

    callbacksInProgress.fetch_sub (1);
}

// JACK's notification thread. A new period plays on: the callback is ready for any block up to
// the largest, and only the message thread is told. A new rate must be prepared for: while the
// format changes the server runs no cycle, and the next one comes only after this returns, so
// the callback is held back before a block at the new rate can reach it. Nothing here waits for
// the message thread.
void JackDevice::formatChanged (jack_nframes_t period, jack_nframes_t sampleRate)
{
    if (sampleRate != startedSampleRate.load())
    {
        pendingRateChanges.fetch_add (1);

        while (callbacksInProgress.load() > 0)
            std::this_thread::yield();

        triggerAsyncUpdate();
    }
    else if (period != announcedPeriod.load())
    {
        triggerAsyncUpdate();
    }
}

// Message thread. After a new rate the callback starts again as after an open (the device
// manager reads the set-up and tells its listeners); after a new period it goes on, and only
// the announcement is made.
void JackDevice::handleAsyncUpdate()
{
    if (! deviceIsOpen.load() || ! client->isAlive())
        return;

    const auto period = jack_get_buffer_size (client->get());

    if (const auto changes = pendingRateChanges.load(); changes > 0)
    {
        startedSampleRate = jack_get_sample_rate (client->get());
        announcedPeriod = period;

        if (auto* current = callback.load())
        {
            current->audioDeviceStopped();
            current->audioDeviceAboutToStart (this);
        }

        // A change that came in meanwhile stays pending and brings its own update.
        pendingRateChanges.fetch_sub (changes);
        return;
    }

    if (announcedPeriod.exchange (period) != period && onPeriodChange != nullptr)
        onPeriodChange();
}

int JackDevice::processCallback (jack_nframes_t numFrames, void* argument)
{
    if (argument != nullptr)
        static_cast<JackDevice*> (argument)->process (numFrames);

    return 0;
}

} // namespace engine
