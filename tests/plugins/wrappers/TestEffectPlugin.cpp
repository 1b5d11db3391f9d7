/*
 * Implements the TestEffect wrapper: it registers itself with PluginFactory from a static object,
 * builds a "testEffect" engine plugin on a track, and keeps its single "gain" value in that engine
 * plugin's state tree. Setting parameters and presets needs initialize to have succeeded, since
 * they write through plugin.
 */
#include "tests/plugins/wrappers/TestEffectPlugin.h"

#include "logging/DAWLogger.h"
#include "plugins/framework/PluginFactory.h"
#include "tests/plugins/wrappers/TestEnginePlugins.h"

namespace
{
const juce::Identifier gainProperty ("gain");

void logLine (const juce::String& text)
{
    DAWLogger::getInstance().log (text.toStdString());
}

class TestEffectPluginRegistrar
{
public:
    TestEffectPluginRegistrar()
    {
        PluginFactory::registerPlugin ("TestEffect", [] { return std::make_unique<TestEffectPlugin>(); });
    }
};

// Constructed during static initialisation, so the registration happens before main, and its order
// follows the program's static initialisation order.
TestEffectPluginRegistrar TestEffectPluginRegisterInstance;
} // namespace

TestEffectPlugin::TestEffectPlugin() = default;
TestEffectPlugin::~TestEffectPlugin() = default;

bool TestEffectPlugin::initialize (engine::Track* trackToUse, const juce::String& id)
{
    if (trackToUse == nullptr)
    {
        logLine ("TestEffectPlugin: Cannot initialize - track is null");
        return false;
    }

    // Set before creation; a later failure leaves them set while plugin stays null, so the wrapper
    // still counts as uninitialized.
    track = trackToUse;
    frontendId = id;

    auto created = createEnginePlugin (TestEffectEnginePlugin::xmlTypeName);

    if (created == nullptr)
    {
        logLine ("TestEffectPlugin: Failed to create TestEffect plugin");
        return false;
    }

    tagWithFrontendId (*created);

    if (! appendToTrack (*created))
    {
        logLine ("TestEffectPlugin: Failed to add plugin to track");
        return false;
    }

    // Assigned only after the track has accepted the engine plugin.
    plugin = created;
    logLine ("TestEffectPlugin: Initialized with ID " + frontendId);
    return true;
}

bool TestEffectPlugin::setParameter (const juce::String& name, float value)
{
    if (plugin == nullptr)
    {
        logLine ("TestEffectPlugin: Cannot set parameter - plugin not initialized");
        return false;
    }

    if (name != "gain")
    {
        logLine ("TestEffectPlugin: Unknown parameter: " + name);
        return false;
    }

    plugin->state.setProperty (gainProperty, validateParameterRange (value, 0.0f, 2.0f, name), nullptr);
    return true;
}

bool TestEffectPlugin::applyPreset (const juce::String& presetName)
{
    // Lower-cased so that "Unity" or "HALF" match; any other name returns false and changes
    // nothing.
    const auto name = presetName.toLowerCase();

    if (name == "unity")
        return setParameter ("gain", 1.0f);

    if (name == "half")
        return setParameter ("gain", 0.5f);

    return false;
}

std::map<juce::String, float> TestEffectPlugin::getParameters() const
{
    if (plugin == nullptr)
        return {};

    // Reports 1.0 when the state has no gain property yet.
    return { { "gain", static_cast<float> (plugin->state.getProperty (gainProperty, 1.0f)) } };
}

juce::StringArray TestEffectPlugin::getAvailablePresets() const
{
    return { "half", "unity" };
}

juce::String TestEffectPlugin::getPluginType() const
{
    return "TestEffect";
}

juce::ValueTree TestEffectPlugin::getState() const
{
    return createStateCopy();
}

bool TestEffectPlugin::setState (const juce::ValueTree& state)
{
    return restoreEngineState (state);
}
