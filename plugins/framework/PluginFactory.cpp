/*
 * Keeps the process-wide map from type name to creator. Registrars fill it during static
 * initialisation, and PluginManager reads it when it makes wrappers. Every registration, creation,
 * refusal and removal is logged through DAWLogger.
 */
#include "plugins/framework/PluginFactory.h"

#include "logging/DAWLogger.h"

namespace
{
void logLine (const juce::String& text)
{
    DAWLogger::getInstance().log (text.toStdString());
}
} // namespace

PluginFactory::Registry& PluginFactory::getRegistry()
{
    // Built on the first call rather than as a namespace-scope static, so a registrar in another
    // unit that runs first still finds a constructed map.
    static Registry registry;
    return registry;
}

bool PluginFactory::registerPlugin (const juce::String& typeName, PluginCreator creator)
{
    auto& registry = getRegistry();

    // The name check comes first, so a taken name is reported even when the creator is also empty.
    if (registry.find (typeName) != registry.end())
    {
        logLine ("PluginFactory: Plugin type already registered: " + typeName);
        return false;
    }

    // An empty creator would make every later createPlugin of this name throw.
    if (! creator)
    {
        logLine ("PluginFactory: Cannot register plugin type without a creator: " + typeName);
        return false;
    }

    registry.emplace (typeName, std::move (creator));
    logLine ("PluginFactory: Registered plugin type: " + typeName);
    return true;
}

std::unique_ptr<BasePlugin> PluginFactory::createPlugin (const juce::String& typeName)
{
    auto& registry = getRegistry();
    auto entry = registry.find (typeName);

    if (entry == registry.end())
    {
        logLine ("PluginFactory: Unknown plugin type requested: " + typeName);
        return {};
    }

    logLine ("PluginFactory: Creating plugin of type: " + typeName);
    // Calls the stored creator and hands its result to the caller; the creation line is logged
    // before the creator runs.
    return entry->second();
}

juce::StringArray PluginFactory::getAvailablePluginTypes()
{
    juce::StringArray names;

    // std::map keeps keys sorted by juce::String ordering, so the names come out ascending.
    for (const auto& entry : getRegistry())
        names.add (entry.first);

    return names;
}

bool PluginFactory::unregisterPlugin (const juce::String& typeName)
{
    // erase returns how many entries it removed, so zero means the name was not registered.
    if (getRegistry().erase (typeName) == 0)
        return false;

    logLine ("PluginFactory: Unregistered plugin type: " + typeName);
    return true;
}

bool PluginFactory::hasPluginType (const juce::String& typeName)
{
    return getRegistry().count (typeName) > 0;
}
