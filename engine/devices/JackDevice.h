#pragma once

#include "engine/devices/JackClient.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <memory>
#include <vector>

namespace engine
{

/** An audio device that plays through a JACK client: our ports, connected to the chosen
    capture and playback clients' ports.

    The ports and the channels that play are fixed while the client is active: open() registers
    and picks them, and only then activates the client, so JACK's process callback never sees a
    set that is being changed. The channels reported active are the ones opened (those that
    exist), whatever JACK's connections do later; someone rewiring the ports by hand changes the
    sound, not the set-up.

    Starting and stopping hand the callback over with atomics: stop() returns only after a
    callback in progress has finished, and the process callback never locks.

    When the server changes its period or rate, the callback is held back (the process callback
    plays silence) until the message thread has started it again for the new format: the render
    is prepared there, and the device manager reads the new set-up and tells its listeners once.
    A period larger than the first block the callback was handed after the open reaches it in
    consecutive pieces of at most that size, so nothing downstream grows on the audio thread.
*/
class JackDevice final : public juce::AudioIODevice,
                         private juce::AsyncUpdater
{
public:
    JackDevice (std::shared_ptr<JackClient>, const juce::String& inputClientName, const juce::String& outputClientName);
    ~JackDevice() override;

    const juce::String& getInputClientName() const noexcept     { return inputClientName; }
    const juce::String& getOutputClientName() const noexcept    { return outputClientName; }

    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override;
    juce::Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override                          { return getCurrentBufferSizeSamples(); }

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                       double sampleRate, int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override                                       { return deviceIsOpen.load(); }
    void start (juce::AudioIODeviceCallback*) override;
    void stop() override;
    bool isPlaying() override                                    { return callback.load() != nullptr; }
    juce::String getLastError() override                         { return lastError; }

    int getCurrentBufferSizeSamples() override;
    double getCurrentSampleRate() override;
    int getCurrentBitDepth() override                            { return 32; }
    juce::BigInteger getActiveOutputChannels() const override    { return openedOutputs; }
    juce::BigInteger getActiveInputChannels() const override     { return openedInputs; }
    int getOutputLatencyInSamples() override;
    int getInputLatencyInSamples() override;
    int getXRunCount() const noexcept override                   { return client->getXRunCount() - xrunsAtOpen; }

private:
    std::shared_ptr<JackClient> client;
    juce::String inputClientName, outputClientName;
    juce::String lastError;
    juce::BigInteger openedInputs, openedOutputs;
    std::atomic<bool> deviceIsOpen { false };

    // Registered once, on the first open, one per channel of the chosen clients.
    std::vector<jack_port_t*> inputPorts, outputPorts;

    // Written only while the client is inactive; read by the process callback.
    std::vector<jack_port_t*> playingInputs, playingOutputs;
    std::vector<const float*> inputBuffers;
    std::vector<float*> outputBuffers;

    // Process callback: the largest block handed to the callback since the open (0 before the
    // first), and so the largest piece of a cycle it is ever handed.
    jack_nframes_t largestBlock = 0;

    std::atomic<juce::AudioIODeviceCallback*> callback { nullptr };
    std::atomic<int> callbacksInProgress { 0 };
    int xrunsAtOpen = 0;

    // The format the callback was last started with, and the changes it has not been told of.
    std::atomic<jack_nframes_t> startedPeriod { 0 }, startedSampleRate { 0 };
    std::atomic<int> pendingFormatChanges { 0 };

    void formatChanged (jack_nframes_t period, jack_nframes_t sampleRate);
    void handleAsyncUpdate() override;

    bool registerPorts();
    void unregisterPorts();
    void connectPlayingPorts();
    void process (jack_nframes_t numFrames) noexcept;

    static int processCallback (jack_nframes_t, void*);

    JUCE_DECLARE_NON_COPYABLE (JackDevice)
};

} // namespace engine
