/*
 * Wraps a device type so that its listeners hear of a device-list change only when the device
 * names really differ, and so that each device it creates reports the channels it was opened with
 * as active. The wrapper listens to the wrapped type for its whole life. Each report is deferred
 * to an async update, which rescans and compares the names with those saved by the previous
 * scanForDevices. Devices from createDevice are wrapped in DeviceWithRequestedChannels, which
 * forwards everything but the active-channel queries. getIndexOfDevice unwraps them again so that
 * the wrapped type can find its own device.
 */
#include "engine/devices/DeviceTypeIgnoringPortChanges.h"

namespace engine
{

namespace
{
    /** A device that reports the channels it was opened with (those that exist) as active. */
    class DeviceWithRequestedChannels final : public juce::AudioIODevice
    {
    public:
        // The base is built before the member, so the name and type name are still read from
        // deviceToWrap before it is moved into wrapped.
        explicit DeviceWithRequestedChannels (std::unique_ptr<juce::AudioIODevice> deviceToWrap)
            : juce::AudioIODevice (deviceToWrap->getName(), deviceToWrap->getTypeName()),
              wrapped (std::move (deviceToWrap))
        {
        }

        juce::AudioIODevice& getWrapped() const noexcept                 { return *wrapped; }

        juce::StringArray getOutputChannelNames() override               { return wrapped->getOutputChannelNames(); }
        juce::StringArray getInputChannelNames() override                { return wrapped->getInputChannelNames(); }
        juce::Array<double> getAvailableSampleRates() override           { return wrapped->getAvailableSampleRates(); }
        juce::Array<int> getAvailableBufferSizes() override              { return wrapped->getAvailableBufferSizes(); }
        int getDefaultBufferSize() override                              { return wrapped->getDefaultBufferSize(); }

        juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                           double sampleRate, int bufferSizeSamples) override
        {
            const auto error = wrapped->open (inputChannels, outputChannels, sampleRate, bufferSizeSamples);
            // Requested bits beyond the device's channel names are dropped, so the active set
            // names only channels that exist.
            openedInputs = limitTo (inputChannels, wrapped->getInputChannelNames().size());
            openedOutputs = limitTo (outputChannels, wrapped->getOutputChannelNames().size());
            return error;
        }

        void close() override
        {
            wrapped->close();
            // Cleared so that a closed device reports no active channels.
            openedInputs.clear();
            openedOutputs.clear();
        }

        bool isOpen() override                                           { return wrapped->isOpen(); }
        void start (juce::AudioIODeviceCallback* callback) override      { wrapped->start (callback); }
        void stop() override                                             { wrapped->stop(); }
        bool isPlaying() override                                        { return wrapped->isPlaying(); }
        juce::String getLastError() override                             { return wrapped->getLastError(); }
        int getCurrentBufferSizeSamples() override                       { return wrapped->getCurrentBufferSizeSamples(); }
        double getCurrentSampleRate() override                           { return wrapped->getCurrentSampleRate(); }
        int getCurrentBitDepth() override                                { return wrapped->getCurrentBitDepth(); }
        // The recorded request, not the wrapped device's own report, so the answer is the same
        // straight after open() as later.
        juce::BigInteger getActiveOutputChannels() const override        { return openedOutputs; }
        juce::BigInteger getActiveInputChannels() const override         { return openedInputs; }
        int getOutputLatencyInSamples() override                         { return wrapped->getOutputLatencyInSamples(); }
        int getInputLatencyInSamples() override                          { return wrapped->getInputLatencyInSamples(); }
        bool hasControlPanel() const override                            { return wrapped->hasControlPanel(); }
        bool showControlPanel() override                                 { return wrapped->showControlPanel(); }
        bool setAudioPreprocessingEnabled (bool enabled) override        { return wrapped->setAudioPreprocessingEnabled (enabled); }
        int getXRunCount() const noexcept override                       { return wrapped->getXRunCount(); }

    private:
        std::unique_ptr<juce::AudioIODevice> wrapped;
        juce::BigInteger openedInputs, openedOutputs;

        // Clears every bit at or above numChannels. For example, bits 0–5 with numChannels 4: the
        // highest bit 5 is at least 4, so setRange clears 5 + 1 − 4 = 2 bits from bit 4, leaving
        // bits 0–3. An empty set has highest bit −1 and comes back unchanged.
        static juce::BigInteger limitTo (juce::BigInteger channels, int numChannels)
        {
            if (channels.getHighestBit() >= numChannels)
                channels.setRange (numChannels, channels.getHighestBit() + 1 - numChannels, false);

            return channels;
        }
    };
}

DeviceTypeIgnoringPortChanges::DeviceTypeIgnoringPortChanges (std::unique_ptr<juce::AudioIODeviceType> typeToWrap)
    : juce::AudioIODeviceType (typeToWrap->getTypeName()),
      wrapped (std::move (typeToWrap))
{
    // Stays registered until the destructor; every report from the wrapped type arrives in
    // audioDeviceListChanged.
    wrapped->addListener (this);
}

DeviceTypeIgnoringPortChanges::~DeviceTypeIgnoringPortChanges()
{
    // Cancelled before the listener is removed, so a queued update cannot run handleAsyncUpdate on
    // a destroyed object.
    cancelPendingUpdate();
    wrapped->removeListener (this);
}

void DeviceTypeIgnoringPortChanges::scanForDevices()
{
    wrapped->scanForDevices();
    // Kept as the baseline that handleAsyncUpdate compares a fresh scan against.
    lastInputNames = wrapped->getDeviceNames (true);
    lastOutputNames = wrapped->getDeviceNames (false);
}

juce::StringArray DeviceTypeIgnoringPortChanges::getDeviceNames (bool wantInputNames) const
{
    return wrapped->getDeviceNames (wantInputNames);
}

int DeviceTypeIgnoringPortChanges::getDefaultDeviceIndex (bool forInput) const
{
    return wrapped->getDefaultDeviceIndex (forInput);
}

int DeviceTypeIgnoringPortChanges::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    // Devices made by createDevice are wrappers the wrapped type never saw, so its own device is
    // looked up instead; any other device is passed through as it is.
    if (auto* ours = dynamic_cast<DeviceWithRequestedChannels*> (device))
        return wrapped->getIndexOfDevice (&ours->getWrapped(), asInput);

    return wrapped->getIndexOfDevice (device, asInput);
}

bool DeviceTypeIgnoringPortChanges::hasSeparateInputsAndOutputs() const
{
    return wrapped->hasSeparateInputsAndOutputs();
}

juce::AudioIODevice* DeviceTypeIgnoringPortChanges::createDevice (const juce::String& outputDeviceName,
                                                                  const juce::String& inputDeviceName)
{
    // The unique_ptr owns the new device until the wrapper takes it over. A null from the wrapped
    // type gives null here too.
    if (auto device = std::unique_ptr<juce::AudioIODevice> (wrapped->createDevice (outputDeviceName, inputDeviceName)))
        return new DeviceWithRequestedChannels (std::move (device));

    return nullptr;
}

void DeviceTypeIgnoringPortChanges::audioDeviceListChanged()
{
    // Deferred to a later turn of the message loop; several reports before then lead to a single
    // update.
    triggerAsyncUpdate();
}

void DeviceTypeIgnoringPortChanges::handleAsyncUpdate()
{
    // Copied before scanForDevices overwrites the saved lists.
    const auto inputs = lastInputNames;
    const auto outputs = lastOutputNames;
    scanForDevices();

    // StringArray equality compares the names element by element, so a reordering counts as a
    // change as well as an added or removed name.
    if (inputs != lastInputNames || outputs != lastOutputNames)
        callDeviceChangeListeners();
}

} // namespace engine
