#pragma once

#include "engine/plugins/Plugin.h"

#include <functional>
#include <map>

namespace engine
{

// The engine's registry of plugin types, by the type name stored in a PLUGIN tree's "type".
class PluginManager
{
public:
    using Creator = std::function<Plugin::Ptr (PluginCreationInfo)>;

    PluginManager() = default;

    // Registers the engine's built-in types (volume-and-pan, level meter, …). Safe to call twice.
    void initialise();

    // Registers T under T::xmlTypeName, made from a PluginCreationInfo. A second registration of
    // the same name replaces the first.
    template <typename T>
    void createBuiltInType()
    {
        registerType (T::xmlTypeName, [] (PluginCreationInfo info) -> Plugin::Ptr { return new T (info); });
    }

    void registerType (const juce::String& typeName, Creator);
    bool isTypeRegistered (const juce::String& typeName) const;
    juce::StringArray getRegisteredTypes() const;

    // Null when the type is not registered.
    Plugin::Ptr createPlugin (Edit&, const juce::ValueTree& pluginState, bool isNew) const;

private:
    std::map<juce::String, Creator> creators;
    bool initialised = false;

    JUCE_DECLARE_NON_COPYABLE (PluginManager)
};

} // namespace engine
