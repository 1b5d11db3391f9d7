/*
 * Builds the engine's parts in member order and tears them down in a fixed order. The device
 * manager is made last because its constructor reads the settings file through getPropertyStorage.
 * At shutdown the device manager goes first, then the render workers stop, the plugins go, and the
 * settings are saved.
 */
#include "engine/Engine.h"

#include "engine/AudioFileFormatManager.h"
#include "engine/TemporaryFileManager.h"
#include "engine/devices/DeviceManager.h"
#include "engine/playback/RenderThreadPool.h"
#include "engine/plugins/PluginManager.h"

namespace engine
{

namespace
{
    // The file takes the application's name with a ".settings" suffix, sits in a folder of that
    // name, and is stored as XML.
    std::unique_ptr<juce::PropertiesFile> openSettingsFile (const juce::String& applicationName)
    {
        juce::PropertiesFile::Options options;
        options.applicationName = applicationName;
        options.filenameSuffix = ".settings";
        options.folderName = applicationName;
        options.osxLibrarySubFolder = "Application Support";
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        return std::make_unique<juce::PropertiesFile> (options);
    }
}

// applicationName here is the member, already set because it is declared first, so the settings
// file and the temporary folder see the moved name.
Engine::Engine (juce::String appName)
    : applicationName (std::move (appName)),
      propertyStorage (openSettingsFile (applicationName)),
      temporaryFileManager (std::make_unique<TemporaryFileManager> (applicationName)),
      audioFileFormatManager (std::make_unique<AudioFileFormatManager>()),
      pluginManager (std::make_unique<PluginManager>()),
      renderThreadPool (std::make_unique<RenderThreadPool>()),
      deviceManager (std::make_unique<DeviceManager> (*this))
{
    // Edits need the built-in types (new tracks get a fader and a meter) even before anyone
    // calls initialise(); a later call changes nothing.
    pluginManager->initialise();
}

Engine::~Engine()
{
    // The devices keep their set-up in the settings file, so they go first.
    deviceManager.reset();
    // Workers stop only once the devices that hand them blocks are gone.
    renderThreadPool->stop();
    pluginManager.reset();
    // Writes what changed during the session; members not reset here are then destroyed in reverse
    // declaration order.
    propertyStorage->saveIfNeeded();
}

juce::PropertiesFile& Engine::getPropertyStorage()
{
    return *propertyStorage;
}

DeviceManager& Engine::getDeviceManager() const                 { return *deviceManager; }
PluginManager& Engine::getPluginManager() const                 { return *pluginManager; }
TemporaryFileManager& Engine::getTemporaryFileManager() const   { return *temporaryFileManager; }
AudioFileFormatManager& Engine::getAudioFileFormatManager() const { return *audioFileFormatManager; }
RenderThreadPool& Engine::getRenderThreadPool() const           { return *renderThreadPool; }

void Engine::setRenderThreadCount (int numThreads)
{
    // A negative count is stored as 0, the one-per-CPU setting: -2 becomes 0.
    renderThreadCount = juce::jmax (0, numThreads);
    renderThreadPool->setNumThreads (renderThreadCount);
}

int Engine::getRenderThreadCount() const
{
    return renderThreadCount;
}

} // namespace engine
