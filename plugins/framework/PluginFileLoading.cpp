#include "plugins/framework/PluginManager.h"

#include "logging/DAWLogger.h"

// The sample hand-over, one of the two operations of the manager that know a concrete wrapper
// class (the SoundFont one is in SoundFontLoading.cpp). It holds the manager's lock from the
// lookup to the end of the load, so the wrapper cannot be removed meanwhile.
//
// The sampler is not built yet: every wrapper that exists is of another class, so it refuses
// after its lookup.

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
