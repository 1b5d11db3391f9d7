#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace engine
{
class DeviceManager;
class PluginManager;
class TemporaryFileManager;
class AudioFileFormatManager;
class RenderThreadPool;

// The process's audio engine: its name, its settings, its devices, its plugin types, its
// temporary folder and its audio file formats. Edits are made with createEmptyEdit /
// loadEditFromState / loadEditFromFile and refer back to the engine that made them.
class Engine
{
public:
    explicit Engine (juce::String applicationName);
    ~Engine();

    Engine (const Engine&) = delete;
    Engine& operator= (const Engine&) = delete;

    const juce::String& getApplicationName() const noexcept { return applicationName; }

    // The engine's own settings file, named after the application (device set-up and such).
    juce::PropertiesFile& getPropertyStorage();

    DeviceManager& getDeviceManager() const;
    PluginManager& getPluginManager() const;
    TemporaryFileManager& getTemporaryFileManager() const;
    AudioFileFormatManager& getAudioFileFormatManager() const;

    // The worker threads that render the tracks of a block beside the device thread or an
    // export. They start with the first device or export that needs them.
    RenderThreadPool& getRenderThreadPool() const;

    // The threads that render one block together, the device's (or the export's) own included:
    // 1 renders every track on that one thread, as a machine with one core does; 0 (the start
    // value) means one per CPU this process may use. Running workers are replaced at once.
    void setRenderThreadCount (int numThreads);
    int getRenderThreadCount() const;

private:
    juce::String applicationName;
    std::unique_ptr<juce::PropertiesFile> propertyStorage;
    std::unique_ptr<TemporaryFileManager> temporaryFileManager;
    std::unique_ptr<AudioFileFormatManager> audioFileFormatManager;
    std::unique_ptr<PluginManager> pluginManager;
    int renderThreadCount = 0;
    std::unique_ptr<RenderThreadPool> renderThreadPool;   // outlives the devices that use it
    std::unique_ptr<DeviceManager> deviceManager;
};

} // namespace engine
