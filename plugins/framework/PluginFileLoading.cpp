#include "plugins/framework/PluginManager.h"

#include "logging/DAWLogger.h"

// The two operations of the manager that know a concrete wrapper class. Each holds the manager's
// lock from the lookup to the end of the load, so the wrapper cannot be removed meanwhile.
//
// The sampler and the SoundFont player are not built yet: every wrapper that exists is of another
// class, so both refuse after their lookup.

namespace
{
void logFileLoadingLine (const juce::String& text)
{
    DAWLogger::getInstance().log (text.toStdString());
}
} // namespace

bool PluginManager::loadSamplerSample (const juce::String& frontendId, const juce::String& filePath)
{
    juce::ignoreUnused (filePath);
    const juce::ScopedLock lock (pluginLock);

    if (getPlugin (frontendId) == nullptr)
    {
        logFileLoadingLine ("PluginManager: Cannot load sample - plugin not found: " + frontendId);
        return false;
    }

    logFileLoadingLine ("PluginManager: Plugin is not a sampler: " + frontendId);
    return false;
}

bool PluginManager::loadFluidSynthSoundFont (const juce::String& frontendId, const juce::String& filePath)
{
    juce::ignoreUnused (filePath);
    const juce::ScopedLock lock (pluginLock);

    if (getPlugin (frontendId) == nullptr)
    {
        logFileLoadingLine ("PluginManager: Cannot load soundfont - plugin not found: " + frontendId);
        return false;
    }

    logFileLoadingLine ("PluginManager: Plugin is not a FluidSynth: " + frontendId);
    return false;
}
