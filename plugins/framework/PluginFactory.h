#pragma once

#include "plugins/framework/BasePlugin.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <memory>

// Makes a fresh, uninitialised wrapper that the caller owns.
using PluginCreator = std::function<std::unique_ptr<BasePlugin>()>;

// The registry of plugin types, from type name (exact, case-sensitive) to creator.
//
// Every wrapper's unit registers itself during static initialisation:
//
//     namespace
//     {
//     class ReverbPluginRegistrar
//     {
//     public:
//         ReverbPluginRegistrar()
//         {
//             PluginFactory::registerPlugin ("Reverb", [] { return std::make_unique<ReverbPlugin>(); });
//         }
//     };
//
//     ReverbPluginRegistrar ReverbPluginRegisterInstance;
//     } // namespace
//
// Registration order is the link order of the units (see PluginUnits.cmake).
class PluginFactory
{
public:
    using Registry = std::map<juce::String, PluginCreator>;

    // Built on first use, which may come from any unit's static initialisation.
    static Registry& getRegistry();

    // False (keeping the first creator) when the name is taken or the creator is empty.
    static bool registerPlugin (const juce::String& typeName, PluginCreator creator);

    // A fresh wrapper, or null for an unknown type name.
    static std::unique_ptr<BasePlugin> createPlugin (const juce::String& typeName);

    // Every registered name, in ascending text order.
    static juce::StringArray getAvailablePluginTypes();

    static bool unregisterPlugin (const juce::String& typeName);
    static bool hasPluginType (const juce::String& typeName);

    PluginFactory() = delete;
};
