#pragma once

#include "engine/devices/JackClient.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <functional>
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

    A change of the server's period does not interrupt the callback: every cycle reaches it
    whole, whatever its size, up to getLargestBlockSize() (larger ones in consecutive pieces of
    that size), so held notes and tails play on. The callback must be ready for blocks of that
    size from the start; start() hands it one silent block of it first, before telling it the
    device starts, so that what JUCE's device manager sizes on the audio thread for each block
    (its scratch buffer) is grown here instead. The new period is announced on the message thread
    (see setOnPeriodChange). A change of rate holds the callback back (the process callback plays
    silence) until the message thread has started it again for the new rate.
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

    /** The largest period a JACK server runs. */
    static constexpr int largestJackPeriod = 8192;

    /** The largest block the callback is handed while the device is open: the largest period
        JACK runs, or the period at the open when that is larger.
    */
    int getLargestBlockSize() const noexcept                     { return (int) largestBlock; }

    /** Message thread: called once for each change of period (same rate) after the callback
        plays on at the new period, so the device manager can read the set-up again and announce it.
    */
    void setOnPeriodChange (std::function<void()> callback)      { onPeriodChange = std::move (callback); }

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

    // Set at the open: the largest piece of a cycle the callback is ever handed.
    jack_nframes_t largestBlock = largestJackPeriod;

    std::atomic<juce::AudioIODeviceCallback*> callback { nullptr };
    std::atomic<int> callbacksInProgress { 0 };
    int xrunsAtOpen = 0;

    // The rate the callback was last started with and the rate changes it has not been told of;
    // the period last announced.
    std::atomic<jack_nframes_t> startedSampleRate { 0 }, announcedPeriod { 0 };
    std::atomic<int> pendingRateChanges { 0 };
    std::function<void()> onPeriodChange;

    void formatChanged (jack_nframes_t period, jack_nframes_t sampleRate);
    void handSilentLargestBlock (juce::AudioIODeviceCallback&);
    void handleAsyncUpdate() override;

    bool registerPorts();
    void unregisterPorts();
    void connectPlayingPorts();
    void process (jack_nframes_t numFrames) noexcept;

    static int processCallback (jack_nframes_t, void*);

    JUCE_DECLARE_NON_COPYABLE (JackDevice)
};

} // namespace engine
