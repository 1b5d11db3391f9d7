/*
 * Wraps one engine reverb as the front-end plugin type "Reverb". A static registrar enters it in
 * PluginFactory, and the constructor fills the preset table. initialize creates the engine plugin
 * through the BasePlugin steps, tags it, gives it the default preset and appends it to the track.
 * setParameter and each preset entry end in setReverbParameter, which maps names and aliases onto
 * the engine reverb's setters; getParameters reads the same values back under the canonical names.
 * State save and restore go straight to the base class.
 */
#include "plugins/effects/ReverbPlugin.h"

#include "engine/plugins/effects/ReverbPlugin.h"
#include "plugins/framework/PluginFactory.h"

namespace
{
// Its single instance below is built during static initialisation, so the type is registered
// before main runs; a duplicate name makes registerPlugin return false, which is ignored here.
class ReverbPluginRegistrar
{
public:
    ReverbPluginRegistrar()
    {
        PluginFactory::registerPlugin ("Reverb", [] { return std::unique_ptr<BasePlugin> (new ReverbPlugin()); });
    }
};

ReverbPluginRegistrar ReverbPluginRegisterInstance;

// Prefix of every log line in this unit.
const juce::String className ("ReverbPlugin");
} // namespace

ReverbPlugin::ReverbPlugin()
{
    initializePresets();
}

ReverbPlugin::~ReverbPlugin() = default;

void ReverbPlugin::initializePresets()
{
    // Builds one preset row. Every row carries freezeMode 0.0, which setReverbParameter turns into
    // mode 0, so applying that entry unfreezes the reverb.
    const auto row = [] (float roomSize, float damping, float wetLevel, float dryLevel, float width)
    {
        return std::map<juce::String, float> { { "roomSize", roomSize }, { "damping", damping },
                                               { "wetLevel", wetLevel }, { "dryLevel", dryLevel },
                                               { "width", width }, { "freezeMode", 0.0f } };
    };

    presets = {
        { "default",     row (0.5f,  0.5f,  0.33f, 0.4f,  1.0f) },
        { "small_room",  row (0.2f,  0.7f,  0.25f, 0.75f, 0.8f) },
        { "medium_room", row (0.4f,  0.6f,  0.3f,  0.7f,  0.9f) },
        { "large_room",  row (0.6f,  0.5f,  0.35f, 0.65f, 1.0f) },
        { "hall",        row (0.75f, 0.4f,  0.4f,  0.6f,  1.0f) },
        { "cathedral",   row (0.9f,  0.3f,  0.5f,  0.5f,  1.0f) },
        { "plate",       row (0.7f,  0.9f,  0.3f,  0.7f,  0.95f) },
        { "spring",      row (0.3f,  0.8f,  0.25f, 0.75f, 0.5f) },
        { "ambient",     row (0.85f, 0.2f,  0.6f,  0.4f,  1.0f) },
        { "vocal",       row (0.35f, 0.65f, 0.2f,  0.8f,  0.7f) },
        { "drum",        row (0.25f, 0.85f, 0.15f, 0.85f, 0.9f) },
        { "subtle",      row (0.15f, 0.75f, 0.1f,  0.9f,  0.6f) },
    };
}

bool ReverbPlugin::initialize (engine::Track* trackToUse, const juce::String& id)
{
    if (trackToUse == nullptr)
    {
        logEffectLine (className + ": Cannot initialize - track is null");
        return false;
    }

    track = trackToUse;
    frontendId = id;

    // Null when there is no track, its edit is gone or the type is unknown; the cast below also
    // rejects a plugin of another class under that type name.
    auto created = createEnginePlugin (engine::ReverbPlugin::xmlTypeName);

    if (created == nullptr)
    {
        logEffectLine (className + ": Failed to create Reverb plugin");
        return false;
    }

    if (dynamic_cast<engine::ReverbPlugin*> (created.get()) == nullptr)
    {
        logEffectLine (className + ": Created plugin is not a ReverbPlugin");
        return false;
    }

    tagWithFrontendId (*created);
    plugin = created;
    // The default preset goes onto the engine plugin before it joins the track. plugin must
    // already be set here, because setReverbParameter reaches the reverb through it.
    applyPreset ("default");

    // Only audio tracks carry plugins: a plugin that never reached the track is no success.
    if (! appendToTrack (*created))
    {
        logEffectLine (className + ": Failed to add plugin to track");
        // Drops the wrapper's reference, so setParameter refuses and getParameters returns an
        // empty map afterwards.
        plugin = nullptr;
        return false;
    }

    logEffectLine (className + ": Initialized with ID " + frontendId);
    return true;
}

bool ReverbPlugin::setParameter (const juce::String& name, float value)
{
    if (plugin == nullptr)
    {
        logEffectLine (className + ": Cannot set parameter - plugin not initialized");
        return false;
    }

    return setReverbParameter (name, value);
}

bool ReverbPlugin::setReverbParameter (const juce::String& name, float value)
{
    auto* reverb = getReverbPlugin();

    // Null when initialize never succeeded or plugin holds another class; isRefusedParameterValue
    // decides before any name is looked at, so a refused value fails even for a known name.
    if (reverb == nullptr || isRefusedParameterValue (className, name, value))
        return false;

    // Each continuous parameter is clamped into 0..1, and the clamped value is what gets logged:
    // "mix" at 1.3 calls setWet (1.0) and logs 1; freeze, enabled and bypass log the raw value.
    const auto unit = [value] { return juce::jlimit (0.0f, 1.0f, value); };
    float shown = value;

    // Names match exactly, aliases included. Freeze is a threshold switch: 0.5 gives mode 0 and
    // 0.51 gives mode 1. Bypass is the inverse of enabled, so bypass 0.7 calls setEnabled (false).
    if (name == "roomSize" || name == "size")
        reverb->setRoomSize (shown = unit());
    else if (name == "damping" || name == "damp")
        reverb->setDamp (shown = unit());
    else if (name == "wetLevel" || name == "wet" || name == "mix")
        reverb->setWet (shown = unit());
    else if (name == "dryLevel" || name == "dry")
        reverb->setDry (shown = unit());
    else if (name == "width" || name == "stereoWidth")
        reverb->setWidth (shown = unit());
    else if (name == "freezeMode" || name == "freeze" || name == "frozen" || name == "mode")
        reverb->setMode (value > 0.5f ? 1.0f : 0.0f);
    else if (name == "enabled")
        reverb->setEnabled (value > 0.5f);
    else if (name == "bypass")
        reverb->setEnabled (value <= 0.5f);
    else
    {
        // An unknown name changes nothing and fails.
        logEffectLine (className + ": Unknown parameter: " + name);
        return false;
    }

    logEffectLine (className + ": Set " + name + " to " + juce::String (shown));
    return true;
}

bool ReverbPlugin::applyPreset (const juce::String& presetName)
{
    // The lambda routes entries to setReverbParameter rather than setParameter, so they skip its
    // initialised check; the table lookup and logging belong to applyEffectPreset.
    return applyEffectPreset (presets, presetName, className,
                              [this] (const juce::String& name, float value) { return setReverbParameter (name, value); });
}

std::map<juce::String, float> ReverbPlugin::getParameters() const
{
    std::map<juce::String, float> parameters;

    // Empty without an engine reverb; otherwise exactly the six canonical names, never aliases,
    // with freezeMode as the engine's mode value.
    if (auto* reverb = getReverbPlugin())
    {
        parameters["roomSize"] = reverb->getRoomSize();
        parameters["damping"] = reverb->getDamp();
        parameters["wetLevel"] = reverb->getWet();
        parameters["dryLevel"] = reverb->getDry();
        parameters["width"] = reverb->getWidth();
        parameters["freezeMode"] = reverb->getMode();
    }

    return parameters;
}

juce::StringArray ReverbPlugin::getAvailablePresets() const
{
    return getEffectPresetNames (presets);
}

juce::String ReverbPlugin::getPluginType() const
{
    return "Reverb";
}

juce::ValueTree ReverbPlugin::getState() const
{
    // BasePlugin's copy, tagged with type "Reverb" and this wrapper's id.
    return createStateCopy();
}

bool ReverbPlugin::setState (const juce::ValueTree& state)
{
    // Fails before initialize, since there is no engine plugin to restore into.
    return restoreEngineState (state);
}

engine::ReverbPlugin* ReverbPlugin::getReverbPlugin() const
{
    // Null both before initialize and when plugin holds another engine class.
    return dynamic_cast<engine::ReverbPlugin*> (plugin.get());
}
