/*
 * Wraps the engine's phaser as a frontend plugin of type "Phaser" and registers a factory for it
 * at startup. One table lists each parameter with its limits and a pointer to the engine member it
 * writes. Because of that table, setParameter is a single loop rather than one branch per name.
 * initialize creates the engine plugin and appends it. It then checks the type, sets the plugin
 * and writes three starting values directly; no preset is applied. Presets pass each entry to
 * setParameter.
 */
#include "plugins/effects/PhaserPlugin.h"

#include "engine/plugins/effects/PhaserPlugin.h"
#include "plugins/effects/EffectPresetTable.h"
#include "plugins/framework/PluginFactory.h"

namespace
{
// One settable parameter: its frontend name, its clamping limits and a pointer to the engine's
// CachedValue member it writes.
struct PhaserParameter
{
    juce::String name;
    float minimum, maximum;
    juce::CachedValue<float> engine::PhaserPlugin::*value;
};

// The function-local static table is built once, on the first call.
const std::vector<PhaserParameter>& getParameterTable()
{
    static const std::vector<PhaserParameter> table {
        { "rate",     0.05f,  5.0f,  &engine::PhaserPlugin::rate },
        { "depth",    0.0f,   1.0f,  &engine::PhaserPlugin::depth },
        { "feedback", -0.95f, 0.95f, &engine::PhaserPlugin::feedback },
    };

    return table;
}
} // namespace

// Every entry uses the three names in the parameter table, so each one is accepted by
// setParameter.
const std::map<juce::String, std::map<juce::String, float>> PhaserPlugin::presets {
    { "subtle_phaser",   { { "rate", 0.3f },  { "depth", 0.4f },  { "feedback", 0.2f } } },
    { "classic_phaser",  { { "rate", 0.5f },  { "depth", 0.6f },  { "feedback", 0.4f } } },
    { "deep_sweep",      { { "rate", 0.2f },  { "depth", 0.8f },  { "feedback", 0.6f } } },
    { "fast_swoosh",     { { "rate", 2.0f },  { "depth", 0.5f },  { "feedback", 0.3f } } },
    { "vintage_phase",   { { "rate", 0.4f },  { "depth", 0.55f }, { "feedback", 0.35f } } },
    { "psychedelic",     { { "rate", 0.8f },  { "depth", 0.9f },  { "feedback", 0.8f } } },
    { "jet_plane",       { { "rate", 0.15f }, { "depth", 1.0f },  { "feedback", 0.9f } } },
    { "gentle_movement", { { "rate", 0.1f },  { "depth", 0.3f },  { "feedback", 0.1f } } },
};

namespace
{
class PhaserPluginRegistrar
{
public:
    PhaserPluginRegistrar()
    {
        // The lambda makes a new PhaserPlugin owned by the returned unique_ptr on every call.
        PluginFactory::registerPlugin ("Phaser", [] { return std::make_unique<PhaserPlugin>(); });
    }
};

// Its construction at namespace scope registers "Phaser".
PhaserPluginRegistrar PhaserPluginRegisterInstance;
} // namespace

PhaserPlugin::~PhaserPlugin() = default;

bool PhaserPlugin::initialize (engine::Track* trackToUse, const juce::String& id)
{
    if (trackToUse == nullptr)
    {
        logEffectLine ("PhaserPlugin: Cannot initialize - track is null");
        return false;
    }

    track = trackToUse;
    frontendId = id;

    auto created = createEnginePlugin (engine::PhaserPlugin::xmlTypeName);

    if (created == nullptr)
    {
        logEffectLine ("PhaserPlugin: Failed to create Phaser plugin");
        return false;
    }

    if (! appendToTrack (*created))
    {
        logEffectLine ("PhaserPlugin: Failed to add plugin to track");
        return false;
    }

    if (dynamic_cast<engine::PhaserPlugin*> (created.get()) == nullptr)
    {
        logEffectLine ("PhaserPlugin: Failed to cast plugin to PhaserPlugin type");
        return false;
    }

    tagWithFrontendId (*created);
    // Set before the starting values below, because setParameter reaches the engine only through
    // plugin.
    plugin = created;
    logEffectLine ("PhaserPlugin: Initialized on track with frontend ID: " + frontendId);

    // Starting values are written one by one and their results are ignored; initialize returns
    // true either way.
    setParameter ("rate", 0.5f);
    setParameter ("depth", 0.5f);
    setParameter ("feedback", 0.3f);
    return true;
}

bool PhaserPlugin::setParameter (const juce::String& name, float value)
{
    auto* phaser = getPhaserPlugin();

    if (phaser == nullptr)
    {
        logEffectLine ("PhaserPlugin: Cannot set parameter - plugin not initialized");
        return false;
    }

    // Linear, exact-name search through the table; the first match writes its value and ends the
    // call.
    for (const auto& parameter : getParameterTable())
    {
        if (name != parameter.name)
            continue;

        // Clamping keeps NaN as it is; it has no place in the plugin's state.
        if (isRefusedParameterValue ("PhaserPlugin", name, value))
            return false;

        (phaser->*parameter.value) = validateParameterRange (value, parameter.minimum, parameter.maximum, name);
        // Logs the value as passed, not the clamped value that was stored.
        logEffectLine ("PhaserPlugin: Set " + name + " to " + juce::String (value));
        return true;
    }

    logEffectLine ("PhaserPlugin: Unknown parameter: " + name);
    return false;
}

bool PhaserPlugin::applyPreset (const juce::String& presetName)
{
    // Each entry goes through setParameter, with its own checks and log line.
    return applyEffectPreset (presets, presetName, "PhaserPlugin",
                              [this] (const juce::String& name, float value) { return setParameter (name, value); });
}

std::map<juce::String, float> PhaserPlugin::getParameters() const
{
    std::map<juce::String, float> parameters;

    if (auto* phaser = getPhaserPlugin())
    {
        // Reads the same three members the parameter table writes, under the same names.
        parameters["rate"] = phaser->rate.get();
        parameters["depth"] = phaser->depth.get();
        parameters["feedback"] = phaser->feedback.get();
    }

    return parameters;
}

juce::StringArray PhaserPlugin::getAvailablePresets() const
{
    return getEffectPresetNames (presets);
}

juce::String PhaserPlugin::getPluginType() const
{
    return "Phaser";
}

juce::ValueTree PhaserPlugin::getState() const
{
    return createStateCopy();
}

bool PhaserPlugin::setState (const juce::ValueTree& state)
{
    return restoreEngineState (state);
}

engine::PhaserPlugin* PhaserPlugin::getPhaserPlugin() const
{
    // Null when nothing is held or the held plugin is not a phaser.
    return dynamic_cast<engine::PhaserPlugin*> (plugin.get());
}
