/*
 * Wraps the engine's sampler as a named instrument: a static registrar makes it known to the
 * plugin factory as "Sampler", initialize creates the engine plugin on a track and tries a default
 * sample, and the setters write clamped values into the engine plugin's state tree. setParameter
 * and applyPreset both end in setSamplerParameter, which finds the state property and range
 * through the table of setting rows. loadSample decodes a file once, adds it as a sound, then
 * drops older sounds from index 0 until one is left. getState adds the current sample path to the
 * engine state, and setState reloads that path after restoring the engine state.
 */
#include "plugins/instruments/SamplerPlugin.h"

#include "engine/plugins/sampler/SamplerPlugin.h"
#include "engine/util/RegularFile.h"
#include "logging/DAWLogger.h"
#include "plugins/framework/PluginFactory.h"

#include <cmath>

namespace
{
// Sends one line to the shared logger; every message of this file goes through here.
void logLine (const juce::String& text)
{
    DAWLogger::getInstance().log (text.toStdString());
}

// Its constructor registers a factory that makes a fresh SamplerPlugin each time the name
// "Sampler" is asked for.
class SamplerPluginRegistrar
{
public:
    SamplerPluginRegistrar()
    {
        PluginFactory::registerPlugin ("Sampler", [] { return std::make_unique<SamplerPlugin>(); });
    }
};

// Constructed during static initialization of this file; its constructor is what does the
// registration.
SamplerPluginRegistrar SamplerPluginRegisterInstance;

// One named sound setting: the state property it writes and the range it is clamped to.
struct SettingRow
{
    // Every alias that selects this row, compared case-sensitively: "volume" and "level" reach the
    // same gain property as "gain".
    juce::StringArray names;
    juce::Identifier property;
    // Bounds a value is clamped to before it is stored: a gain of 20 is stored as 12, a gain of
    // -80 as -60.
    float min, max;
};

// Property names in the engine plugin's state; currentSamplePath is written only by getState and
// read only by setState.
const juce::Identifier gainProperty ("gain"), panProperty ("pan"), pitchBendProperty ("pitchBend"),
                       attackProperty ("attack"), decayProperty ("decay"), sustainProperty ("sustain"),
                       releaseProperty ("release"), filterEnabledProperty ("filterEnabled"),
                       filterFrequencyProperty ("filterFrequency"), filterResonanceProperty ("filterResonance"),
                       currentSamplePathProperty ("currentSamplePath");

// Built once on first call as a function-local static. "filterEnabled" has no row because it is
// stored as a boolean switch, not as a clamped number.
const std::vector<SettingRow>& getSettingRows()
{
    static const std::vector<SettingRow> rows {
        { { "gain", "volume", "level" },            gainProperty,            -60.0f, 12.0f },
        { { "pan" },                                panProperty,             -1.0f,  1.0f },
        { { "pitch", "pitchBend", "tune" },         pitchBendProperty,       -12.0f, 12.0f },
        { { "attack" },                             attackProperty,          0.0f,   10.0f },
        { { "decay" },                              decayProperty,           0.0f,   10.0f },
        { { "sustain" },                            sustainProperty,         0.0f,   1.0f },
        { { "release" },                            releaseProperty,         0.0f,   10.0f },
        { { "filterFrequency", "filterFreq" },      filterFrequencyProperty, 20.0f,  20000.0f },
        { { "filterResonance", "filterRes" },       filterResonanceProperty, 0.0f,   1.0f },
    };

    return rows;
}

// The file types a new sampler looks for in its default folder, in order of preference.
const char* const defaultSampleWildcards[] = { "*.wav", "*.aiff", "*.mp3", "*.ogg" };
} // namespace

//==============================================================================
SamplerPlugin::SamplerPlugin()
{
    // Filled at construction, so presets can be listed before initialize has made an engine
    // plugin.
    initializePresets();
}

SamplerPlugin::~SamplerPlugin() = default;

void SamplerPlugin::initializePresets()
{
    using Preset = std::map<juce::String, juce::var>;

    // Values are single precision, widened when stored, as every other setting is.
    auto number = [] (float value) { return juce::var ((double) value); };

    // Each key is a name setSamplerParameter accepts. "filterEnabled" as 1.0 is above 0.5, so it
    // stores true. A preset without filter frequency or resonance leaves those values as they
    // were.
    presets["default"] = Preset { { "gain", number (0.0f) }, { "pan", number (0.0f) }, { "attack", number (0.01f) },
                                  { "decay", number (0.1f) }, { "sustain", number (1.0f) }, { "release", number (0.1f) },
                                  { "filterEnabled", number (0.0f) } };
    presets["piano"] = Preset { { "gain", number (0.0f) }, { "pan", number (0.0f) }, { "attack", number (0.001f) },
                                { "decay", number (2.0f) }, { "sustain", number (0.7f) }, { "release", number (0.5f) },
                                { "filterEnabled", number (1.0f) }, { "filterFrequency", number (8000.0f) },
                                { "filterResonance", number (0.1f) } };
    presets["pad"] = Preset { { "gain", number (-3.0f) }, { "pan", number (0.0f) }, { "attack", number (0.5f) },
                              { "decay", number (0.5f) }, { "sustain", number (0.8f) }, { "release", number (2.0f) },
                              { "filterEnabled", number (1.0f) }, { "filterFrequency", number (5000.0f) },
                              { "filterResonance", number (0.3f) } };
    presets["percussion"] = Preset { { "gain", number (0.0f) }, { "pan", number (0.0f) }, { "attack", number (0.0f) },
                                     { "decay", number (0.05f) }, { "sustain", number (0.0f) }, { "release", number (0.2f) },
                                     { "filterEnabled", number (0.0f) } };
    presets["bass"] = Preset { { "gain", number (3.0f) }, { "pan", number (0.0f) }, { "attack", number (0.01f) },
                               { "decay", number (0.3f) }, { "sustain", number (0.5f) }, { "release", number (0.3f) },
                               { "filterEnabled", number (1.0f) }, { "filterFrequency", number (2000.0f) },
                               { "filterResonance", number (0.4f) } };
    presets["lead"] = Preset { { "gain", number (0.0f) }, { "pan", number (0.0f) }, { "attack", number (0.01f) },
                               { "decay", number (0.2f) }, { "sustain", number (0.7f) }, { "release", number (0.3f) },
                               { "filterEnabled", number (1.0f) }, { "filterFrequency", number (10000.0f) },
                               { "filterResonance", number (0.5f) } };

    // Logs the number of presets added above.
    logLine ("SamplerPlugin: Initialized " + juce::String ((int) presets.size()) + " presets");
}

// Null both before initialize succeeds and when the held plugin is of another kind.
engine::SamplerPlugin* SamplerPlugin::getSamplerPlugin() const
{
    return dynamic_cast<engine::SamplerPlugin*> (plugin.get());
}

//==============================================================================
bool SamplerPlugin::initialize (engine::Track* trackToUse, const juce::String& id)
{
    // Refused before any member changes, so a failed call leaves track and id untouched.
    if (trackToUse == nullptr)
    {
        logLine ("SamplerPlugin: Cannot initialize - track is null");
        return false;
    }

    track = trackToUse;
    frontendId = id;

    // Created by the engine's XML type name.
    auto created = createEnginePlugin (engine::SamplerPlugin::xmlTypeName);

    if (created == nullptr)
    {
        logLine ("SamplerPlugin: Failed to create Sampler plugin");
        return false;
    }

    // Checked before the plugin is tagged or appended, so a plugin of another kind never joins the
    // track.
    if (dynamic_cast<engine::SamplerPlugin*> (created.get()) == nullptr)
    {
        logLine ("SamplerPlugin: Created plugin is not a SamplerPlugin");
        return false;
    }

    // Tagged before appending, so the plugin already carries the frontend id when it joins the
    // track.
    tagWithFrontendId (*created);

    if (! appendToTrack (*created))
    {
        logLine ("SamplerPlugin: Failed to add plugin to track");
        return false;
    }

    // Stored only once the plugin is on the track; every earlier failure returns with plugin
    // unchanged.
    plugin = created;

    // A sampler with no default sample still works: a sample can be loaded later.
    loadDefaultSample();

    logLine ("SamplerPlugin: Initialized with ID " + frontendId);
    return true;
}

// Tries, in order, "samples" next to the application, in its "Resources" folder, and one level up;
// the first that is a directory wins. The last fallback is returned even when it does not exist,
// and loadDefaultSample checks for that.
juce::File SamplerPlugin::getDefaultSampleDirectory() const
{
    const auto applicationFolder = juce::File::getSpecialLocation (juce::File::currentApplicationFile).getParentDirectory();

    for (auto candidate : { applicationFolder.getChildFile ("samples"),
                            applicationFolder.getChildFile ("Resources").getChildFile ("samples"),
                            applicationFolder.getParentDirectory().getChildFile ("samples") })
        if (candidate.isDirectory())
            return candidate;

    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Velinde").getChildFile ("samples");
}

bool SamplerPlugin::loadDefaultSample()
{
    const auto folder = getDefaultSampleDirectory();

    if (! folder.exists())
    {
        logLine ("SamplerPlugin: Default samples directory not found: " + folder.getFullPathName());
        return false;
    }

    // The outer order decides the type: any .wav is chosen over every .aiff, whatever their names.
    for (auto* wildcard : defaultSampleWildcards)
    {
        // Looks only in the folder itself, not in subfolders, and follows links to files.
        auto found = folder.findChildFiles (juce::File::findFiles, false, wildcard, juce::File::FollowSymlinks::yes);

        // A FIFO, device or socket among them is passed over: none of them is a sample.
        found.removeIf ([] (const juce::File& f) { return ! engine::RegularFile::isPlausible (f, engine::RegularFile::maxAudioFileBytes); });

        if (! found.isEmpty())
        {
            // Sorted, so the same folder always gives the same sample.
            found.sort();
            // Only the first file is tried; when it fails to load, the result is false and no
            // other candidate is attempted.
            return loadSample (found.getFirst().getFullPathName());
        }
    }

    logLine ("SamplerPlugin: No default samples found in: " + folder.getFullPathName());
    return false;
}

//==============================================================================
bool SamplerPlugin::loadSample (const juce::String& path)
{
    auto* sampler = getSamplerPlugin();

    if (sampler == nullptr)
    {
        logLine ("SamplerPlugin: Cannot load sample - plugin not initialized");
        return false;
    }

    // A relative path is taken inside the default sample folder, so "kick.wav" means that file
    // there.
    const auto file = juce::File::isAbsolutePath (path) ? juce::File (path) : getDefaultSampleDirectory().getChildFile (path);

    if (! file.existsAsFile())
    {
        logLine ("SamplerPlugin: Sample file not found: " + file.getFullPathName());
        return false;
    }

    // The file is opened and decoded once, here; the sound added below plays what was decoded.
    // A name that leads to no regular file, or to one that holds no frames, is no audio file.
    auto decoded = sampler->loadSampleFile (file.getFullPathName());

    // Only a file reported as not audio ends here; any other decode failure carries its message in
    // decoded.error and is logged below.
    if (decoded.buffer == nullptr && decoded.notAudio)
    {
        logLine ("SamplerPlugin: Invalid audio file format: " + path);
        return false;
    }

    // The new sound joins before the old ones go, so a file the engine cannot play after all
    // leaves the sampler as it was rather than silent.
    engine::SamplerPlugin::SoundSettings sound;
    sound.keyNote = sampleRootNote;
    sound.minNote = sampleLowestNote;
    sound.maxNote = sampleHighestNote;

    // With no buffer the decode error is used as it is; with a buffer the error comes from adding
    // the sound.
    const auto error = decoded.buffer == nullptr
                         ? decoded.error
                         : sampler->addDecodedSound (file.getFullPathName(), file.getFileNameWithoutExtension(), decoded.buffer, sound);

    if (error.isNotEmpty())
    {
        logLine ("SamplerPlugin: Error loading sample: " + error);
        return false;
    }

    int removed = 0;

    // Removes from the front until one sound remains, so the sound kept is the one at the last
    // index when the loop began.
    while (sampler->getNumSounds() > 1)
    {
        sampler->removeSound (0);
        ++removed;
    }

    if (removed > 0)
        logLine ("SamplerPlugin: Cleared " + juce::String (removed) + " sounds");

    // The remaining sound is now index 0 and gets the plugin's root note and key range.
    sampler->setSoundParams (0, sampleRootNote, sampleLowestNote, sampleHighestNote);
    currentSamplePath = file.getFullPathName();
    logLine ("SamplerPlugin: Loaded sample: " + file.getFileName());
    return true;
}

// Returns how many sounds were removed; 0 when none were held or no sampler exists, and the path
// is cleared in every case.
int SamplerPlugin::clearAllSounds()
{
    auto* sampler = getSamplerPlugin();
    int removed = 0;

    if (sampler != nullptr)
    {
        while (sampler->getNumSounds() > 0)
        {
            sampler->removeSound (0);
            ++removed;
        }
    }

    currentSamplePath = {};

    if (removed > 0)
        logLine ("SamplerPlugin: Cleared " + juce::String (removed) + " sounds");

    return removed;
}

//==============================================================================
bool SamplerPlugin::setParameter (const juce::String& name, float value)
{
    // Checks only that some plugin exists; setSamplerParameter then requires it to be a sampler.
    if (plugin == nullptr)
    {
        logLine ("SamplerPlugin: Cannot set parameter - plugin not initialized");
        return false;
    }

    if (name == "sample")
    {
        logLine ("SamplerPlugin: Sample loading through setParameter not supported. Use presets or loadSample method.");
        return false;
    }

    return setSamplerParameter (name, value);
}

bool SamplerPlugin::setSamplerParameter (const juce::String& name, float value)
{
    auto* sampler = getSamplerPlugin();

    if (sampler == nullptr)
        return false;

    if (name == "sample" || name == "samplePath")
    {
        logLine ("SamplerPlugin: Use loadSample() method to load samples");
        return false;
    }

    const bool isFilterSwitch = name == "filterEnabled";
    const SettingRow* row = nullptr;

    // Each alias appears in one row only, so at most one row matches.
    for (auto& candidate : getSettingRows())
        if (candidate.names.contains (name))   // case-sensitive
            row = &candidate;

    if (row == nullptr && ! isFilterSwitch)
    {
        logLine ("SamplerPlugin: Unknown parameter: " + name);
        return false;
    }

    // NaN has no place in a range and would reach the state as text that reads back as nothing.
    if (! std::isfinite (value))
    {
        logLine ("SamplerPlugin: Invalid value for parameter: " + name);
        return false;
    }

    // The value becomes a boolean: 0.7 stores true, 0.5 stores false.
    if (isFilterSwitch)
    {
        sampler->state.setProperty (filterEnabledProperty, value > 0.5f, nullptr);
        logLine ("SamplerPlugin: Set " + name + " to " + juce::String (value));
        return true;
    }

    // Clamped to the row's range: filterFrequency 5 is stored as 20, resonance 2 as 1.
    const auto clamped = juce::jlimit (row->min, row->max, value);
    sampler->state.setProperty (row->property, (double) clamped, nullptr);
    logLine ("SamplerPlugin: Set " + name + " to " + juce::String (clamped));
    return true;
}

bool SamplerPlugin::applyPreset (const juce::String& presetName)
{
    // Preset names are stored in lower case, so "Piano" and "PIANO" both find "piano".
    const auto found = presets.find (presetName.toLowerCase());

    if (found == presets.end())
    {
        logLine ("SamplerPlugin: Unknown preset: " + presetName);
        return false;
    }

    // Each value is set on its own and its result is not checked, so true here tells only that the
    // preset name was known.
    for (const auto& [name, value] : found->second)
        setSamplerParameter (name, (float) static_cast<double> (value));

    logLine ("SamplerPlugin: Applied preset '" + presetName + "'");
    return true;
}

std::map<juce::String, float> SamplerPlugin::getParameters() const
{
    auto* sampler = getSamplerPlugin();

    if (sampler == nullptr)
        return {};

    // Yields the given default when the property is absent. Filter settings are not among the
    // values returned.
    auto read = [sampler] (const juce::Identifier& property, float defaultValue)
    {
        return (float) static_cast<double> (sampler->state.getProperty (property, defaultValue));
    };

    return { { "gain", read (gainProperty, 0.0f) },
             { "pan", read (panProperty, 0.0f) },
             { "pitchBend", read (pitchBendProperty, 0.0f) },
             { "attack", read (attackProperty, 0.01f) },
             { "decay", read (decayProperty, 0.1f) },
             { "sustain", read (sustainProperty, 1.0f) },
             { "release", read (releaseProperty, 0.1f) } };
}

juce::StringArray SamplerPlugin::getAvailablePresets() const
{
    juce::StringArray names;

    for (const auto& entry : presets)
        names.add (entry.first);

    return names;
}

juce::String SamplerPlugin::getPluginType() const
{
    return "Sampler";
}

juce::ValueTree SamplerPlugin::getState() const
{
    // The sample path is added only when the engine gave a valid state copy; otherwise the invalid
    // tree is returned as it is.
    auto state = createStateCopy();

    if (state.isValid())
        state.setProperty (currentSamplePathProperty, currentSamplePath, nullptr);

    return state;
}

bool SamplerPlugin::setState (const juce::ValueTree& state)
{
    if (! restoreEngineState (state))
        return false;

    // A path that fails to load is only logged by loadSample; setState still returns true once the
    // engine state is restored.
    const auto path = state.getProperty (currentSamplePathProperty).toString();

    if (path.isNotEmpty())
        loadSample (path);

    return true;
}

//==============================================================================
bool SamplerPlugin::setKeyMapping (int soundIndex, int rootNote, int lowNote, int highNote)
{
    auto* sampler = getSamplerPlugin();

    if (sampler == nullptr)
        return false;

    // Rejects negative indices and any index at or above the number of sounds.
    if (! juce::isPositiveAndBelow (soundIndex, sampler->getNumSounds()))
    {
        logLine ("SamplerPlugin: Invalid sound index: " + juce::String (soundIndex));
        return false;
    }

    // Each note is clamped to the MIDI range on its own; a low note above the high note is passed
    // on as it is.
    rootNote = juce::jlimit (0, 127, rootNote);
    lowNote = juce::jlimit (0, 127, lowNote);
    highNote = juce::jlimit (0, 127, highNote);
    sampler->setSoundParams (soundIndex, rootNote, lowNote, highNote);
    logLine ("SamplerPlugin: Set key mapping for sound " + juce::String (soundIndex) + " - Root: " + juce::String (rootNote)
             + ", Range: " + juce::String (lowNote) + "-" + juce::String (highNote));
    return true;
}

bool SamplerPlugin::removeSound (int soundIndex)
{
    auto* sampler = getSamplerPlugin();

    if (sampler == nullptr || ! juce::isPositiveAndBelow (soundIndex, sampler->getNumSounds()))
        return false;

    sampler->removeSound (soundIndex);

    // Cleared only when the last sound goes; removing one of several keeps the recorded path.
    if (sampler->getNumSounds() == 0)
        currentSamplePath = {};

    return true;
}

int SamplerPlugin::getNumSounds() const
{
    auto* sampler = getSamplerPlugin();
    return sampler != nullptr ? sampler->getNumSounds() : 0;
}

juce::String SamplerPlugin::getCurrentSamplePath() const
{
    return currentSamplePath;
}

bool SamplerPlugin::setEnvelope (float attack, float decay, float sustain, float release)
{
    auto* sampler = getSamplerPlugin();

    if (sampler == nullptr)
        return false;

    // The same ranges as the attack, decay, sustain and release rows of the settings table.
    attack = juce::jlimit (0.0f, 10.0f, attack);
    decay = juce::jlimit (0.0f, 10.0f, decay);
    sustain = juce::jlimit (0.0f, 1.0f, sustain);
    release = juce::jlimit (0.0f, 10.0f, release);

    sampler->state.setProperty (attackProperty, (double) attack, nullptr);
    sampler->state.setProperty (decayProperty, (double) decay, nullptr);
    sampler->state.setProperty (sustainProperty, (double) sustain, nullptr);
    sampler->state.setProperty (releaseProperty, (double) release, nullptr);

    logLine ("SamplerPlugin: Set envelope - A:" + juce::String (attack, 2) + " D:" + juce::String (decay, 2)
             + " S:" + juce::String (sustain, 2) + " R:" + juce::String (release, 2));
    return true;
}

bool SamplerPlugin::setFilter (bool enabled, float frequency, float resonance)
{
    auto* sampler = getSamplerPlugin();

    if (sampler == nullptr)
        return false;

    // The same bounds as the filter rows of the settings table: 20 to 20000 for frequency and 0 to
    // 1 for resonance.
    frequency = juce::jlimit (20.0f, 20000.0f, frequency);
    resonance = juce::jlimit (0.0f, 1.0f, resonance);

    sampler->state.setProperty (filterEnabledProperty, enabled, nullptr);
    sampler->state.setProperty (filterFrequencyProperty, (double) frequency, nullptr);
    sampler->state.setProperty (filterResonanceProperty, (double) resonance, nullptr);

    logLine ("SamplerPlugin: Set filter - Enabled:" + juce::String (enabled ? "true" : "false")
             + " Freq:" + juce::String (frequency) + " Res:" + juce::String (resonance, 2));
    return true;
}
