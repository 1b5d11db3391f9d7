#include "plugins/framework/PluginManager.h"

#include "logging/DAWLogger.h"
#include "plugins/instruments/FluidSynthPlugin.h"

// The SoundFont hand-over, one of the two operations of the manager that know a concrete wrapper
// class. In a file of its own so that only programs that call it need the SoundFont player linked.
// The manager's lock is held from the lookup to the end of the load, so the wrapper cannot be
// removed meanwhile; the render never takes it, and plays on while the file is read.

namespace
{
void logSoundFontLine (const juce::String& text)
{
    DAWLogger::getInstance().log (text.toStdString());
}
} // namespace

bool PluginManager::loadFluidSynthSoundFont (const juce::String& frontendId, const juce::String& filePath)
{
    const juce::ScopedLock lock (pluginLock);

    auto* wrapper = getPlugin (frontendId);

    if (wrapper == nullptr)
    {
        logSoundFontLine ("PluginManager: Cannot load soundfont - plugin not found: " + frontendId);
        return false;
    }

    auto* player = dynamic_cast<FluidSynthPlugin*> (wrapper);

    if (player == nullptr)
    {
        logSoundFontLine ("PluginManager: Plugin is not a FluidSynth: " + frontendId);
        return false;
    }

    const auto loaded = player->loadSoundFont (filePath);

    if (loaded)
        logSoundFontLine ("PluginManager: Loaded soundfont '" + filePath + "' into FluidSynth: " + frontendId);
    else
        logSoundFontLine ("PluginManager: Failed to load soundfont '" + filePath + "' into FluidSynth: " + frontendId);

    return loaded;
}
