/*
 * Keeps a map from type name to creator function. initialise registers the built-in types once,
 * registerType adds or replaces entries, and createPlugin looks up a tree's type property and
 * calls the matching creator. Looking up a name with no entry gives null or false, leaving callers
 * to decide what to do with unknown types.
 */
#include "engine/plugins/PluginManager.h"

#include "engine/EngineIds.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "engine/plugins/effects/ChorusPlugin.h"
#include "engine/plugins/effects/CompressorPlugin.h"
#include "engine/plugins/effects/DelayPlugin.h"
#include "engine/plugins/effects/EqualiserPlugin.h"
#include "engine/plugins/effects/PhaserPlugin.h"
#include "engine/plugins/effects/ReverbPlugin.h"
#include "engine/plugins/fourosc/FourOscPlugin.h"
#include "engine/plugins/sampler/SamplerPlugin.h"

namespace engine
{

void PluginManager::initialise()
{
    // Guarded so a second call does nothing rather than replacing each creator again.
    if (initialised)
        return;

    initialised = true;
    createBuiltInType<VolumeAndPanPlugin>();
    createBuiltInType<LevelMeterPlugin>();
    createBuiltInType<ReverbPlugin>();
    createBuiltInType<DelayPlugin>();
    createBuiltInType<CompressorPlugin>();
    createBuiltInType<FourOscPlugin>();
    createBuiltInType<SamplerPlugin>();
    createBuiltInType<ChorusPlugin>();
    createBuiltInType<PhaserPlugin>();
    createBuiltInType<EqualiserPlugin>();
}

void PluginManager::registerType (const juce::String& typeName, Creator creator)
{
    // Empty names and null creators are ignored without notice, and a repeated name replaces the
    // earlier creator.
    if (typeName.isNotEmpty() && creator != nullptr)
        creators[typeName] = std::move (creator);
}

bool PluginManager::isTypeRegistered (const juce::String& typeName) const
{
    return creators.find (typeName) != creators.end();
}

juce::StringArray PluginManager::getRegisteredTypes() const
{
    juce::StringArray names;

    // std::map iterates in key order, so the names come out sorted by juce::String's less-than.
    for (auto& entry : creators)
        names.add (entry.first);

    return names;
}

Plugin::Ptr PluginManager::createPlugin (Edit& edit, const juce::ValueTree& pluginState, bool isNew) const
{
    // A missing type property gives an empty string, which registerType never stores, so such
    // trees find no creator.
    auto found = creators.find (pluginState.getProperty (IDs::type).toString());

    if (found == creators.end())
        return {};

    return found->second (PluginCreationInfo (edit, pluginState, isNew));
}

} // namespace engine
