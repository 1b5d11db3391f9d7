/*
 * Front end for the engine's own four-oscillator synthesizer: puts it on a track with the default
 * preset applied, then maps dotted names such as "osc0.tune" or "reverb.mix" to the engine
 * plugin's state properties. setParameter splits a name into category and name,
 * setFourOscParameter picks the setter for the category, and each setter maps the name through a
 * fixed table to a property that writeProperty stores on the engine plugin's state. Front-end
 * oscillator and LFO numbers start at 0, while property names carry numbers starting at 1. Presets
 * are XML texts from FourOscPresets, parsed into ValueTrees and restored onto the engine plugin. A
 * file-scope registrar adds the type "FourOsc" to PluginFactory during static initialisation.
 */
#include "plugins/instruments/FourOscPlugin.h"

#include "engine/edit/StorableName.h"
#include "engine/plugins/fourosc/FourOscPlugin.h"
#include "logging/DAWLogger.h"
#include "plugins/framework/PluginFactory.h"
#include "plugins/instruments/FourOscPresets.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace
{
// The engine's type name for its four-oscillator synthesizer, passed to createEnginePlugin.
const juce::String engineTypeName ("4osc");
const juce::String defaultPresetName ("default");

// Front-end numbers run from 0 to count - 1, property numbers from 1 to count.
constexpr int numOscillators = 4;
constexpr int numLfos = 2;

void logLine (const juce::String& text)
{
    DAWLogger::getInstance().log (text.toStdString());
}

// A front-end name and the engine property it writes.
struct NameToProperty
{
    const char* name;
    const char* property;
};

// Looks a name up in a routing table (exact, case-sensitive).
template <std::size_t size>
const char* findProperty (const std::array<NameToProperty, size>& table, const juce::String& name)
{
    // First match wins, and several names may map to one property: "freq" and "frequency" both
    // give "filterFreq". Null when no entry matches.
    for (auto& entry : table)
        if (name == entry.name)
            return entry.property;

    return nullptr;
}

// Oscillator names: the property is the name itself followed by the oscillator number.
constexpr std::array<const char*, 9> oscillatorNames { "waveShape", "tune", "fineTune", "level", "pulseWidth",
                                                       "voices", "detune", "spread", "pan" };

// LFO names: the property (followed by the LFO number).
constexpr std::array<NameToProperty, 5> lfoTable { { { "waveShape", "lfoWaveShape" },
                                                     { "sync", "lfoSync" },
                                                     { "rate", "lfoRate" },
                                                     { "depth", "lfoDepth" },
                                                     { "beat", "lfoBeat" } } };

// Filter names with their aliases; "slope" sits apart in filterSlopeEntry and is tried after this
// table.
constexpr std::array<NameToProperty, 8> filterTable { { { "freq", "filterFreq" },
                                                        { "frequency", "filterFreq" },
                                                        { "resonance", "filterResonance" },
                                                        { "res", "filterResonance" },
                                                        { "amount", "filterAmount" },
                                                        { "key", "filterKey" },
                                                        { "velocity", "filterVelocity" },
                                                        { "type", "filterType" } } };
constexpr NameToProperty filterSlopeEntry { "slope", "filterSlope" };

// Envelope stages: the property part after the envelope's prefix.
constexpr std::array<NameToProperty, 4> envelopeStageTable { { { "attack", "Attack" },
                                                               { "decay", "Decay" },
                                                               { "sustain", "Sustain" },
                                                               { "release", "Release" } } };

// Names only the amplitude envelope has.
constexpr std::array<NameToProperty, 2> ampOnlyTable { { { "velocity", "ampVelocity" },
                                                         { "analog", "ampAnalog" } } };

struct EffectEntry
{
    const char* effect;
    const char* name;
    const char* property;
};

// Matched on effect and name together, so "mix" writes "reverbMix" under reverb and "delayMix"
// under delay; "on" and "enabled" are aliases, and "delay.time" writes the property "delay"
// itself.
constexpr std::array<EffectEntry, 20> effectTable { { { "reverb", "on", "reverbOn" },
                                                      { "reverb", "enabled", "reverbOn" },
                                                      { "reverb", "size", "reverbSize" },
                                                      { "reverb", "damping", "reverbDamping" },
                                                      { "reverb", "width", "reverbWidth" },
                                                      { "reverb", "mix", "reverbMix" },
                                                      { "delay", "on", "delayOn" },
                                                      { "delay", "enabled", "delayOn" },
                                                      { "delay", "time", "delay" },
                                                      { "delay", "feedback", "delayFeedback" },
                                                      { "delay", "crossfeed", "delayCrossfeed" },
                                                      { "delay", "mix", "delayMix" },
                                                      { "chorus", "on", "chorusOn" },
                                                      { "chorus", "enabled", "chorusOn" },
                                                      { "chorus", "speed", "chorusSpeed" },
                                                      { "chorus", "depth", "chorusDepth" },
                                                      { "chorus", "width", "chorusWidth" },
                                                      { "chorus", "mix", "chorusMix" },
                                                      { "distortion", "on", "distortionOn" },
                                                      { "distortion", "enabled", "distortionOn" } } };
// Searched only when the main table has no match; "amount" and "drive" both write "distortion".
constexpr std::array<EffectEntry, 2> distortionAmountTable { { { "distortion", "amount", "distortion" },
                                                               { "distortion", "drive", "distortion" } } };

// The voice entries repeat voiceTable's, so "master.voices" and "voice.voices" write the same
// property.
constexpr std::array<NameToProperty, 6> masterTable { { { "level", "masterLevel" },
                                                        { "volume", "masterLevel" },
                                                        { "masterLevel", "masterLevel" },
                                                        { "voiceMode", "voiceMode" },
                                                        { "voices", "voices" },
                                                        { "legato", "legato" } } };

// Serves the "voice" category and names without a dot, so a bare "polyphony" writes "voices".
constexpr std::array<NameToProperty, 5> voiceTable { { { "voiceMode", "voiceMode" },
                                                       { "mode", "voiceMode" },
                                                       { "voices", "voices" },
                                                       { "polyphony", "voices" },
                                                       { "legato", "legato" } } };

// The number at the start of the text, read as C's decimal conversion reads it (white space,
// one sign, digits up to the first other character; none gives 0), saturating instead of
// overflowing so that a long run of digits cannot wrap round into a valid number.
long long leadingInteger (const juce::String& text)
{
    // Traced: "  -12abc" skips the spaces, takes the sign, reads 12 and stops at "a", giving -12;
    // "" and "x" give 0.
    auto p = text.getCharPointer().findEndOfWhitespace();
    bool negative = false;

    if (*p == '-' || *p == '+')
    {
        negative = (*p == '-');
        ++p;
    }

    // Each step is capped at int's maximum, so "99999999999" ends at 2147483647 and "-99999999999"
    // at -2147483647, never wrapping.
    constexpr long long limit = std::numeric_limits<int>::max();
    long long result = 0;

    for (auto c = *p; c >= '0' && c <= '9'; c = *++p)
        result = std::min (limit, result * 10 + (c - '0'));

    return negative ? -result : result;
}

// Parses a preset text; invalid for a text that is not one XML element.
juce::ValueTree parsePreset (const char* text)
{
    return juce::ValueTree::fromXml (juce::String::fromUTF8 (text));
}

class FourOscPluginRegistrar
{
public:
    FourOscPluginRegistrar()
    {
        PluginFactory::registerPlugin ("FourOsc", [] { return std::make_unique<FourOscPlugin>(); });
    }
};

// Built during static initialisation of this file's objects; the factory's creator makes a new
// FourOscPlugin on each call.
FourOscPluginRegistrar FourOscPluginRegisterInstance;
} // namespace

FourOscPlugin::FourOscPlugin() = default;
FourOscPlugin::~FourOscPlugin() = default;

bool FourOscPlugin::initialize (engine::Track* trackToUse, const juce::String& id)
{
    if (trackToUse == nullptr)
    {
        logLine ("FourOscPlugin: Cannot initialize - track is null");
        return false;
    }

    // plugin is assigned only once the engine plugin has joined the track, so any failure below
    // returns false and leaves plugin as it was.
    track = trackToUse;
    frontendId = id;

    auto created = createEnginePlugin (engineTypeName);

    if (created == nullptr)
    {
        logLine ("FourOscPlugin: Failed to create FourOsc plugin");
        return false;
    }

    // The preset first, so the tag it cannot carry is set on top of it.
    if (auto found = FourOscPresets::presets.find (defaultPresetName); found != FourOscPresets::presets.end())
        if (auto preset = parsePreset (found->second); preset.isValid())
            created->restorePluginStateFromValueTree (preset);

    // Reached whether or not the default preset was found and parsed; a missing preset does not
    // fail initialize.
    tagWithFrontendId (*created);

    if (! appendToTrack (*created))
    {
        logLine ("FourOscPlugin: Failed to add plugin to track");
        return false;
    }

    plugin = created;
    logLine ("FourOscPlugin: Initialized with ID " + frontendId);
    return true;
}

engine::FourOscPlugin* FourOscPlugin::getFourOscPlugin() const
{
    // Null when plugin is empty or not the engine's 4osc type; every setter checks this before
    // writing.
    return dynamic_cast<engine::FourOscPlugin*> (plugin.get());
}

bool FourOscPlugin::setParameter (const juce::String& name, float value)
{
    if (plugin == nullptr)
    {
        logLine ("FourOscPlugin: Cannot set parameter - plugin not initialized");
        return false;
    }

    // Only a name with exactly two parts gets a category: "osc0.tune" gives category "osc0" and
    // name "tune". "a.b.c" has three parts and, like a name without a dot, goes whole to the path
    // with no category, where only the voice table is tried.
    if (name.contains ("."))
    {
        // Empty tokens are kept: "osc0." gives "osc0" and "", ".level" gives "" and "level".
        auto tokens = juce::StringArray::fromTokens (name, ".", "");

        if (tokens.size() == 2)
            return setFourOscParameter (tokens[0], tokens[1], value);
    }

    return setFourOscParameter ({}, name, value);
}

bool FourOscPlugin::setFourOscParameter (const juce::String& category, const juce::String& name, float value)
{
    if (getFourOscPlugin() == nullptr)
        return false;

    // Reads the number after the first three letters: "osc2" gives 2, while "osc" alone and "oscX"
    // both give 0 and so address the first oscillator.
    const auto numberAfterPrefix = [&category] { return leadingInteger (category.substring (3)); };

    if (category.startsWith ("osc"))
    {
        const auto n = numberAfterPrefix();
        // "osc3" passes 3 < 4 and becomes oscillator 4; "osc4" and "osc-1" are refused.
        return n >= 0 && n < numOscillators && setOscillatorParameter ((int) n + 1, name, value);
    }

    if (category.startsWith ("lfo"))
    {
        const auto n = numberAfterPrefix();
        return n >= 0 && n < numLfos && setLFOParameter ((int) n + 1, name, value);
    }

    if (category == "filter")
        return setFilterParameter (name, value);

    if (category == "amp" || category == "ampEnv")
        return setEnvelopeParameter ("amp", name, value);

    if (category == "filterEnv")
        return setEnvelopeParameter ("filter", name, value);

    // Both mod envelopes pass their own category on, since the envelope setter takes the
    // envelope's number from its last character.
    if (category == "modEnv1" || category == "modEnv2")
        return setEnvelopeParameter (category, name, value);

    if (category == "reverb" || category == "delay" || category == "chorus" || category == "distortion")
        return setEffectParameter (category, name, value);

    if (category == "master")
        return setMasterParameter (name, value);

    // An empty category means the name had no dot; it is then tried only as a voice parameter.
    if (category == "voice" || category.isEmpty())
        return setVoiceParameter (name, value);

    logLine ("FourOscPlugin: Unknown parameter category: " + category);
    return false;
}

bool FourOscPlugin::setOscillatorParameter (int oscillator, const juce::String& name, float value)
{
    if (getFourOscPlugin() == nullptr || oscillator < 1 || oscillator > numOscillators)
        return false;

    // The property is the name plus the 1-based number: "detune" on oscillator 2 writes "detune2".
    // Names outside the list are refused.
    for (auto* known : oscillatorNames)
        if (name == known)
            return writeProperty (name + juce::String (oscillator), value).has_value();

    return false;
}

bool FourOscPlugin::setLFOParameter (int lfo, const juce::String& name, float value)
{
    if (getFourOscPlugin() == nullptr || lfo < 1 || lfo > numLfos)
        return false;

    // "rate" on LFO 1 writes "lfoRate1".
    if (auto* property = findProperty (lfoTable, name))
        return writeProperty (property + juce::String (lfo), value).has_value();

    return false;
}

bool FourOscPlugin::setFilterParameter (const juce::String& name, float value)
{
    if (getFourOscPlugin() == nullptr)
        return false;

    if (auto* property = findProperty (filterTable, name))
        return writeProperty (property, value).has_value();

    if (name == filterSlopeEntry.name)
        return writeProperty (filterSlopeEntry.property, value).has_value();

    // Any other name is written through as "filter" + Name ("attack" writes "filterAttack"), but
    // only when that is a name the project file can hold: any other would make the project
    // unsavable.
    const auto property = "filter" + name.substring (0, 1).toUpperCase() + name.substring (1);

    if (! engine::isStorableName (property))
        return false;

    return writeProperty (property, value).has_value();
}

bool FourOscPlugin::setEnvelopeParameter (const juce::String& envelope, const juce::String& name, float value)
{
    if (getFourOscPlugin() == nullptr)
        return false;

    juce::String prefix, suffix;

    if (envelope == "amp")
        prefix = "amp";
    else if (envelope == "filter")
        prefix = "filter";
    else if (envelope == "modEnv1" || envelope == "modEnv2")
        prefix = "mod", suffix = envelope.getLastCharacters (1);
    else
        return false;

    // The property is prefix + stage + suffix: "modEnv2" with "attack" writes "modAttack2", and
    // "filter" with "release" writes "filterRelease".
    if (auto* stage = findProperty (envelopeStageTable, name))
        return writeProperty (prefix + stage + suffix, value).has_value();

    // Only the amplitude envelope knows "velocity" and "analog"; asked of the filter envelope they
    // are refused.
    if (envelope == "amp")
        if (auto* property = findProperty (ampOnlyTable, name))
            return writeProperty (property, value).has_value();

    return false;
}

bool FourOscPlugin::setEffectParameter (const juce::String& effect, const juce::String& name, float value)
{
    if (getFourOscPlugin() == nullptr)
        return false;

    const auto find = [&] (const auto& table) -> const char* {
        for (auto& entry : table)
            if (effect == entry.effect && name == entry.name)
                return entry.property;

        return nullptr;
    };

    auto* property = find (effectTable);

    if (property == nullptr)
        property = find (distortionAmountTable);

    return property != nullptr && writeProperty (property, value).has_value();
}

bool FourOscPlugin::setMasterParameter (const juce::String& name, float value)
{
    if (getFourOscPlugin() == nullptr)
        return false;

    auto* property = findProperty (masterTable, name);

    if (property == nullptr)
    {
        logLine ("FourOscPlugin: Unknown master parameter: " + name);
        return false;
    }

    // writeProperty does not clamp, so the logged value is the one received.
    const auto written = writeProperty (property, value);

    if (! written)
        return false;

    logLine ("FourOscPlugin: Set master." + name + " = " + juce::String (*written));
    return true;
}

bool FourOscPlugin::setVoiceParameter (const juce::String& name, float value)
{
    if (getFourOscPlugin() == nullptr)
        return false;

    if (auto* property = findProperty (voiceTable, name))
        return writeProperty (property, value).has_value();

    return false;
}

std::optional<float> FourOscPlugin::writeProperty (const juce::String& property, float value)
{
    auto* synth = getFourOscPlugin();

    // Stored as received, out of range or not: the engine synth keeps every property to its
    // range when it reads it. NaN and infinity alone are refused, since the project file could
    // not hold them.
    if (synth == nullptr || ! std::isfinite (value))
        return std::nullopt;

    // Stored as a double under the name exactly as the caller built it; with no undo manager the
    // change is not recorded for undo.
    synth->state.setProperty (juce::Identifier (property), (double) value, nullptr);
    return value;
}

bool FourOscPlugin::applyPreset (const juce::String& presetName)
{
    auto* synth = getFourOscPlugin();

    if (synth == nullptr)
    {
        logLine ("FourOscPlugin: Cannot apply preset - plugin not initialized");
        return false;
    }

    // Looked up in lower case, so "Default" and "default" find the same entry whenever the table's
    // keys are lower case.
    auto found = FourOscPresets::presets.find (presetName.toLowerCase());

    if (found == FourOscPresets::presets.end())
    {
        logLine ("FourOscPlugin: Unknown preset: " + presetName);
        return false;
    }

    auto preset = parsePreset (found->second);

    if (! preset.isValid())
    {
        logLine ("FourOscPlugin: Failed to parse preset XML for: " + presetName);
        return false;
    }

    // Writes the preset's properties over any that earlier setParameter calls stored.
    synth->restorePluginStateFromValueTree (preset);
    logLine ("FourOscPlugin: Applied preset '" + presetName + "'");
    return true;
}

std::map<juce::String, float> FourOscPlugin::getParameters() const
{
    return {};
}

juce::StringArray FourOscPlugin::getAvailablePresets() const
{
    juce::StringArray names;

    // One name per preset entry, in the table's iteration order.
    for (auto& entry : FourOscPresets::presets)
        names.add (entry.first);

    return names;
}

juce::String FourOscPlugin::getPluginType() const
{
    return "FourOsc";
}

juce::ValueTree FourOscPlugin::getState() const
{
    return createStateCopy();
}

bool FourOscPlugin::setState (const juce::ValueTree& state)
{
    return restoreEngineState (state);
}
