/*
 * Wraps one engine sampler on a track as the "MultiSampler" type, which a static registrar lets
 * the plugin factory build. The wrapper owns the zone map and the lookup settings: adding a zone
 * stores it under the next id and loads its file into the engine sampler as one sound, and
 * clearing removes every sound as well. getState copies the engine state, drops any "zones" child,
 * then adds the settings and one "zones" child with a "zone" tree per entry. setState works in the
 * same order, restoring the engine state before the settings and the zone map. Presets are maps of
 * setting names to numbers that go through setParameter, so they pass its name check and clamps.
 * initialize must succeed first: until then the engine plugin is null, and setParameter, getState
 * and setState refuse.
 */
#include "plugins/instruments/MultiSamplerPlugin.h"

#include "engine/plugins/sampler/SamplerPlugin.h"
#include "logging/DAWLogger.h"
#include "plugins/framework/PluginFactory.h"

#include <cmath>
#include <limits>
#include <optional>

namespace
{
// Sends one line to the shared logger; every message of this file goes through here.
void logLine (const juce::String& text)
{
    DAWLogger::getInstance().log (text.toStdString());
}

// Building the static instance below while the program loads registers the factory entry, and each
// call of that entry makes a new MultiSamplerPlugin.
class MultiSamplerPluginRegistrar
{
public:
    MultiSamplerPluginRegistrar()
    {
        PluginFactory::registerPlugin ("MultiSampler", [] { return std::make_unique<MultiSamplerPlugin>(); });
    }
};

MultiSamplerPluginRegistrar MultiSamplerPluginRegisterInstance;

// Types of the child trees that carry the zones in a saved state.
const juce::Identifier zonesType ("zones"), zoneType ("zone");

namespace Props
{
const juce::Identifier pluginType ("pluginType"), frontendId ("frontendId"),
                       crossfadeEnabled ("crossfadeEnabled"), crossfadeRange ("crossfadeRange"),
                       velocitySensitive ("velocitySensitive"), velocityCurve ("velocityCurve"),
                       id ("id"), samplePath ("samplePath"), rootNote ("rootNote"), lowNote ("lowNote"),
                       highNote ("highNote"), lowVelocity ("lowVelocity"), highVelocity ("highVelocity"),
                       gain ("gain"), pan ("pan"), roundRobinGroup ("roundRobinGroup"), enabled ("enabled"),
                       attack ("attack"), decay ("decay"), sustain ("sustain"), release ("release");
}

// A copy of the tree without its "zones" children, so the engine state never keeps one and a
// state always carries exactly the one the wrapper writes.
juce::ValueTree withoutZones (const juce::ValueTree& tree)
{
    // Walks the children from the last one down, so removing one does not shift the ones not yet
    // checked.
    auto copy = tree.createCopy();

    for (int i = copy.getNumChildren(); --i >= 0;)
        if (copy.getChild (i).hasType (zonesType))
            copy.removeChild (i, nullptr);

    return copy;
}

float finiteOr (float value, float fallback)
{
    return std::isfinite (value) ? value : fallback;
}

juce::ValueTree zoneToTree (int id, const MultiSamplerPlugin::SampleZone& zone)
{
    // Floats are stored as doubles, the numeric type a juce::var holds, and zoneFromTree narrows
    // them back.
    juce::ValueTree tree (zoneType);
    tree.setProperty (Props::id, id, nullptr);
    tree.setProperty (Props::samplePath, zone.samplePath, nullptr);
    tree.setProperty (Props::rootNote, zone.rootNote, nullptr);
    tree.setProperty (Props::lowNote, zone.lowNote, nullptr);
    tree.setProperty (Props::highNote, zone.highNote, nullptr);
    tree.setProperty (Props::lowVelocity, zone.lowVelocity, nullptr);
    tree.setProperty (Props::highVelocity, zone.highVelocity, nullptr);
    tree.setProperty (Props::gain, (double) zone.gain, nullptr);
    tree.setProperty (Props::pan, (double) zone.pan, nullptr);
    tree.setProperty (Props::roundRobinGroup, zone.roundRobinGroup, nullptr);
    tree.setProperty (Props::enabled, zone.enabled, nullptr);
    tree.setProperty (Props::attack, (double) zone.attack, nullptr);
    tree.setProperty (Props::decay, (double) zone.decay, nullptr);
    tree.setProperty (Props::sustain, (double) zone.sustain, nullptr);
    tree.setProperty (Props::release, (double) zone.release, nullptr);
    return tree;
}

// Every field from the property of its name; a missing one reads as zero, false or empty.
MultiSamplerPlugin::SampleZone zoneFromTree (const juce::ValueTree& tree)
{
    // Reads each number as a double and narrows it to float; a NaN or infinite value becomes 0.
    auto number = [&tree] (const juce::Identifier& name) { return finiteOr ((float) (double) tree.getProperty (name, 0.0), 0.0f); };
    auto integer = [&tree] (const juce::Identifier& name) { return (int) tree.getProperty (name, 0); };

    MultiSamplerPlugin::SampleZone zone;
    zone.samplePath = tree.getProperty (Props::samplePath, juce::String()).toString();
    zone.rootNote = integer (Props::rootNote);
    zone.lowNote = integer (Props::lowNote);
    zone.highNote = integer (Props::highNote);
    zone.lowVelocity = integer (Props::lowVelocity);
    zone.highVelocity = integer (Props::highVelocity);
    zone.gain = number (Props::gain);
    zone.pan = number (Props::pan);
    zone.roundRobinGroup = integer (Props::roundRobinGroup);
    zone.enabled = (bool) tree.getProperty (Props::enabled, false);
    zone.attack = number (Props::attack);
    zone.decay = number (Props::decay);
    zone.sustain = number (Props::sustain);
    zone.release = number (Props::release);
    return zone;
}
} // namespace

//==============================================================================
MultiSamplerPlugin::MultiSamplerPlugin()
{
    // The presets exist from construction on, before initialize, so getAvailablePresets also works
    // on a wrapper not yet on a track.
    initializePresets();
}

MultiSamplerPlugin::~MultiSamplerPlugin() = default;

void MultiSamplerPlugin::initializePresets()
{
    using Preset = std::map<juce::String, juce::var>;

    // Single-precision values, widened as every setting is.
    auto number = [] (float value) { return juce::var ((double) value); };

    // Applying a preset changes only the settings it lists; drumkit, for one, leaves
    // crossfadeRange as it was. Flags are stored as 0 or 1, and setParameter reads anything above
    // 0.5 as on.
    presets["default"] = Preset { { "crossfadeEnabled", number (0.0f) }, { "globalAttack", number (0.01f) },
                                  { "globalDecay", number (0.1f) }, { "globalRelease", number (0.1f) },
                                  { "globalSustain", number (1.0f) }, { "velocitySensitive", number (1.0f) } };
    presets["drumkit"] = Preset { { "crossfadeEnabled", number (0.0f) }, { "globalAttack", number (0.0f) },
                                  { "globalDecay", number (0.1f) }, { "globalRelease", number (0.3f) },
                                  { "globalSustain", number (0.0f) }, { "velocityCurve", number (-0.2f) },
                                  { "velocitySensitive", number (1.0f) } };
    presets["layered_pads"] = Preset { { "crossfadeEnabled", number (1.0f) }, { "crossfadeRange", number (12.0f) },
                                       { "globalAttack", number (0.5f) }, { "globalDecay", number (0.5f) },
                                       { "globalRelease", number (2.0f) }, { "globalSustain", number (0.9f) },
                                       { "velocitySensitive", number (0.0f) } };
    presets["orchestral"] = Preset { { "crossfadeEnabled", number (1.0f) }, { "crossfadeRange", number (6.0f) },
                                     { "globalAttack", number (0.1f) }, { "globalDecay", number (0.5f) },
                                     { "globalRelease", number (1.0f) }, { "globalSustain", number (0.8f) },
                                     { "velocityCurve", number (0.0f) }, { "velocitySensitive", number (1.0f) } };
    presets["piano_multi"] = Preset { { "crossfadeEnabled", number (1.0f) }, { "crossfadeRange", number (3.0f) },
                                      { "globalAttack", number (0.001f) }, { "globalDecay", number (2.0f) },
                                      { "globalRelease", number (0.5f) }, { "globalSustain", number (0.7f) },
                                      { "velocityCurve", number (0.3f) }, { "velocitySensitive", number (1.0f) } };

    logLine ("MultiSamplerPlugin: Initialized " + juce::String ((int) presets.size()) + " presets");
}

engine::SamplerPlugin* MultiSamplerPlugin::getSamplerPlugin() const
{
    return dynamic_cast<engine::SamplerPlugin*> (plugin.get());
}

//==============================================================================
bool MultiSamplerPlugin::initialize (engine::Track* trackToUse, const juce::String& id)
{
    if (trackToUse == nullptr)
    {
        logLine ("MultiSamplerPlugin: Cannot initialize - track is null");
        return false;
    }

    // The track and id are stored even when a later step fails.
    track = trackToUse;
    frontendId = id;

    auto created = createEnginePlugin (engine::SamplerPlugin::xmlTypeName);

    if (created == nullptr)
    {
        logLine ("MultiSamplerPlugin: Failed to create Sampler plugin");
        return false;
    }

    tagWithFrontendId (*created);

    if (! appendToTrack (*created))
    {
        logLine ("MultiSamplerPlugin: Failed to add plugin to track");
        return false;
    }

    // The engine plugin is kept only after it was appended, so a failed initialize leaves plugin
    // null and the methods that need it refuse.
    plugin = created;
    logLine ("MultiSamplerPlugin: Initialized with ID " + frontendId);
    return true;
}

bool MultiSamplerPlugin::setParameter (const juce::String& name, float value)
{
    if (plugin == nullptr)
    {
        logLine ("MultiSamplerPlugin: Cannot set parameter - plugin not initialized");
        return false;
    }

    // numZones, reported by getParameters, is missing from this list, so it can be read but not
    // written.
    static const juce::StringArray knownNames { "crossfadeEnabled", "crossfadeRange", "velocitySensitive", "velocityCurve",
                                                "globalAttack", "globalDecay", "globalRelease", "globalSustain" };

    if (! knownNames.contains (name))
    {
        logLine ("MultiSamplerPlugin: Unknown parameter: " + name);
        return false;
    }

    // A NaN would pass every clamp and reach the gain curves.
    if (! std::isfinite (value))
    {
        logLine ("MultiSamplerPlugin: Invalid value for " + name + ": " + juce::String (value));
        return false;
    }

    // Flags turn on above 0.5, so 0.6 is on and 0.5 is off. crossfadeRange is held to ±1e6 before
    // the cast because converting a float beyond the int range is undefined; it is then truncated
    // and held to 1..12, so 7.9 gives 7 and 50 gives 12.
    if (name == "crossfadeEnabled")         crossfadeEnabled = value > 0.5f;
    else if (name == "crossfadeRange")      crossfadeRange = juce::jlimit (minCrossfadeRange, maxCrossfadeRange, (int) juce::jlimit (-1.0e6f, 1.0e6f, value));
    else if (name == "velocitySensitive")   velocitySensitive = value > 0.5f;
    else if (name == "velocityCurve")       velocityCurve = juce::jlimit (-1.0f, 1.0f, value);
    else if (name == "globalAttack")        globalAttack = juce::jlimit (0.0f, maxEnvelopeSeconds, value);
    else if (name == "globalDecay")         globalDecay = juce::jlimit (0.0f, maxEnvelopeSeconds, value);
    else if (name == "globalRelease")       globalRelease = juce::jlimit (0.0f, maxEnvelopeSeconds, value);
    else if (name == "globalSustain")       globalSustain = juce::jlimit (0.0f, 1.0f, value);

    logLine ("MultiSamplerPlugin: Set " + name + " to " + juce::String (value));
    return true;
}

bool MultiSamplerPlugin::applyPreset (const juce::String& presetName)
{
    // Preset keys are lower case, so "Drumkit" finds "drumkit"; an unknown name changes nothing,
    // not even the zones.
    const auto found = presets.find (presetName.toLowerCase());

    if (found == presets.end())
    {
        logLine ("MultiSamplerPlugin: Unknown preset: " + presetName);
        return false;
    }

    // Applying any preset removes every zone and engine sound. A "zones" entry is skipped below
    // because zones are not numeric settings.
    clearAllZones();

    // Each value goes through setParameter with its range checks, and applying goes on past any
    // entry that setParameter refuses.
    for (const auto& [name, value] : found->second)
        if (name != "zones")
            setParameter (name, (float) (double) value);

    logLine ("MultiSamplerPlugin: Applied preset '" + presetName + "'");
    return true;
}

std::map<juce::String, float> MultiSamplerPlugin::getParameters() const
{
    // Flags are reported as 0 or 1 and the range as a float, the forms setParameter takes back.
    return { { "crossfadeEnabled", crossfadeEnabled ? 1.0f : 0.0f },
             { "crossfadeRange", (float) crossfadeRange },
             { "velocitySensitive", velocitySensitive ? 1.0f : 0.0f },
             { "velocityCurve", velocityCurve },
             { "globalAttack", globalAttack },
             { "globalDecay", globalDecay },
             { "globalSustain", globalSustain },
             { "globalRelease", globalRelease },
             { "numZones", (float) zones.size() } };
}

juce::StringArray MultiSamplerPlugin::getAvailablePresets() const
{
    juce::StringArray names;

    // Names come in the map's sorted order.
    for (const auto& entry : presets)
        names.add (entry.first);

    return names;
}

juce::String MultiSamplerPlugin::getPluginType() const
{
    return "MultiSampler";
}

//==============================================================================
juce::ValueTree MultiSamplerPlugin::getState() const
{
    // Without an engine plugin the result is an invalid tree.
    if (plugin == nullptr)
        return {};

    auto state = withoutZones (plugin->state);
    state.setProperty (Props::pluginType, getPluginType(), nullptr);
    state.setProperty (Props::frontendId, frontendId, nullptr);
    state.setProperty (Props::crossfadeEnabled, crossfadeEnabled, nullptr);
    state.setProperty (Props::crossfadeRange, crossfadeRange, nullptr);
    state.setProperty (Props::velocitySensitive, velocitySensitive, nullptr);
    state.setProperty (Props::velocityCurve, (double) velocityCurve, nullptr);

    // One "zone" child per entry, in ascending id order; each carries its id, so setState keeps
    // the same ids.
    juce::ValueTree zonesTree (zonesType);

    for (const auto& [id, zone] : zones)
        zonesTree.appendChild (zoneToTree (id, zone), nullptr);

    state.appendChild (zonesTree, nullptr);
    return state;
}

bool MultiSamplerPlugin::setState (const juce::ValueTree& state)
{
    if (plugin == nullptr)
        return false;

    // Zones and engine sounds are cleared before the engine state is restored, and the zones child
    // is stripped first, so the engine never holds it.
    clearAllZones();
    plugin->restorePluginStateFromValueTree (withoutZones (state));

    // A project file is outside input: the settings are kept in the ranges the lookups divide by.
    crossfadeEnabled = (bool) state.getProperty (Props::crossfadeEnabled, false);
    // A missing setting falls back to off, 3, on and 0 for crossfade, range, velocity sensitivity
    // and curve, in that order.
    crossfadeRange = juce::jlimit (minCrossfadeRange, maxCrossfadeRange, (int) state.getProperty (Props::crossfadeRange, defaultCrossfadeRange));
    velocitySensitive = (bool) state.getProperty (Props::velocitySensitive, true);
    velocityCurve = juce::jlimit (-1.0f, 1.0f, finiteOr ((float) (double) state.getProperty (Props::velocityCurve, 0.0), 0.0f));

    const auto zonesTree = state.getChildWithName (zonesType);

    for (const auto& child : zonesTree)
    {
        // A zone without an id reads as 0 and is accepted; when an id repeats, the later child
        // replaces the earlier one.
        const auto id = (int) child.getProperty (Props::id, 0);

        // The next id must stay representable.
        if (id < 0 || id == std::numeric_limits<int>::max())
        {
            logLine ("MultiSamplerPlugin: Skipped zone with invalid id " + juce::String (id));
            continue;
        }

        zones[id] = zoneFromTree (child);
        // nextZoneId only grows, so zones added later never reuse a restored id: restored ids 3
        // and 9 leave it at 10 or more.
        nextZoneId = juce::jmax (nextZoneId, id + 1);
    }

    return true;
}

//==============================================================================
int MultiSamplerPlugin::addSampleZone (const SampleZone& zone)
{
    // Reads the sampler's sound count and forwards it; with no sampler the zone is stored without
    // a sound.
    auto* sampler = getSamplerPlugin();
    auto numSounds = sampler != nullptr ? sampler->getNumSounds() : 0;
    return addSampleZone (zone, sampler, numSounds);
}

void MultiSamplerPlugin::addSampleZones (const std::vector<SampleZone>& newZones)
{
    auto* sampler = getSamplerPlugin();
    // The optional holds the batch scope for the whole loop below; with no sampler no scope is
    // made and the zones are only stored.
    std::optional<engine::SamplerPlugin::ScopedSoundBatch> oneRebuild;
    auto numSounds = 0;

    if (sampler != nullptr)
    {
        oneRebuild.emplace (*sampler);
        numSounds = sampler->getNumSounds();
    }

    for (const auto& zone : newZones)
        addSampleZone (zone, sampler, numSounds);
}

int MultiSamplerPlugin::addSampleZone (const SampleZone& zone, engine::SamplerPlugin* sampler, int& numSounds)
{
    if (nextZoneId == std::numeric_limits<int>::max())
    {
        logLine ("MultiSamplerPlugin: No zone id left");
        return -1;
    }

    // The id is taken and the zone stored before the file loads, so a file that fails still leaves
    // its zone in the map and its id used.
    const auto id = nextZoneId++;
    zones[id] = zone;

    // numSounds counts only sounds that were actually added, so within a batch each load sees a
    // count that includes the earlier successes.
    if (sampler != nullptr && loadSampleIntoZone (sampler, zone, numSounds))
        ++numSounds;

    logLine ("MultiSamplerPlugin: Added zone " + juce::String (id) + " with sample: " + zone.samplePath);
    return id;
}

void MultiSamplerPlugin::clearAllZones()
{
    // The counters are cleared too, so a rebuilt group starts again at its first member;
    // nextZoneId is left as it is, so ids are never handed out twice.
    zones.clear();
    roundRobinCounters.clear();

    if (auto* sampler = getSamplerPlugin())
        sampler->removeAllSounds();

    logLine ("MultiSamplerPlugin: Cleared all zones");
}

bool MultiSamplerPlugin::loadSampleIntoZone (engine::SamplerPlugin* sampler, const SampleZone& zone, int soundIndex)
{
    if (sampler == nullptr)
        return false;

    // A relative path would be read against whatever the working folder happens to be.
    if (! juce::File::isAbsolutePath (zone.samplePath) || ! juce::File (zone.samplePath).existsAsFile())
    {
        logLine ("MultiSamplerPlugin: Sample file not found: " + zone.samplePath);
        return false;
    }

    // Added with its keys, velocities, gain and pan in one step: the sound goes last, at the
    // index the caller gives (the sampler's number of sounds), and a kit of thousands of zones
    // does not rebuild the sampler's sounds once per setting.
    juce::ignoreUnused (soundIndex);

    engine::SamplerPlugin::SoundSettings sound;
    // The zone gain goes to the sampler as a value in dB.
    sound.gainDb = zone.gain;
    sound.pan = zone.pan;
    sound.keyNote = zone.rootNote;
    sound.minNote = zone.lowNote;
    sound.maxNote = zone.highNote;
    sound.minVelocity = zone.lowVelocity;
    sound.maxVelocity = zone.highVelocity;

    const juce::File file (zone.samplePath);
    // An empty string from addSound means success; any text is the error message.
    const auto error = sampler->addSound (file.getFullPathName(), file.getFileNameWithoutExtension(), sound);

    if (error.isNotEmpty())
    {
        logLine ("MultiSamplerPlugin: Error loading sample: " + error);
        return false;
    }

    return true;
}

bool MultiSamplerPlugin::removeSampleZone (int id)
{
    // erase returns the number of entries removed, which is 0 for an unknown id.
    if (zones.erase (id) == 0)
        return false;

    logLine ("MultiSamplerPlugin: Removed zone " + juce::String (id));
    return true;
}

bool MultiSamplerPlugin::updateSampleZone (int id, const SampleZone& zone)
{
    const auto found = zones.find (id);

    if (found == zones.end())
        return false;

    // Replaces the stored zone as a whole, keeping the same id.
    found->second = zone;
    return true;
}

const MultiSamplerPlugin::SampleZone* MultiSamplerPlugin::getSampleZone (int id) const
{
    const auto found = zones.find (id);
    // The pointer stays valid until that zone is erased or the map is cleared, since std::map
    // nodes do not move when other entries are inserted.
    return found != zones.end() ? &found->second : nullptr;
}
