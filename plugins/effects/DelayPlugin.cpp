/*
 * Wraps the engine's delay as a frontend plugin of type "Delay" and registers a factory for it at
 * startup. initialize creates and type-checks the engine plugin, sets the plugin pointer, applies
 * the "default" preset and then appends the plugin to the track. setParameter and presets both
 * write through setDelayParameter. That method turns a length in seconds into whole milliseconds
 * and clamps feedback and mix. getParameters converts milliseconds back to seconds, so values
 * written and read share one unit.
 */
#include "plugins/effects/DelayPlugin.h"

#include "engine/plugins/effects/DelayPlugin.h"
#include "plugins/framework/PluginFactory.h"

namespace
{
class DelayPluginRegistrar
{
public:
    DelayPluginRegistrar()
    {
        // Each call of the lambda makes a new DelayPlugin owned by the returned unique_ptr.
        PluginFactory::registerPlugin ("Delay", [] { return std::unique_ptr<BasePlugin> (new DelayPlugin()); });
    }
};

// Its construction at namespace scope is what registers "Delay".
DelayPluginRegistrar DelayPluginRegisterInstance;

const juce::String className ("DelayPlugin");

// Lengths arrive in seconds and the engine keeps milliseconds; this factor converts both ways.
constexpr float millisecondsPerSecond = 1000.0f;
constexpr float minTimeMs = 1.0f, maxTimeMs = 5000.0f;
constexpr float minFeedbackDb = -60.0f, maxFeedbackDb = 0.0f;
} // namespace

DelayPlugin::DelayPlugin()
{
    initializePresets();
}

DelayPlugin::~DelayPlugin() = default;

void DelayPlugin::initializePresets()
{
    // One preset's map. Its "length" is in seconds and goes through the same conversion as a
    // direct setParameter call.
    const auto row = [] (float lengthSeconds, float feedbackDb, float mix)
    {
        return std::map<juce::String, float> { { "length", lengthSeconds }, { "feedback", feedbackDb }, { "mix", mix } };
    };

    presets = {
        { "default",        row (0.15f,  -6.0f,  0.3f) },
        { "slapback",       row (0.05f,  -20.0f, 0.4f) },
        { "echo",           row (0.375f, -4.0f,  0.35f) },
        { "quarter_note",   row (0.5f,   -5.0f,  0.3f) },
        { "eighth_note",    row (0.25f,  -7.0f,  0.25f) },
        { "dotted_eighth",  row (0.375f, -5.0f,  0.3f) },
        { "sixteenth_note", row (0.125f, -8.0f,  0.2f) },
        { "ping_pong",      row (0.25f,  -3.0f,  0.4f) },
        { "long_delay",     row (1.0f,   -2.0f,  0.5f) },
        { "ambient",        row (0.75f,  -1.5f,  0.35f) },
        { "rockabilly",     row (0.175f, -10.0f, 0.5f) },
        { "dub",            row (0.375f, -1.0f,  0.6f) },
        { "subtle",         row (0.125f, -12.0f, 0.15f) },
        { "vocal_double",   row (0.03f,  -60.0f, 0.5f) },
    };
}

bool DelayPlugin::initialize (engine::Track* trackToUse, const juce::String& id)
{
    if (trackToUse == nullptr)
    {
        logEffectLine (className + ": Cannot initialize - track is null");
        return false;
    }

    track = trackToUse;
    frontendId = id;

    auto created = createEnginePlugin (engine::DelayPlugin::xmlTypeName);

    if (created == nullptr)
    {
        logEffectLine (className + ": Failed to create Delay plugin");
        return false;
    }

    if (dynamic_cast<engine::DelayPlugin*> (created.get()) == nullptr)
    {
        logEffectLine (className + ": Created plugin is not a DelayPlugin");
        return false;
    }

    tagWithFrontendId (*created);
    // Set before applyPreset, because setDelayParameter finds the engine object only through
    // plugin.
    plugin = created;
    applyPreset ("default");

    // Only audio tracks carry plugins: a plugin that never reached the track is no success.
    if (! appendToTrack (*created))
    {
        logEffectLine (className + ": Failed to add plugin to track");
        // Dropping the plugin makes later setParameter calls refuse, because the engine object
        // never reached the track.
        plugin = nullptr;
        return false;
    }

    logEffectLine (className + ": Initialized with ID " + frontendId);
    return true;
}

bool DelayPlugin::setParameter (const juce::String& name, float value)
{
    if (plugin == nullptr)
    {
        logEffectLine (className + ": Cannot set parameter - plugin not initialized");
        return false;
    }

    return setDelayParameter (name, value);
}

bool DelayPlugin::setDelayParameter (const juce::String& name, float value)
{
    auto* delay = getDelayPlugin();

    // NaN is refused for every name before any branch runs.
    if (delay == nullptr || isRefusedParameterValue (className, name, value))
        return false;

    float shown = value;

    if (name == "delayTime" || name == "time" || name == "length")
    {
        // The log shows the clamped milliseconds before they are cut to a whole number.
        shown = juce::jlimit (minTimeMs, maxTimeMs, value * millisecondsPerSecond);
        // The cast truncates: 0.1234 s gives 123.4 ms, stored as 123. Tiny inputs such as 0.0001 s
        // give 0.1 ms and clamp up to 1 ms.
        delay->lengthMs = (int) shown;
    }
    else if (name == "feedback" || name == "fb")
    {
        // Feedback stays in dB, clamped to -60 .. 0, and the same value is both stored and logged.
        delay->feedbackDb = shown = juce::jlimit (minFeedbackDb, maxFeedbackDb, value);
    }
    else if (name == "mix" || name == "wetLevel" || name == "wet")
    {
        // Mix is a 0 .. 1 proportion.
        delay->mix = shown = juce::jlimit (0.0f, 1.0f, value);
    }
    else if (name == "enabled")
    {
        // Values above 0.5 enable the delay; 0.5 and below disable it.
        delay->setEnabled (value > 0.5f);
    }
    else if (name == "bypass")
    {
        // Inverse of "enabled": 1 disables and 0 enables.
        delay->setEnabled (value <= 0.5f);
    }
    else
    {
        logEffectLine (className + ": Unknown parameter: " + name);
        return false;
    }

    logEffectLine (className + ": Set " + name + " to " + juce::String (shown));
    return true;
}

bool DelayPlugin::applyPreset (const juce::String& presetName)
{
    // Entries are written in ascending name order (feedback, length, mix), each through
    // setDelayParameter.
    return applyEffectPreset (presets, presetName, className,
                              [this] (const juce::String& name, float value) { return setDelayParameter (name, value); });
}

std::map<juce::String, float> DelayPlugin::getParameters() const
{
    std::map<juce::String, float> parameters;

    if (auto* delay = getDelayPlugin())
    {
        // Divides stored whole milliseconds back to seconds: a 0.1234 s request reads back as
        // 0.123.
        parameters["delayTime"] = (float) delay->lengthMs.get() / millisecondsPerSecond;
        parameters["feedback"] = delay->feedbackDb.get();
        parameters["mix"] = delay->mix.get();
    }

    return parameters;
}

juce::StringArray DelayPlugin::getAvailablePresets() const
{
    return getEffectPresetNames (presets);
}

juce::String DelayPlugin::getPluginType() const
{
    return "Delay";
}

juce::ValueTree DelayPlugin::getState() const
{
    return createStateCopy();
}

bool DelayPlugin::setState (const juce::ValueTree& state)
{
    return restoreEngineState (state);
}

engine::DelayPlugin* DelayPlugin::getDelayPlugin() const
{
    // Null if nothing is held or if the held plugin is not a delay.
    return dynamic_cast<engine::DelayPlugin*> (plugin.get());
}
