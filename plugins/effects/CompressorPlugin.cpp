/*
 * Wraps the engine's compressor as a frontend plugin of type "Compressor" and registers a factory
 * for it with PluginFactory when the program starts. initialize creates the engine plugin and
 * checks its type. It then sets the plugin pointer, applies the "default" preset and appends the
 * plugin to the track, in that order. Both setParameter and preset application write through
 * setCompressorParameter, which clamps each value and converts it into the engine's units.
 * getParameters reads the engine values back and inverts only the ratio.
 */
#include "plugins/effects/CompressorPlugin.h"

#include "engine/plugins/effects/CompressorPlugin.h"
#include "plugins/framework/PluginFactory.h"

namespace
{
class CompressorPluginRegistrar
{
public:
    CompressorPluginRegistrar()
    {
        // The lambda builds a fresh CompressorPlugin on each call, owned by the returned
        // unique_ptr.
        PluginFactory::registerPlugin ("Compressor", [] { return std::unique_ptr<BasePlugin> (new CompressorPlugin()); });
    }
};

// Constructing this namespace-scope object performs the registration; nothing else refers to it.
CompressorPluginRegistrar CompressorPluginRegisterInstance;

const juce::String className ("CompressorPlugin");

// minusInfinityDb is the floor handed to decibelsToGain: a decibel value at or below it maps to
// gain 0.
constexpr float minThresholdDb = -40.0f, maxThresholdDb = 0.0f, minusInfinityDb = -100.0f;
constexpr float minRatio = 1.0f, maxRatio = 100.0f;
constexpr float minAttackMs = 0.1f, maxAttackMs = 100.0f;
constexpr float minReleaseMs = 1.0f, maxReleaseMs = 1000.0f;
constexpr float minOutputDb = -24.0f, maxOutputDb = 24.0f;
} // namespace

CompressorPlugin::CompressorPlugin()
{
    initializePresets();
}

CompressorPlugin::~CompressorPlugin() = default;

void CompressorPlugin::initializePresets()
{
    // Builds one preset's parameter map; every key is a name setCompressorParameter accepts, so
    // each entry reaches the engine.
    const auto row = [] (float thresholdDb, float ratio, float attackMs, float releaseMs, float outputDb)
    {
        return std::map<juce::String, float> { { "threshold", thresholdDb }, { "ratio", ratio }, { "attack", attackMs },
                                               { "release", releaseMs }, { "outputDb", outputDb } };
    };

    presets = {
        { "default",     row (-12.0f, 4.0f,  10.0f, 100.0f, 0.0f) },
        { "gentle",      row (-18.0f, 2.0f,  10.0f, 150.0f, 0.0f) },
        { "vocal",       row (-15.0f, 3.0f,  5.0f,  100.0f, 2.0f) },
        { "drum_bus",    row (-10.0f, 4.0f,  1.0f,  50.0f,  3.0f) },
        { "bass",        row (-12.0f, 5.0f,  10.0f, 200.0f, 2.0f) },
        { "master_bus",  row (-6.0f,  2.5f,  15.0f, 250.0f, 1.0f) },
        { "aggressive",  row (-20.0f, 8.0f,  0.5f,  50.0f,  6.0f) },
        { "limiter",     row (-3.0f,  20.0f, 0.1f,  30.0f,  0.0f) },
        { "guitar",      row (-14.0f, 4.0f,  2.0f,  80.0f,  3.0f) },
        { "piano",       row (-10.0f, 3.0f,  20.0f, 300.0f, 1.0f) },
        { "parallel",    row (-25.0f, 10.0f, 0.5f,  40.0f,  -6.0f) },
        { "transparent", row (-8.0f,  1.5f,  25.0f, 400.0f, 0.0f) },
    };
}

bool CompressorPlugin::initialize (engine::Track* trackToUse, const juce::String& id)
{
    if (trackToUse == nullptr)
    {
        logEffectLine (className + ": Cannot initialize - track is null");
        return false;
    }

    track = trackToUse;
    frontendId = id;

    // Creates the engine plugin through the base class by its type name; a null result ends
    // initialisation before track or plugin state is used further.
    auto created = createEnginePlugin (engine::CompressorPlugin::xmlTypeName);

    if (created == nullptr)
    {
        logEffectLine (className + ": Failed to create Compressor plugin");
        return false;
    }

    if (dynamic_cast<engine::CompressorPlugin*> (created.get()) == nullptr)
    {
        logEffectLine (className + ": Created plugin is not a CompressorPlugin");
        return false;
    }

    tagWithFrontendId (*created);
    // plugin must be set before applyPreset, because setCompressorParameter reaches the engine
    // object only through plugin.
    plugin = created;
    applyPreset ("default");

    // Only audio tracks carry plugins: a plugin that never reached the track is no success.
    if (! appendToTrack (*created))
    {
        logEffectLine (className + ": Failed to add plugin to track");
        // Clearing plugin makes later setParameter calls refuse, since the engine object is not on
        // the track.
        plugin = nullptr;
        return false;
    }

    logEffectLine (className + ": Initialized with ID " + frontendId);
    return true;
}

bool CompressorPlugin::setParameter (const juce::String& name, float value)
{
    if (plugin == nullptr)
    {
        logEffectLine (className + ": Cannot set parameter - plugin not initialized");
        return false;
    }

    return setCompressorParameter (name, value);
}

bool CompressorPlugin::setCompressorParameter (const juce::String& name, float value)
{
    auto* compressor = getCompressorPlugin();

    // NaN is refused here for every name, before the name is examined.
    if (compressor == nullptr || isRefusedParameterValue (className, name, value))
        return false;

    float shown = value;

    if (name == "threshold" || name == "thresh")
    {
        const auto thresholdDb = juce::jlimit (minThresholdDb, maxThresholdDb, value);
        // The engine keeps the threshold as a linear gain: -12 dB clamps to itself and becomes
        // about 0.251.
        compressor->setThreshold (juce::Decibels::decibelsToGain (thresholdDb, minusInfinityDb));
    }
    else if (name == "ratio")
    {
        shown = juce::jlimit (minRatio, maxRatio, value);
        // The engine keeps the reciprocal: a ratio of 4 stores 0.25, and the clamp to 1 .. 100
        // keeps the stored value between 0.01 and 1.
        compressor->setRatio (1.0f / shown);
    }
    else if (name == "attack" || name == "attackTime")
    {
        shown = juce::jlimit (minAttackMs, maxAttackMs, value);
        compressor->attackMs.setParameter (shown, juce::sendNotificationSync);
    }
    else if (name == "release" || name == "releaseTime")
    {
        shown = juce::jlimit (minReleaseMs, maxReleaseMs, value);
        compressor->releaseMs.setParameter (shown, juce::sendNotificationSync);
    }
    else if (name == "outputDb" || name == "outputGain" || name == "makeupGain" || name == "gain")
    {
        shown = juce::jlimit (minOutputDb, maxOutputDb, value);
        compressor->outputDb.setParameter (shown, juce::sendNotificationSync);
    }
    else if (name == "knee" || name == "kneeWidth")
    {
        // Knee names are refused with their own message, not the unknown-parameter one.
        logEffectLine (className + ": Knee parameter not supported in this implementation");
        return false;
    }
    else if (name == "enabled")
    {
        // Any value above 0.5 enables; exactly 0.5 disables.
        compressor->setEnabled (value > 0.5f);
    }
    else if (name == "bypass")
    {
        // The inverse of "enabled": 1 bypasses (disables) and 0.5 or less enables.
        compressor->setEnabled (value <= 0.5f);
    }
    else
    {
        logEffectLine (className + ": Unknown parameter: " + name);
        return false;
    }

    // shown holds the clamped value for ratio, attack, release and output; for threshold, enabled
    // and bypass it is the value as passed.
    logEffectLine (className + ": Set " + name + " to " + juce::String (shown));
    return true;
}

bool CompressorPlugin::applyPreset (const juce::String& presetName)
{
    // Goes straight to setCompressorParameter, so an uninitialised plugin refuses each entry
    // through the null compressor check rather than through setParameter.
    return applyEffectPreset (presets, presetName, className,
                              [this] (const juce::String& name, float value) { return setCompressorParameter (name, value); });
}

std::map<juce::String, float> CompressorPlugin::getParameters() const
{
    std::map<juce::String, float> parameters;

    if (auto* compressor = getCompressorPlugin())
    {
        // The engine stores the ratio's reciprocal; 0.25 is reported as 4, and a zero is reported
        // as maxRatio rather than divided by.
        const auto reciprocal = compressor->getRatio();
        // Reported as the engine's gain, not in dB: a -12 dB setting reads back as about 0.251.
        parameters["threshold"] = compressor->getThreshold();
        parameters["ratio"] = reciprocal > 0.0f ? 1.0f / reciprocal : maxRatio;
        parameters["attack"] = compressor->attackMs.getCurrentValue();
        parameters["release"] = compressor->releaseMs.getCurrentValue();
        parameters["outputGain"] = compressor->outputDb.getCurrentValue();
    }

    return parameters;
}

juce::StringArray CompressorPlugin::getAvailablePresets() const
{
    return getEffectPresetNames (presets);
}

juce::String CompressorPlugin::getPluginType() const
{
    return "Compressor";
}

juce::ValueTree CompressorPlugin::getState() const
{
    return createStateCopy();
}

bool CompressorPlugin::setState (const juce::ValueTree& state)
{
    return restoreEngineState (state);
}

engine::CompressorPlugin* CompressorPlugin::getCompressorPlugin() const
{
    // Null when no plugin is held or when the held plugin is not a compressor.
    return dynamic_cast<engine::CompressorPlugin*> (plugin.get());
}
