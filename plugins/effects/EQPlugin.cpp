/*
 * Wraps the engine's four-band equaliser as a frontend plugin of type "EQ" and registers a factory
 * for it at startup. Parameter names join a band and a field with an underscore. setParameter
 * splits the name and maps the band to its index. setBandParameter then picks the band's
 * CachedValue and the limits for that field. The preset table is built from per-band triples by
 * makePreset, and initialize applies "flat" once the plugin is set. getParameters emits the same
 * twelve names that setParameter accepts, so read values can be written back.
 */
#include "plugins/effects/EQPlugin.h"

#include "engine/plugins/effects/EqualiserPlugin.h"
#include "plugins/effects/EffectPresetTable.h"
#include "plugins/framework/PluginFactory.h"

#include <array>

namespace
{
// In band index order.
const std::array<const char*, engine::EqualiserPlugin::numBands> bandNames { "low", "mid1", "mid2", "high" };

// Limits for the three band fields, chosen per field in setBandParameter.
constexpr float minGainDb = -24.0f, maxGainDb = 24.0f;
constexpr float minFrequencyHz = 20.0f, maxFrequencyHz = 20000.0f;
constexpr float minQ = 0.1f, maxQ = 10.0f;

// Exact, case-sensitive match against bandNames: "mid2" gives 2, while "Mid2" or "band" give -1.
int findBand (const juce::String& bandName)
{
    for (size_t i = 0; i < bandNames.size(); ++i)
        if (bandName == bandNames[i])
            return (int) i;

    return -1;
}

using BandPreset = std::array<float, 3>;   // gain (dB), freq (Hz), q

// Expands four gain/frequency/Q triples into twelve keys. For example, low { 0, 100, 0.7 } gives
// low_gain 0, low_freq 100 and low_q 0.7.
std::map<juce::String, float> makePreset (BandPreset low, BandPreset mid1, BandPreset mid2, BandPreset high)
{
    std::map<juce::String, float> entries;
    const std::array<BandPreset, 4> bands { low, mid1, mid2, high };

    for (size_t i = 0; i < bands.size(); ++i)
    {
        const juce::String band (bandNames[i]);
        entries[band + "_gain"] = bands[i][0];
        entries[band + "_freq"] = bands[i][1];
        entries[band + "_q"] = bands[i][2];
    }

    return entries;
}
} // namespace

// Built during static initialisation through makePreset, which reads bandNames. bandNames is
// defined earlier in this file, so it is initialised first.
const std::map<juce::String, std::map<juce::String, float>> EQPlugin::presets {
    { "flat",           makePreset ({ 0, 100, 0.7f },   { 0, 500, 0.7f },   { 0, 2000, 0.7f },  { 0, 8000, 0.7f }) },
    { "bright",         makePreset ({ -2, 100, 0.7f },  { 1, 3000, 0.8f },  { 3, 8000, 0.6f },  { 5, 12000, 0.7f }) },
    { "warm",           makePreset ({ 4, 200, 0.6f },   { 2, 500, 0.5f },   { -2, 4000, 0.8f }, { -3, 10000, 0.7f }) },
    { "vocal_presence", makePreset ({ -3, 80, 0.7f },   { 2, 2500, 1.0f },  { 3, 5000, 0.8f },  { 2, 12000, 0.6f }) },
    { "bass_boost",     makePreset ({ 8, 80, 0.5f },    { 2, 200, 0.6f },   { 0, 1000, 0.7f },  { 0, 8000, 0.7f }) },
    { "smiley_curve",   makePreset ({ 6, 100, 0.6f },   { -4, 500, 0.8f },  { -3, 2000, 0.7f }, { 5, 10000, 0.6f }) },
    { "telephone",      makePreset ({ -12, 300, 1.5f }, { 4, 1000, 2.0f },  { 3, 2500, 1.5f },  { -10, 4000, 1.5f }) },
    { "low_cut",        makePreset ({ -12, 80, 0.7f },  { 0, 500, 0.7f },   { 0, 2000, 0.7f },  { 0, 8000, 0.7f }) },
    { "high_cut",       makePreset ({ 0, 100, 0.7f },   { 0, 500, 0.7f },   { 0, 2000, 0.7f },  { -12, 5000, 0.7f }) },
    { "radio",          makePreset ({ -8, 200, 1.0f },  { 3, 1500, 1.2f },  { 2, 3000, 1.0f },  { -6, 6000, 1.0f }) },
    { "air",            makePreset ({ 0, 100, 0.7f },   { 0, 1000, 0.7f },  { 2, 8000, 0.5f },  { 6, 15000, 0.5f }) },
};

namespace
{
class EQPluginRegistrar
{
public:
    EQPluginRegistrar()
    {
        // Each call gives a new EQPlugin in its own unique_ptr.
        PluginFactory::registerPlugin ("EQ", [] { return std::make_unique<EQPlugin>(); });
    }
};

// Its construction at namespace scope registers "EQ".
EQPluginRegistrar EQPluginRegisterInstance;
} // namespace

EQPlugin::~EQPlugin() = default;

bool EQPlugin::initialize (engine::Track* trackToUse, const juce::String& id)
{
    if (trackToUse == nullptr)
    {
        logEffectLine ("EQPlugin: Cannot initialize - track is null");
        return false;
    }

    track = trackToUse;
    frontendId = id;

    // A null result ends initialisation before anything is appended to the track.
    auto created = createEnginePlugin (engine::EqualiserPlugin::xmlTypeName);

    if (created == nullptr)
    {
        logEffectLine ("EQPlugin: Failed to create Equaliser plugin");
        return false;
    }

    if (! appendToTrack (*created))
    {
        logEffectLine ("EQPlugin: Failed to add plugin to track");
        return false;
    }

    if (dynamic_cast<engine::EqualiserPlugin*> (created.get()) == nullptr)
    {
        logEffectLine ("EQPlugin: Failed to cast plugin to EqualiserPlugin type");
        return false;
    }

    tagWithFrontendId (*created);
    // plugin must be set before applyPreset, because every preset entry reaches the engine through
    // getEQPlugin.
    plugin = created;
    logEffectLine ("EQPlugin: Initialized on track with frontend ID: " + frontendId);

    // The preset's result is not checked; initialize reports success once the plugin is tagged and
    // held.
    applyPreset ("flat");
    return true;
}

bool EQPlugin::setParameter (const juce::String& name, float value)
{
    // Names without an underscore, such as "gain", go straight to the unknown-format log.
    if (name.contains ("_"))
    {
        // Splits on "_" with no quote characters: "mid1_freq" gives "mid1" and "freq", while
        // "low_gain_x" gives three parts and is refused.
        const auto parts = juce::StringArray::fromTokens (name, "_", "");

        if (parts.size() == 2)
            if (const auto band = findBand (parts[0]); band >= 0)
                return setBandParameter (band, parts[1], value);
    }

    logEffectLine ("EQPlugin: Unknown parameter format: " + name);
    return false;
}

// Writes one field of one band. It returns false without a log line for an unrecognised field
// name.
bool EQPlugin::setBandParameter (int band, const juce::String& param, float value)
{
    auto* equaliser = getEQPlugin();

    if (equaliser == nullptr)
    {
        logEffectLine ("EQPlugin: Cannot set parameter - plugin not initialized");
        return false;
    }

    // getBand returns pointers to the band's cached values; a null gain pointer means the index
    // names no band.
    const auto values = equaliser->getBand (band);

    if (values.gain == nullptr)
    {
        logEffectLine ("EQPlugin: Band index out of range: " + juce::String (band));
        return false;
    }

    // target and its limits are chosen together, so each field is clamped to its own range.
    juce::CachedValue<float>* target = nullptr;
    float minimum = 0.0f, maximum = 0.0f;

    if (param == "gain")       { target = values.gain;      minimum = minGainDb;      maximum = maxGainDb; }
    else if (param == "freq")  { target = values.frequency; minimum = minFrequencyHz; maximum = maxFrequencyHz; }
    else if (param == "q")     { target = values.q;         minimum = minQ;           maximum = maxQ; }
    else                       return false;

    // Clamping keeps NaN as it is; it has no place in the plugin's state.
    if (isRefusedParameterValue ("EQPlugin", "band " + juce::String (band) + " " + param, value))
        return false;

    *target = validateParameterRange (value, minimum, maximum, param);
    // Logs the value as passed, which may differ from the clamped value stored.
    logEffectLine ("EQPlugin: Set band " + juce::String (band) + " " + param + " to " + juce::String (value));
    return true;
}

bool EQPlugin::applyPreset (const juce::String& presetName)
{
    // Each entry goes through setParameter, with its own checks and log line.
    return applyEffectPreset (presets, presetName, "EQPlugin",
                              [this] (const juce::String& name, float value) { return setParameter (name, value); });
}

std::map<juce::String, float> EQPlugin::getParameters() const
{
    std::map<juce::String, float> parameters;
    auto* equaliser = getEQPlugin();

    if (equaliser == nullptr)
        return parameters;

    // Walks every band index in order and pairs each with its name in bandNames.
    for (int band = 0; band < engine::EqualiserPlugin::numBands; ++band)
    {
        const juce::String bandName (bandNames[(size_t) band]);
        const auto values = equaliser->getBand (band);
        parameters[bandName + "_gain"] = values.gain->get();
        parameters[bandName + "_freq"] = values.frequency->get();
        parameters[bandName + "_q"] = values.q->get();
    }

    return parameters;
}

juce::StringArray EQPlugin::getAvailablePresets() const
{
    return getEffectPresetNames (presets);
}

juce::String EQPlugin::getPluginType() const
{
    return "EQ";
}

juce::ValueTree EQPlugin::getState() const
{
    return createStateCopy();
}

bool EQPlugin::setState (const juce::ValueTree& state)
{
    return restoreEngineState (state);
}

engine::EqualiserPlugin* EQPlugin::getEQPlugin() const
{
    // Null when nothing is held or when the held plugin is not an equaliser.
    return dynamic_cast<engine::EqualiserPlugin*> (plugin.get());
}
