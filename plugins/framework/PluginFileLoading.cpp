#include "plugins/framework/PluginManager.h"

#include "logging/DAWLogger.h"
#include "plugins/instruments/SamplerPlugin.h"

// The sample hand-over, one of the two operations of the manager that know a concrete wrapper
// class (the SoundFont one is in SoundFontLoading.cpp). In a file of its own so that only programs
// that call it need the sampler linked. It holds the manager's lock from the lookup to the end of
// the load, so the wrapper cannot be removed meanwhile.

namespace
{
void logFileLoadingLine (const juce::String& text)
{
    DAWLogger::getInstance().log (text.toStdString());
}
} // namespace

bool PluginManager::loadSamplerSample (const juce::String& frontendId, const juce::String& filePath)
{
    const juce::ScopedLock lock (pluginLock);
    auto* wrapper = getPlugin (frontendId);

    if (wrapper == nullptr)
    {
        logFileLoadingLine ("PluginManager: Cannot load sample - plugin not found: " + frontendId);
        return false;
    }

    // The multi-sampler plays samples too, but it is not this class: it takes its files by zone.
    auto* sampler = dynamic_cast<SamplerPlugin*> (wrapper);

    if (sampler == nullptr)
    {
        logFileLoadingLine ("PluginManager: Plugin is not a sampler: " + frontendId);
        return false;
    }

    const bool loaded = sampler->loadSample (filePath);

    if (loaded)
        logFileLoadingLine ("PluginManager: Loaded sample '" + filePath + "' into sampler: " + frontendId);
    else
        logFileLoadingLine ("PluginManager: Failed to load sample '" + filePath + "' into sampler: " + frontendId);

    return loaded;
}
