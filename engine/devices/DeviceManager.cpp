#include "engine/devices/DeviceManager.h"

#include "engine/Engine.h"
#include "engine/devices/JackDeviceType.h"
#include "engine/playback/EditPlaybackContext.h"

#include <algorithm>

namespace engine
{

namespace
{
    juce::PropertiesFile::Options settingsOptionsFor (const juce::String& applicationName)
    {
        juce::PropertiesFile::Options options;
        options.applicationName = applicationName;
        options.filenameSuffix = ".settings";
        options.folderName = applicationName;
        options.osxLibrarySubFolder = "Application Support";
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        return options;
    }

    bool hasAnyDevice (juce::AudioIODeviceType& type)
    {
        return ! type.getDeviceNames (false).isEmpty() || ! type.getDeviceNames (true).isEmpty();
    }

    // A listed device that refuses to open is most often a JACK server that did not answer a new
    // client in time (a loaded machine): it gets a few more tries, further apart each time,
    // before the process goes on without sound.
    constexpr int openRetries = 3;
    constexpr int firstRetryDelayMs = 250;
}

AudioDeviceManagerWithUsableTypesFirst::AudioDeviceManagerWithUsableTypesFirst()
{
    addAudioCallback (&silentCallback);
}

AudioDeviceManagerWithUsableTypesFirst::~AudioDeviceManagerWithUsableTypesFirst()
{
    removeAudioCallback (&silentCallback);
}

void AudioDeviceManagerWithUsableTypesFirst::SilentCallback::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs,
                                                                                             int numOutputs, int numSamples,
                                                                                             const juce::AudioIODeviceCallbackContext&)
{
    for (int channel = 0; channel < numOutputs; ++channel)
        if (outputs[channel] != nullptr)
            juce::FloatVectorOperations::clear (outputs[channel], numSamples);
}

void AudioDeviceManagerWithUsableTypesFirst::createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    juce::AudioDeviceManager::createAudioDeviceTypes (types);

    // Our own JACK type: one connection to the server for scanning and playing, and a process
    // callback that starts only once the device is fully open.
    for (int i = 0; i < types.size(); ++i)
        if (types[i]->getTypeName() == "JACK")
            types.set (i, new JackDeviceType(), true);

    for (auto* type : types)
        type->scanForDevices();

    // Among types without devices JACK comes first: a JACK server may start after us and is
    // found by the next scan, so the device requests, which look at the first type, see it.
    std::stable_partition (types.begin(), types.end(),
                           [] (juce::AudioIODeviceType* type) { return type->getTypeName() == "JACK"; });
    std::stable_partition (types.begin(), types.end(),
                           [] (juce::AudioIODeviceType* type) { return hasAnyDevice (*type); });
}

//==============================================================================
DeviceManager::DeviceManager (Engine& engine)
    : DeviceManager (engine.getPropertyStorage())
{
}

DeviceManager::DeviceManager (juce::PropertiesFile& settingsFile)
    : settings (settingsFile)
{
    deviceManager.addChangeListener (this);
}

DeviceManager::DeviceManager (const juce::String& applicationName)
    : ownedSettings (std::make_unique<juce::PropertiesFile> (settingsOptionsFor (applicationName))),
      settings (*ownedSettings)
{
    deviceManager.addChangeListener (this);
}

DeviceManager::~DeviceManager()
{
    playbackContexts.clear();
    deviceManager.removeChangeListener (this);
    deviceManager.closeAudioDevice();
}

juce::String DeviceManager::initialise (int numInputChannels, int numOutputChannels)
{
    auto saved = settings.getXmlValue (audioSetupSettingsKey);
    juce::String error;

    for (int attempt = 0;; ++attempt)
    {
        error = deviceManager.initialise (numInputChannels, numOutputChannels, saved.get(), true);

        // A saved device that no longer opens must not leave us silent when another one would.
        if (deviceManager.getCurrentAudioDevice() == nullptr && saved != nullptr)
            error = deviceManager.initialise (numInputChannels, numOutputChannels, nullptr, true);

        if (deviceManager.getCurrentAudioDevice() != nullptr || attempt == openRetries || ! anyDeviceListed())
            break;

        juce::Thread::sleep (firstRetryDelayMs << attempt);
    }

    rebuildOutputDevices();

    // Opening the device broadcasts a change that would reach listeners added after this call,
    // announcing again the set-up they read here: deliver it now, to us alone.
    deviceManager.dispatchPendingMessages();
    return error;
}

bool DeviceManager::anyDeviceListed()
{
    for (auto* type : deviceManager.getAvailableDeviceTypes())
        if (hasAnyDevice (*type))
            return true;

    return false;
}

OutputDevice* DeviceManager::getOutputDeviceAt (int index) const noexcept
{
    if (juce::isPositiveAndBelow (index, (int) outputDevices.size()))
        return outputDevices[(size_t) index].get();

    return nullptr;
}

EditPlaybackContext& DeviceManager::getOrCreatePlaybackContext (Edit& edit)
{
    if (auto* existing = getPlaybackContext (edit))
        return *existing;

    playbackContexts.push_back (std::make_unique<EditPlaybackContext> (edit, *this));
    return *playbackContexts.back();
}

EditPlaybackContext* DeviceManager::getPlaybackContext (const Edit& edit) const noexcept
{
    for (auto& context : playbackContexts)
        if (&context->getEdit() == &edit)
            return context.get();

    return nullptr;
}

void DeviceManager::destroyPlaybackContext (const Edit& edit)
{
    for (auto it = playbackContexts.begin(); it != playbackContexts.end(); ++it)
    {
        if (&(*it)->getEdit() == &edit)
        {
            // Moved out first so that the list is consistent while the context shuts down.
            auto context = std::move (*it);
            playbackContexts.erase (it);
            return;
        }
    }
}

double DeviceManager::getSampleRate() const
{
    if (auto* device = deviceManager.getCurrentAudioDevice())
        return device->getCurrentSampleRate();

    return 0.0;
}

int DeviceManager::getBlockSize() const
{
    if (auto* device = deviceManager.getCurrentAudioDevice())
        return device->getCurrentBufferSizeSamples();

    return 0;
}

void DeviceManager::changeListenerCallback (juce::ChangeBroadcaster*)
{
    saveDeviceSetup();
    rebuildOutputDevices();
}

void DeviceManager::saveDeviceSetup()
{
    // Only set-ups that someone chose are kept; the default choice is made afresh each start.
    if (auto state = deviceManager.createStateXml())
    {
        settings.setValue (audioSetupSettingsKey, state.get());
        settings.saveIfNeeded();
    }
}

void DeviceManager::rebuildOutputDevices()
{
    outputDevices.clear();

    if (auto* device = deviceManager.getCurrentAudioDevice())
        outputDevices.push_back (std::make_unique<WaveOutputDevice> (device->getName(), device->isOpen()));

    for (const auto& midiOutput : juce::MidiOutput::getAvailableDevices())
        outputDevices.push_back (std::make_unique<MidiOutputDevice> (midiOutput.name, false));
}

} // namespace engine
