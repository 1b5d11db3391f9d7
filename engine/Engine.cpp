#include "engine/Engine.h"

#include "engine/AudioFileFormatManager.h"
#include "engine/TemporaryFileManager.h"
#include "engine/devices/DeviceManager.h"
#include "engine/plugins/PluginManager.h"

namespace engine
{

Engine::Engine (juce::String appName)
    : applicationName (std::move (appName)),
      temporaryFileManager (std::make_unique<TemporaryFileManager> (applicationName)),
      audioFileFormatManager (std::make_unique<AudioFileFormatManager>()),
      pluginManager (std::make_unique<PluginManager>()),
      deviceManager (std::make_unique<DeviceManager> (applicationName))
{
    // Edits need the built-in types (new tracks get a fader and a meter) even before anyone
    // calls initialise(); a later call changes nothing.
    pluginManager->initialise();
}

Engine::~Engine()
{
    deviceManager.reset();
    pluginManager.reset();
}

juce::PropertiesFile& Engine::getPropertyStorage()
{
    // One object per settings file: the device manager keeps it, as the device set-up lives there.
    return deviceManager->getSettings();
}

DeviceManager& Engine::getDeviceManager() const                 { return *deviceManager; }
PluginManager& Engine::getPluginManager() const                 { return *pluginManager; }
TemporaryFileManager& Engine::getTemporaryFileManager() const   { return *temporaryFileManager; }
AudioFileFormatManager& Engine::getAudioFileFormatManager() const { return *audioFileFormatManager; }

} // namespace engine
