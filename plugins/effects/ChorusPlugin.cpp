/*
 * Adapts the engine's chorus to the BasePlugin interface. initialize creates the engine plugin,
 * appends it to the track, tags it with the front-end ID and then applies default values.
 * setParameter finds the name in a table of aliases, bounds and member pointers, refuses bad
 * values and writes the bounded value. Presets feed each entry back through setParameter, and
 * getParameters reads the same members back. A registrar object at namespace scope makes the type
 * available to the factory as "Chorus".
 */
#include "plugins/effects/ChorusPlugin.h"

#include "engine/plugins/effects/ChorusPlugin.h"
#include "plugins/effects/EffectPresetTable.h"
#include "plugins/framework/PluginFactory.h"

namespace
{
// "depth" is written in milliseconds as it comes, but reported on a 0 .. 1 scale.
constexpr float reportedDepthPerMs = 0.1f;

// One settable parameter: its accepted names, the bounds passed to validateParameterRange, and the
// engine member it writes through.
struct ChorusParameter
{
    juce::StringArray names;
    float minimum, maximum;
    juce::CachedValue<float> engine::ChorusPlugin::*value;
};

// Built once on first call and shared; every alias of a row writes the same member.
const std::vector<ChorusParameter>& getParameterTable()
{
    static const std::vector<ChorusParameter> table {
        { { "speedHz", "rate" },        0.1f, 10.0f, &engine::ChorusPlugin::speedHz },
        { { "depthMs", "depth" },       0.0f, 10.0f, &engine::ChorusPlugin::depthMs },
        { { "mixProportion", "mix" },   0.0f, 1.0f,  &engine::ChorusPlugin::mixProportion },
        { { "width" },                  0.0f, 1.0f,  &engine::ChorusPlugin::width },
    };

    return table;
}
} // namespace

// Values go through setParameter, so they keep that method's name lookup and bounds.
const std::map<juce::String, std::map<juce::String, float>> ChorusPlugin::presets {
    { "subtle_chorus",  { { "rate", 0.5f }, { "depth", 0.3f },  { "mix", 0.3f },  { "width", 0.5f } } },
    { "rich_chorus",    { { "rate", 1.2f }, { "depth", 0.5f },  { "mix", 0.5f },  { "width", 0.7f } } },
    { "deep_chorus",    { { "rate", 0.8f }, { "depth", 0.7f },  { "mix", 0.6f },  { "width", 0.8f } } },
    { "ensemble",       { { "rate", 1.5f }, { "depth", 0.4f },  { "mix", 0.4f },  { "width", 0.6f } } },
    { "vibrato",        { { "rate", 5.0f }, { "depth", 0.2f },  { "mix", 1.0f },  { "width", 0.3f } } },
    { "shimmer",        { { "rate", 2.0f }, { "depth", 0.6f },  { "mix", 0.35f }, { "width", 0.65f } } },
    { "vintage_chorus", { { "rate", 0.7f }, { "depth", 0.45f }, { "mix", 0.45f }, { "width", 0.55f } } },
    { "wide_stereo",    { { "rate", 0.3f }, { "depth", 0.8f },  { "mix", 0.5f },  { "width", 1.0f } } },
};

namespace
{
// Registration happens in the constructor of the static object below, during static
// initialization, before main runs.
class ChorusPluginRegistrar
{
public:
    ChorusPluginRegistrar()
    {
        PluginFactory::registerPlugin ("Chorus", [] { return std::make_unique<ChorusPlugin>(); });
    }
};

ChorusPluginRegistrar ChorusPluginRegisterInstance;
} // namespace

ChorusPlugin::~ChorusPlugin() = default;

bool ChorusPlugin::initialize (engine::Track* trackToUse, const juce::String& id)
{
    if (trackToUse == nullptr)
    {
        logEffectLine ("ChorusPlugin: Cannot initialize - track is null");
        return false;
    }

    track = trackToUse;
    frontendId = id;

    // The engine plugin is made from its XML type name and then checked for its concrete type
    // separately.
    auto created = createEnginePlugin (engine::ChorusPlugin::xmlTypeName);

    if (created == nullptr)
    {
        logEffectLine ("ChorusPlugin: Failed to create Chorus plugin");
        return false;
    }

    if (! appendToTrack (*created))
    {
        logEffectLine ("ChorusPlugin: Failed to add plugin to track");
        return false;
    }

    if (dynamic_cast<engine::ChorusPlugin*> (created.get()) == nullptr)
    {
        logEffectLine ("ChorusPlugin: Failed to cast plugin to ChorusPlugin type");
        return false;
    }

    tagWithFrontendId (*created);
    // plugin is set only after every check has passed, so getChorusPlugin stays null on any failed
    // path.
    plugin = created;
    logEffectLine ("ChorusPlugin: Initialized on track with frontend ID: " + frontendId);

    // The defaults run after plugin is set; earlier, each call would fail with "plugin not
    // initialized".
    setParameter ("rate", 1.0f);
    setParameter ("depth", 0.4f);
    setParameter ("mix", 0.4f);
    setParameter ("width", 0.5f);
    return true;
}

bool ChorusPlugin::setParameter (const juce::String& name, float value)
{
    auto* chorus = getChorusPlugin();

    if (chorus == nullptr)
    {
        logEffectLine ("ChorusPlugin: Cannot set parameter - plugin not initialized");
        return false;
    }

    for (const auto& parameter : getParameterTable())
    {
        // Case-sensitive match against any alias of the row, so "Rate" is reported as unknown.
        if (! parameter.names.contains (name, false))
            continue;

        // Clamping keeps NaN as it is; it has no place in the plugin's state.
        if (isRefusedParameterValue ("ChorusPlugin", name, value))
            return false;

        (chorus->*parameter.value) = validateParameterRange (value, parameter.minimum, parameter.maximum, name);
        // The log shows the value as requested, not the bounded value that was stored.
        logEffectLine ("ChorusPlugin: Set " + name + " to " + juce::String (value));
        return true;
    }

    // Reached only when no row lists the name.
    logEffectLine ("ChorusPlugin: Unknown parameter: " + name);
    return false;
}

bool ChorusPlugin::applyPreset (const juce::String& presetName)
{
    // Each entry goes through setParameter, with its own checks and log line.
    return applyEffectPreset (presets, presetName, "ChorusPlugin",
                              [this] (const juce::String& name, float value) { return setParameter (name, value); });
}

// Empty map when the plugin is not initialized.
std::map<juce::String, float> ChorusPlugin::getParameters() const
{
    std::map<juce::String, float> parameters;

    if (auto* chorus = getChorusPlugin())
    {
        parameters["rate"] = chorus->speedHz.get();
        // Stored milliseconds are scaled by 0.1 for reporting; 5 ms is reported as 0.5.
        parameters["depth"] = chorus->depthMs.get() * reportedDepthPerMs;
        parameters["mix"] = chorus->mixProportion.get();
        parameters["width"] = chorus->width.get();
    }

    return parameters;
}

juce::StringArray ChorusPlugin::getAvailablePresets() const
{
    return getEffectPresetNames (presets);
}

juce::String ChorusPlugin::getPluginType() const
{
    return "Chorus";
}

juce::ValueTree ChorusPlugin::getState() const
{
    return createStateCopy();
}

bool ChorusPlugin::setState (const juce::ValueTree& state)
{
    return restoreEngineState (state);
}

// Null both before initialize succeeds and if the held plugin is not the engine chorus.
engine::ChorusPlugin* ChorusPlugin::getChorusPlugin() const
{
    return dynamic_cast<engine::ChorusPlugin*> (plugin.get());
}
