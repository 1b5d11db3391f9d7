#include "plugins/instruments/FluidSynthPlugin.h"

#include "engine/edit/Edit.h"
#include "logging/DAWLogger.h"
#include "plugins/framework/PluginFactory.h"
#include "plugins/instruments/FluidSynthTEPlugin.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace
{
constexpr double initialSampleRate = 44100.0;
constexpr int polyphony = 256;
constexpr int midiChannelCount = 16;
constexpr int lastChannel = midiChannelCount - 1;
constexpr int lastBank = 128;
constexpr int lastProgram = 127;
constexpr int lastControllerValue = 127;
constexpr int volumeController = 7;
constexpr int panController = 10;
constexpr float switchThreshold = 0.5f;
constexpr float reverbWidthScale = 100.0f;
constexpr int maxChorusVoices = 99;
constexpr float maxChorusLevel = 10.0f;
constexpr float minChorusSpeedHz = 0.1f;
constexpr float maxChorusSpeedHz = 5.0f;
constexpr float maxChorusDepthMs = 256.0f;
constexpr int lastChorusType = 1;
constexpr int allEffectGroups = -1;

void logLine (const juce::String& text)
{
    DAWLogger::getInstance().log (text.toStdString());
}

// The synthesizer's voices keep something of their last note that no reset clears: a voice
// sounds very slightly different the first time it is ever used. Every voice is used once,
// inaudibly, before a render, so a first export sounds exactly like the ones after it. Returns the
// frames rendered meanwhile.
int useEveryVoiceOnce (fluid_synth_t* synth)
{
    constexpr int framesPlayed = 64, framesAfterSilencing = 128, numKeys = 128, quietVelocity = 1, drumChannel = 9;
    std::vector<float> left (framesAfterSilencing), right (framesAfterSilencing);
    const auto numVoices = fluid_synth_get_polyphony (synth);

    // Notes on every melodic channel and key until every voice sounds (a note may take several).
    for (int key = 0; key < numKeys && fluid_synth_get_active_voice_count (synth) < numVoices; ++key)
        for (int channel = 0; channel < midiChannelCount; ++channel)
            if (channel != drumChannel)
                fluid_synth_noteon (synth, channel, key, quietVelocity);

    fluid_synth_write_float (synth, framesPlayed, left.data(), 0, 1, right.data(), 0, 1);
    fluid_synth_all_sounds_off (synth, -1);
    fluid_synth_write_float (synth, framesAfterSilencing, left.data(), 0, 1, right.data(), 0, 1);
    return framesPlayed + framesAfterSilencing;
}

// The reading of a leading integer that a GM entry such as "24 - Acoustic Guitar (nylon)" needs:
// blanks, an optional sign, then digits. Empty when the name does not begin with a number; a
// number too long for any program comes back as one past the last program.
std::optional<int> leadingProgramNumber (const juce::String& name)
{
    auto text = name.getCharPointer();

    while (text.isWhitespace())
        ++text;

    bool negative = false;

    if (*text == '-' || *text == '+')
    {
        negative = *text == '-';
        ++text;
    }

    if (! text.isDigit())
        return std::nullopt;

    int value = 0;

    for (; text.isDigit(); ++text)
        value = juce::jmin (value * 10 + (int) (*text - '0'), lastProgram + 1);

    return negative ? -value : value;
}

class FluidSynthPluginRegistrar
{
public:
    FluidSynthPluginRegistrar()
    {
        PluginFactory::registerPlugin ("FluidSynth", [] { return std::make_unique<FluidSynthPlugin>(); });
    }
};

FluidSynthPluginRegistrar FluidSynthPluginRegisterInstance;

namespace ids
{
const juce::Identifier pluginType ("pluginType");
const juce::Identifier frontendId ("frontendId");
const juce::Identifier masterVolume ("masterVolume");
const juce::Identifier reverbEnabled ("reverbEnabled");
const juce::Identifier chorusEnabled ("chorusEnabled");
const juce::Identifier currentChannel ("currentChannel");
const juce::Identifier currentBank ("currentBank");
const juce::Identifier currentProgram ("currentProgram");
const juce::Identifier soundfontLoaded ("soundfontLoaded");
const juce::Identifier presetCount ("presetCount");
const juce::Identifier soundfonts ("soundfonts");
const juce::Identifier soundfont ("soundfont");
const juce::Identifier presets ("presets");
const juce::Identifier preset ("preset");
const juce::Identifier id ("id");
const juce::Identifier path ("path");
const juce::Identifier bank ("bank");
const juce::Identifier program ("program");
const juce::Identifier name ("name");
} // namespace ids
} // namespace

FluidSynthPlugin::FluidSynthPlugin()
{
    initializePresets();
}

FluidSynthPlugin::~FluidSynthPlugin()
{
    // The engine plugin renders through us: cut that road (waiting for a render inside us)
    // before the synthesizer goes.
    unlinkFromEngine();
    shutdownFluidSynth();
}

void FluidSynthPlugin::initializePresets()
{
    presets["bass"]    = { { "bank", 0 }, { "program", 33 }, { "reverbEnabled", 0.0 } };
    presets["brass"]   = { { "bank", 0 }, { "program", 61 }, { "reverbEnabled", 1.0 }, { "reverbLevel", 0.35 }, { "reverbRoomSize", 0.6 } };
    presets["drums"]   = { { "bank", 128 }, { "channel", 9 }, { "program", 0 }, { "reverbEnabled", 1.0 }, { "reverbLevel", 0.2 }, { "reverbRoomSize", 0.3 } };
    presets["guitar"]  = { { "bank", 0 }, { "program", 24 }, { "reverbEnabled", 1.0 }, { "reverbLevel", 0.25 }, { "reverbRoomSize", 0.4 } };
    presets["organ"]   = { { "bank", 0 }, { "chorusEnabled", 1.0 }, { "program", 19 }, { "reverbEnabled", 1.0 }, { "reverbLevel", 0.5 }, { "reverbRoomSize", 0.8 } };
    presets["piano"]   = { { "bank", 0 }, { "program", 0 }, { "reverbEnabled", 1.0 }, { "reverbLevel", 0.3 }, { "reverbRoomSize", 0.5 } };
    presets["strings"] = { { "bank", 0 }, { "program", 48 }, { "reverbEnabled", 1.0 }, { "reverbLevel", 0.4 }, { "reverbRoomSize", 0.7 } };

    logLine ("FluidSynthPlugin: Initialized " + juce::String ((int) presets.size()) + " presets");
}

//==============================================================================
bool FluidSynthPlugin::initializeFluidSynth()
{
    shutdownFluidSynth();

    const juce::ScopedLock lock (pluginLock);

    fluidSettings = new_fluid_settings();

    if (fluidSettings == nullptr)
    {
        logLine ("FluidSynthPlugin: Failed to create FluidSynth settings");
        return false;
    }

    fluid_settings_setstr (fluidSettings, "audio.driver", "file");
    fluid_settings_setnum (fluidSettings, "synth.sample-rate", initialSampleRate);
    fluid_settings_setint (fluidSettings, "synth.polyphony", polyphony);
    fluid_settings_setint (fluidSettings, "synth.midi-channels", midiChannelCount);

    fluidSynth = new_fluid_synth (fluidSettings);

    if (fluidSynth == nullptr)
    {
        logLine ("FluidSynthPlugin: Failed to create FluidSynth synthesizer");
        delete_fluid_settings (fluidSettings);
        fluidSettings = nullptr;
        return false;
    }

    synthSampleRate = initialSampleRate;
    framesWritten = 0;
    logLine ("FluidSynthPlugin: FluidSynth initialized successfully");
    return true;
}

void FluidSynthPlugin::shutdownFluidSynth()
{
    const juce::ScopedLock lock (pluginLock);

    if (audioDriver != nullptr)
    {
        delete_fluid_audio_driver (audioDriver);
        audioDriver = nullptr;
    }

    if (fluidSynth != nullptr)
    {
        delete_fluid_synth (fluidSynth);
        fluidSynth = nullptr;
    }

    if (fluidSettings != nullptr)
    {
        delete_fluid_settings (fluidSettings);
        fluidSettings = nullptr;
    }

    loadedSoundFonts.clear();
    soundFontFiles.clear();
    currentSoundFontId = -1;
    synthSampleRate = 0.0;
}

bool FluidSynthPlugin::initialize (engine::Track* trackToUse, const juce::String& id)
{
    if (trackToUse == nullptr)
    {
        logLine ("FluidSynthPlugin: Cannot initialize - track is null");
        return false;
    }

    track = trackToUse;
    frontendId = id;

    if (! initializeFluidSynth())
    {
        logLine ("FluidSynthPlugin: Failed to initialize FluidSynth");
        return false;
    }

    if (! loadDefaultSoundFont())
        logLine ("FluidSynthPlugin: Warning - no default soundfont loaded");

    auto created = createEnginePlugin (FluidSynthTEPlugin::xmlTypeName);

    if (created == nullptr)
    {
        logLine ("FluidSynthPlugin: Failed to create Tracktion Engine plugin");
        return false;
    }

    tagWithFrontendId (*created);
    appendToTrack (*created);
    plugin = created;

    auto* enginePlugin = dynamic_cast<FluidSynthTEPlugin*> (created.get());

    if (enginePlugin == nullptr)
    {
        logLine ("FluidSynthPlugin: Failed to link to Tracktion Engine plugin");
        return false;
    }

    enginePlugin->setFluidSynthPlugin (getEngineLink());
    logLine ("FluidSynthPlugin: Successfully linked to Tracktion Engine plugin");
    logLine ("FluidSynthPlugin: Created with Tracktion Engine integration");
    logLine ("FluidSynthPlugin: Initialized with ID " + frontendId);
    return true;
}

//==============================================================================
bool FluidSynthPlugin::loadDefaultSoundFont()
{
    auto path = getDefaultSoundFontPath();

    if (path.isEmpty())
        path = findGeneralMidiSF2();

    if (path.isEmpty())
        return false;

    return loadSoundFont (path);
}

bool FluidSynthPlugin::loadSoundFont (const juce::String& path)
{
    const juce::ScopedLock lock (pluginLock);

    if (fluidSynth == nullptr)
    {
        logLine ("FluidSynthPlugin: Cannot load soundfont - synth not initialized");
        return false;
    }

    // A relative path is taken from the current directory, as FluidSynth itself would.
    const auto file = path.isNotEmpty() ? juce::File::getCurrentWorkingDirectory().getChildFile (path) : juce::File();

    if (path.isEmpty() || ! file.existsAsFile())
    {
        logLine ("FluidSynthPlugin: Soundfont file not found: " + path);
        return false;
    }

    for (const auto& [id, loadedPath] : loadedSoundFonts)
    {
        if (loadedPath == path)
        {
            logLine ("FluidSynthPlugin: Soundfont already loaded: " + file.getFileName());
            currentSoundFontId = id;
            return true;
        }
    }

    // The new file is read before the current one goes, so a file that is empty or not a
    // SoundFont leaves the player as it was. Only a regular file is opened (a FIFO or a device
    // under the name would block the synth's reader or never end), and the synth reads the file
    // that was checked, through a name that leads to it alone.
    auto opened = std::make_shared<engine::RegularFile> (engine::RegularFile::open (file, engine::RegularFile::maxSoundFontBytes));
    const auto pathText = opened->getFileForReading().getFullPathName().toStdString();
    const auto newId = opened->isOpen() && fluid_is_soundfont (pathText.c_str())
                         ? fluid_synth_sfload (fluidSynth, pathText.c_str(), 1)
                         : FLUID_FAILED;

    if (newId == FLUID_FAILED)
    {
        logLine ("FluidSynthPlugin: Failed to load soundfont: " + path);
        return false;
    }

    for (const auto& entry : loadedSoundFonts)
    {
        logLine ("FluidSynthPlugin: Unloading previous soundfont with ID: " + juce::String (entry.first));
        fluid_synth_sfunload (fluidSynth, entry.first, 1);
    }

    loadedSoundFonts.clear();
    soundFontFiles.clear();
    loadedSoundFonts[newId] = path;
    soundFontFiles[newId] = std::move (opened);
    currentSoundFontId = newId;
    logLine ("FluidSynthPlugin: Loaded soundfont: " + file.getFileName() + " (ID: " + juce::String (newId) + ")");

    if (! selectProgram (currentChannel, currentBank, currentProgram))
    {
        logLine ("FluidSynthPlugin: Selecting default program 0 after soundfont load");
        selectProgram (currentChannel, 0, 0);
    }

    return true;
}

bool FluidSynthPlugin::unloadSoundFont (int soundFontId)
{
    const juce::ScopedLock lock (pluginLock);

    if (fluidSynth == nullptr || fluid_synth_sfunload (fluidSynth, soundFontId, 1) != FLUID_OK)
        return false;

    loadedSoundFonts.erase (soundFontId);
    soundFontFiles.erase (soundFontId);

    if (currentSoundFontId == soundFontId)
        currentSoundFontId = loadedSoundFonts.empty() ? -1 : loadedSoundFonts.begin()->first;

    return true;
}

bool FluidSynthPlugin::selectProgram (int channel, int bank, int program)
{
    const juce::ScopedLock lock (pluginLock);

    if (fluidSynth == nullptr)
        return false;

    channel = juce::jlimit (0, lastChannel, channel);
    bank = juce::jlimit (0, lastBank, bank);
    program = juce::jlimit (0, lastProgram, program);

    if (fluid_synth_bank_select (fluidSynth, channel, bank) != FLUID_OK)
    {
        logLine ("FluidSynthPlugin: Failed to select bank " + juce::String (bank));
        return false;
    }

    if (fluid_synth_program_change (fluidSynth, channel, program) != FLUID_OK)
    {
        logLine ("FluidSynthPlugin: Failed to select program " + juce::String (program));
        return false;
    }

    currentChannel = channel;
    currentBank = bank;
    currentProgram = program;
    logLine ("FluidSynthPlugin: Selected program " + juce::String (program) + " on bank " + juce::String (bank)
             + " (channel " + juce::String (channel) + ")");
    return true;
}

void FluidSynthPlugin::prepareToRender (double sampleRate)
{
    const juce::ScopedLock lock (pluginLock);

    if (fluidSynth == nullptr)
        return;

    const auto rate = sampleRate > 0.0 ? sampleRate : synthSampleRate;

    framesWritten += useEveryVoiceOnce (fluidSynth);

    // Voices off, controllers and channels as new, reverb and chorus lines emptied; it also puts
    // every channel back on its first program, so the selected one is chosen again (quietly:
    // nothing changed that the log should tell).
    fluid_synth_system_reset (fluidSynth);
    const auto channel = juce::jlimit (0, lastChannel, currentChannel);
    fluid_synth_bank_select (fluidSynth, channel, juce::jlimit (0, lastBank, currentBank));
    fluid_synth_program_change (fluidSynth, channel, juce::jlimit (0, lastProgram, currentProgram));

    // Setting the rate, even the same one again, is the only call that restarts the modulation
    // of the reverb's delay lines. Deprecated because it is not real-time safe; it runs here
    // while the plugin is prepared, never while it renders, and keeps the loaded SoundFont (a
    // new synthesizer would have to read the file again).
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    fluid_synth_set_sample_rate (fluidSynth, (float) rate);
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    if (rate != synthSampleRate)
    {
        synthSampleRate = rate;
        logLine ("FluidSynthPlugin: Sample rate set to " + juce::String (rate) + " Hz");
    }
}

void FluidSynthPlugin::silenceAllVoices()
{
    const juce::ScopedTryLock lock (pluginLock);

    if (! lock.isLocked() || fluidSynth == nullptr)
        return;

    fluid_synth_all_sounds_off (fluidSynth, -1);

    const auto synthBlock = (juce::int64) juce::jmax (1, fluid_synth_get_internal_bufsize (fluidSynth));
    auto toDiscard = (synthBlock - framesWritten % synthBlock) % synthBlock + synthBlock;

    while (toDiscard > 0)
    {
        const auto count = (int) juce::jmin<juce::int64> (toDiscard, scratchFrames);
        fluid_synth_write_float (fluidSynth, count, scratchLeft.data(), 0, 1, scratchRight.data(), 0, 1);
        framesWritten += count;
        toDiscard -= count;
    }
}

//==============================================================================
bool FluidSynthPlugin::setParameter (const juce::String& name, float value)
{
    const juce::ScopedLock lock (pluginLock);

    if (fluidSynth == nullptr)
    {
        logLine ("FluidSynthPlugin: Cannot set parameter - synth not initialized");
        return false;
    }

    if (name == "soundfont")
    {
        logLine ("FluidSynthPlugin: Soundfont loading should use loadSoundFont() method, not setParameter");
        return false;
    }

    // A value that is not a number would reach the synthesizer's gain or the integer settings.
    if (! std::isfinite (value))
    {
        logLine ("FluidSynthPlugin: Invalid value for parameter " + name + ": " + juce::String (value));
        return false;
    }

    // Integer settings: truncated toward zero, then clamped (clamping first gives the same).
    const auto wholeIn = [value] (int low, int high) { return (int) juce::jlimit ((float) low, (float) high, value); };
    const auto unit = [value] { return juce::jlimit (0.0f, 1.0f, value); };

    if (name == "masterVolume" || name == "volume")
    {
        masterVolume = unit();
        fluid_synth_set_gain (fluidSynth, masterVolume);
    }
    else if (name == "reverbEnabled" || name == "reverb")
    {
        reverbEnabled = value > switchThreshold;
        fluid_synth_reverb_on (fluidSynth, allEffectGroups, reverbEnabled ? 1 : 0);
    }
    else if (name == "chorusEnabled" || name == "chorus")
    {
        chorusEnabled = value > switchThreshold;
        fluid_synth_chorus_on (fluidSynth, allEffectGroups, chorusEnabled ? 1 : 0);
    }
    else if (name == "reverbRoomSize")
    {
        fluid_synth_set_reverb_group_roomsize (fluidSynth, allEffectGroups, unit());
    }
    else if (name == "reverbDamping")
    {
        fluid_synth_set_reverb_group_damp (fluidSynth, allEffectGroups, unit());
    }
    else if (name == "reverbWidth")
    {
        fluid_synth_set_reverb_group_width (fluidSynth, allEffectGroups,
                                            juce::jlimit (0.0f, reverbWidthScale, value * reverbWidthScale));
    }
    else if (name == "reverbLevel")
    {
        fluid_synth_set_reverb_group_level (fluidSynth, allEffectGroups, unit());
    }
    else if (name == "channel")
    {
        currentChannel = wholeIn (0, lastChannel);
    }
    else if (name == "bank")
    {
        currentBank = wholeIn (0, lastBank);

        if (! selectProgram (currentChannel, currentBank, currentProgram))
            return false;
    }
    else if (name == "program" || name == "preset")
    {
        currentProgram = wholeIn (0, lastProgram);

        if (! selectProgram (currentChannel, currentBank, currentProgram))
            return false;
    }
    else
    {
        logLine ("FluidSynthPlugin: Unknown parameter: " + name);
        return false;
    }

    logLine ("FluidSynthPlugin: Set " + name + " to " + juce::String (value));
    return true;
}

bool FluidSynthPlugin::applyPreset (const juce::String& presetName)
{
    const auto found = presets.find (presetName.toLowerCase());

    if (found == presets.end())
    {
        const auto number = leadingProgramNumber (presetName);

        if (number.has_value() && *number >= 0 && *number <= lastProgram)
            return selectProgram (currentChannel, 0, *number);

        logLine ("FluidSynthPlugin: Unknown preset: " + presetName);
        return false;
    }

    for (const auto& [key, value] : found->second)
    {
        if (key == "soundfont")
        {
            loadSoundFont (value.toString());
        }
        else if (key == "bank")
        {
            currentBank = (int) value;
        }
        else if (key == "program")
        {
            currentProgram = (int) value;
            selectProgram (currentChannel, currentBank, currentProgram);
        }
        else
        {
            setParameter (key, (float) value);
        }
    }

    logLine ("FluidSynthPlugin: Applied preset '" + presetName + "'");
    return true;
}

std::map<juce::String, float> FluidSynthPlugin::getParameters() const
{
    return {
        { "masterVolume", masterVolume },
        { "reverbEnabled", reverbEnabled ? 1.0f : 0.0f },
        { "chorusEnabled", chorusEnabled ? 1.0f : 0.0f },
        { "channel", (float) currentChannel },
        { "bank", (float) currentBank },
        { "program", (float) currentProgram },
    };
}

juce::StringArray FluidSynthPlugin::getAvailablePresets() const
{
    juce::StringArray names;

    for (const auto& entry : presets)
        names.add (entry.first);

    names.addArray ({ "0 - Acoustic Grand Piano", "1 - Bright Acoustic Piano", "4 - Electric Piano 1",
                      "24 - Acoustic Guitar (nylon)", "25 - Acoustic Guitar (steel)", "33 - Electric Bass (finger)",
                      "40 - Violin", "48 - String Ensemble 1", "56 - Trumpet", "73 - Flute" });
    return names;
}

juce::String FluidSynthPlugin::getPluginType() const
{
    return "FluidSynth";
}

//==============================================================================
juce::Array<juce::var> FluidSynthPlugin::getLoadedPresets() const
{
    juce::Array<juce::var> found;

    if (fluidSynth == nullptr)
        return found;

    const juce::ScopedLock lock (pluginLock);

    for (int index = 0; index < fluid_synth_sfcount (fluidSynth); ++index)
    {
        auto* soundFont = fluid_synth_get_sfont (fluidSynth, (unsigned int) index);

        if (soundFont == nullptr)
            continue;

        fluid_sfont_iteration_start (soundFont);

        while (auto* preset = fluid_sfont_iteration_next (soundFont))
        {
            auto* entry = new juce::DynamicObject();
            entry->setProperty (ids::bank, fluid_preset_get_banknum (preset));
            entry->setProperty (ids::program, fluid_preset_get_num (preset));
            entry->setProperty (ids::name, juce::String::fromUTF8 (fluid_preset_get_name (preset)));
            found.add (juce::var (entry));
        }
    }

    return found;
}

juce::StringArray FluidSynthPlugin::getAvailablePrograms() const
{
    juce::StringArray programs;

    if (fluidSynth == nullptr)
        return programs;

    for (const auto& entry : loadedSoundFonts)
    {
        auto* soundFont = fluid_synth_get_sfont_by_id (fluidSynth, entry.first);

        if (soundFont == nullptr)
            continue;

        fluid_sfont_iteration_start (soundFont);

        while (auto* preset = fluid_sfont_iteration_next (soundFont))
            programs.add (juce::String (fluid_preset_get_banknum (preset)) + ":" + juce::String (fluid_preset_get_num (preset))
                          + " - " + juce::String::fromUTF8 (fluid_preset_get_name (preset)));
    }

    return programs;
}

juce::ValueTree FluidSynthPlugin::getState() const
{
    const auto loadedPresets = getLoadedPresets();

    juce::ValueTree state ("FluidSynthPlugin");
    state.setProperty (ids::pluginType, getPluginType(), nullptr);
    state.setProperty (ids::frontendId, frontendId, nullptr);
    state.setProperty (ids::masterVolume, masterVolume, nullptr);
    state.setProperty (ids::reverbEnabled, reverbEnabled, nullptr);
    state.setProperty (ids::chorusEnabled, chorusEnabled, nullptr);
    state.setProperty (ids::currentChannel, currentChannel, nullptr);
    state.setProperty (ids::currentBank, currentBank, nullptr);
    state.setProperty (ids::currentProgram, currentProgram, nullptr);
    state.setProperty (ids::soundfontLoaded, ! loadedSoundFonts.empty(), nullptr);
    state.setProperty (ids::presetCount, loadedPresets.size(), nullptr);

    juce::ValueTree soundFontList (ids::soundfonts);

    for (const auto& [id, path] : loadedSoundFonts)
    {
        juce::ValueTree entry (ids::soundfont);
        entry.setProperty (ids::id, id, nullptr);
        entry.setProperty (ids::path, path, nullptr);
        soundFontList.appendChild (entry, nullptr);
    }

    juce::ValueTree presetList (ids::presets);

    for (const auto& preset : loadedPresets)
    {
        juce::ValueTree entry (ids::preset);
        entry.setProperty (ids::bank, preset[ids::bank], nullptr);
        entry.setProperty (ids::program, preset[ids::program], nullptr);
        entry.setProperty (ids::name, preset[ids::name], nullptr);
        presetList.appendChild (entry, nullptr);
    }

    state.appendChild (soundFontList, nullptr);
    state.appendChild (presetList, nullptr);
    return state;
}

bool FluidSynthPlugin::setState (const juce::ValueTree& state)
{
    {
        // Under the lock: the render thread reads the channel.
        const juce::ScopedLock lock (pluginLock);
        masterVolume = (float) state.getProperty (ids::masterVolume, 1.0);
        reverbEnabled = (bool) state.getProperty (ids::reverbEnabled, true);
        chorusEnabled = (bool) state.getProperty (ids::chorusEnabled, false);
        currentChannel = (int) state.getProperty (ids::currentChannel, 0);
        currentBank = (int) state.getProperty (ids::currentBank, 0);
        currentProgram = (int) state.getProperty (ids::currentProgram, 0);
    }

    const auto soundFontList = state.getChildWithName (ids::soundfonts);

    for (const auto& entry : soundFontList)
    {
        const auto path = entry.getProperty (ids::path).toString();

        if (path.isNotEmpty())
            loadSoundFont (path);
    }

    const juce::ScopedLock lock (pluginLock);

    if (fluidSynth != nullptr)
    {
        if (! std::isfinite (masterVolume))
            masterVolume = 1.0f;

        fluid_synth_set_gain (fluidSynth, masterVolume);
        fluid_synth_reverb_on (fluidSynth, allEffectGroups, reverbEnabled ? 1 : 0);
        fluid_synth_chorus_on (fluidSynth, allEffectGroups, chorusEnabled ? 1 : 0);
        selectProgram (currentChannel, currentBank, currentProgram);
    }

    return true;
}

//==============================================================================
void FluidSynthPlugin::setReverb (float roomSize, float damping, float width, float level)
{
    const juce::ScopedLock lock (pluginLock);

    if (fluidSynth == nullptr)
        return;

    fluid_synth_set_reverb_group_roomsize (fluidSynth, allEffectGroups, juce::jlimit (0.0f, 1.0f, roomSize));
    fluid_synth_set_reverb_group_damp (fluidSynth, allEffectGroups, juce::jlimit (0.0f, 1.0f, damping));
    fluid_synth_set_reverb_group_width (fluidSynth, allEffectGroups, juce::jlimit (0.0f, reverbWidthScale, width * reverbWidthScale));
    fluid_synth_set_reverb_group_level (fluidSynth, allEffectGroups, juce::jlimit (0.0f, 1.0f, level));
}

void FluidSynthPlugin::setChorus (int voiceCount, float level, float speedHz, float depthMs, int type)
{
    const juce::ScopedLock lock (pluginLock);

    if (fluidSynth == nullptr)
        return;

    fluid_synth_set_chorus_group_nr (fluidSynth, allEffectGroups, juce::jlimit (0, maxChorusVoices, voiceCount));
    fluid_synth_set_chorus_group_level (fluidSynth, allEffectGroups, juce::jlimit (0.0f, maxChorusLevel, level));
    fluid_synth_set_chorus_group_speed (fluidSynth, allEffectGroups, juce::jlimit (minChorusSpeedHz, maxChorusSpeedHz, speedHz));
    fluid_synth_set_chorus_group_depth (fluidSynth, allEffectGroups, juce::jlimit (0.0f, maxChorusDepthMs, depthMs));
    fluid_synth_set_chorus_group_type (fluidSynth, allEffectGroups, juce::jlimit (0, lastChorusType, type));
}

void FluidSynthPlugin::setChannelVolume (int channel, int value)
{
    const juce::ScopedLock lock (pluginLock);

    if (fluidSynth != nullptr)
        fluid_synth_cc (fluidSynth, juce::jlimit (0, lastChannel, channel), volumeController,
                        juce::jlimit (0, lastControllerValue, value));
}

void FluidSynthPlugin::setChannelPan (int channel, int value)
{
    const juce::ScopedLock lock (pluginLock);

    if (fluidSynth != nullptr)
        fluid_synth_cc (fluidSynth, juce::jlimit (0, lastChannel, channel), panController,
                        juce::jlimit (0, lastControllerValue, value));
}

//==============================================================================
void FluidSynthPlugin::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // A SoundFont load holds the lock for the whole file read: the render thread must not wait
    // for it, or every track rendered after this one would miss the device's deadline.
    const juce::ScopedTryLock lock (pluginLock);

    if (! lock.isLocked())
    {
        holdEventsOfSkippedBlock (midi);
        return;
    }

    if (fluidSynth == nullptr || buffer.getNumChannels() == 0)
        return;

    playHeldEvents();

    const auto numSamples = buffer.getNumSamples();
    int rendered = 0;

    // Each event takes effect at its own sample, so notes start where they are written rather
    // than at the start of the block.
    for (const auto event : midi)
    {
        const auto position = juce::jlimit (rendered, numSamples, event.samplePosition);
        renderFrames (buffer, rendered, position - rendered);
        rendered = position;
        playMidiEvent (event.getMessage());
    }

    renderFrames (buffer, rendered, numSamples - rendered);
}

void FluidSynthPlugin::holdEventsOfSkippedBlock (const juce::MidiBuffer& midi) noexcept
{
    for (const auto event : midi)
    {
        if (event.numBytes > 3 || numHeldEvents >= maxHeldEvents)
            continue;

        const auto message = event.getMessage();

        if (message.isNoteOn())
            continue;

        auto& held = heldEvents[(size_t) numHeldEvents++];
        std::copy (event.data, event.data + event.numBytes, held.bytes.begin());
        held.size = event.numBytes;
    }
}

void FluidSynthPlugin::playHeldEvents()
{
    for (int i = 0; i < numHeldEvents; ++i)
    {
        const auto& held = heldEvents[(size_t) i];
        playMidiEvent (juce::MidiMessage (held.bytes.data(), held.size));
    }

    numHeldEvents = 0;
}

void FluidSynthPlugin::playMidiEvent (const juce::MidiMessage& message)
{
    if (message.isNoteOn())
        fluid_synth_noteon (fluidSynth, currentChannel, message.getNoteNumber(), message.getVelocity());
    else if (message.isNoteOff())
        fluid_synth_noteoff (fluidSynth, currentChannel, message.getNoteNumber());
    else if (message.isController())
        fluid_synth_cc (fluidSynth, currentChannel, message.getControllerNumber(), message.getControllerValue());
    else if (message.isPitchWheel())
        fluid_synth_pitch_bend (fluidSynth, currentChannel, message.getPitchWheelValue());
    else if (message.isProgramChange())
        fluid_synth_program_change (fluidSynth, currentChannel, message.getProgramChangeNumber());
}

void FluidSynthPlugin::renderFrames (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    if (numSamples <= 0)
        return;

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : left;
    fluid_synth_write_float (fluidSynth, numSamples, left, startSample, 1, right, startSample, 1);
    framesWritten += numSamples;
}
