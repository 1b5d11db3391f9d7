#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <vector>

#include "engine/devices/OutputDevice.h"

namespace engine
{
class Engine;
class Edit;
class EditPlaybackContext;

/** JUCE's device manager, offering first the device types that actually have devices.

    The platform's first type (ALSA here) is often empty while JACK runs; callers that look only at
    the first type (the device list request) would then see nothing. Types are ordered once, when
    they are created, so that the first one is a type with devices whenever any type has one,
    and JACK when none has.

    It always has one silent callback of its own, added first. JUCE's manager sizes its scratch
    buffer to each block, on the audio thread, but only while it has callbacks; with one always
    there, the silent block a device hands over when it starts (see JackDevice::start) sizes it
    on the message thread even when the edits' callbacks join later.
*/
class AudioDeviceManagerWithUsableTypesFirst  : public juce::AudioDeviceManager
{
public:
    AudioDeviceManagerWithUsableTypesFirst();
    ~AudioDeviceManagerWithUsableTypesFirst() override;

    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override;

private:
    // Leaves the outputs silent, as the manager does itself when it has no callback.
    struct SilentCallback  : public juce::AudioIODeviceCallback
    {
        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                               int numSamples, const juce::AudioIODeviceCallbackContext&) override;
        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}
    };

    SilentCallback silentCallback;
};

/** The engine's audio and MIDI devices.

    Owns JUCE's device manager (ALSA and JACK), restores the set-up saved in the engine's settings
    file and saves every explicit change there. Edits that play add their own audio callback to
    `deviceManager` (see EditPlaybackContext).
*/
class DeviceManager  : private juce::ChangeListener
{
public:
    /** The device set-up is kept in the engine's settings file. */
    explicit DeviceManager (Engine&);

    /** Keeps the set-up in the given settings file, which must outlive this. */
    explicit DeviceManager (juce::PropertiesFile& settingsFile);

    /** Keeps the set-up in a settings file of its own, named after the application. */
    explicit DeviceManager (const juce::String& applicationName);

    ~DeviceManager() override;

    /** Opens the saved device set-up, or the default device when there is none or it fails.
        Returns JUCE's error text (empty when a device opened or none was expected).
    */
    juce::String initialise (int numInputChannels, int numOutputChannels);

    /** Audio outputs first, then the machine's MIDI outputs. Rebuilt when the devices change. */
    int getNumOutputDevices() const noexcept                 { return (int) outputDevices.size(); }
    OutputDevice* getOutputDeviceAt (int index) const noexcept;

    /** Rate and block size of the open device, or 0 when none is open. */
    double getSampleRate() const;
    int getBlockSize() const;

    juce::PropertiesFile& getSettings() noexcept             { return settings; }

    /** The player that renders the edit through the device, made on first call. It lets go of
        the edit by itself just before the edit is deleted.
    */
    EditPlaybackContext& getOrCreatePlaybackContext (Edit&);
    EditPlaybackContext* getPlaybackContext (const Edit&) const noexcept;
    void destroyPlaybackContext (const Edit&);

    AudioDeviceManagerWithUsableTypesFirst deviceManager;

    static constexpr const char* audioSetupSettingsKey = "audioDeviceSetup";

private:
    std::unique_ptr<juce::PropertiesFile> ownedSettings;
    juce::PropertiesFile& settings;
    std::vector<std::unique_ptr<OutputDevice>> outputDevices;
    std::vector<std::unique_ptr<EditPlaybackContext>> playbackContexts;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void saveDeviceSetup();
    void rebuildOutputDevices();
    bool anyDeviceListed();

    JUCE_DECLARE_NON_COPYABLE (DeviceManager)
};

} // namespace engine
