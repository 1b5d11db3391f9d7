/*
 * A General MIDI instrument that plays SoundFonts through FluidSynth and keeps the player's state:
 * volume, reverb and chorus switches, and the current channel, bank and program. Each change
 * writes into the settings struct and is published to the playback through settingsChanged. Each
 * load, unload or render preparation builds a fresh SoundFontSynth away from the render, applies
 * the settings to it, then hands it to the playback. initialize must run first: until it creates a
 * synthesizer, hasSynth stays false and nearly every setter returns early. The destructor unlinks
 * the engine plugin before it shuts the synthesizer state down.
 */
#include "plugins/instruments/FluidSynthPlugin.h"

#include "engine/edit/Edit.h"
#include "logging/DAWLogger.h"
#include "plugins/framework/PluginFactory.h"
#include "plugins/instruments/FluidSynthTEPlugin.h"

#include <cmath>
#include <optional>
#include <vector>

namespace
{
constexpr double initialSampleRate = 44100.0;
// Derived from the channel count, so channel indices into settings.channels stay in range.
constexpr int lastChannel = SoundFontSettings::numChannels - 1;
// Banks are clamped to 0..128, not 0..127, so the bank 128 of the "drums" preset survives the
// clamp in selectProgram.
constexpr int lastBank = 128;
constexpr int lastProgram = 127;
constexpr int lastControllerValue = 127;
// A switch is on only above the threshold: 0.5 turns it off and 0.51 turns it on.
constexpr float switchThreshold = 0.5f;
// Reverb width arrives as 0..1 and is stored as 0..100, so 0.4 becomes 40.
constexpr float reverbWidthScale = 100.0f;
constexpr int maxChorusVoices = 99;
constexpr float maxChorusLevel = 10.0f;
constexpr float minChorusSpeedHz = 0.1f;
constexpr float maxChorusSpeedHz = 5.0f;
constexpr float maxChorusDepthMs = 256.0f;
constexpr int lastChorusType = 1;

void logLine (const juce::String& text)
{
    DAWLogger::getInstance().log (text.toStdString());
}

// The reading of a leading integer that a GM entry such as "24 - Acoustic Guitar (nylon)" needs:
// blanks, an optional sign, then digits. Empty when the name does not begin with a number; a
// number too long for any program comes back as one past the last program.
std::optional<int> leadingProgramNumber (const juce::String& name)
{
    // Walks the characters directly instead of converting the whole string, so trailing text such
    // as " - Acoustic Guitar (nylon)" is ignored.
    auto text = name.getCharPointer();

    while (text.isWhitespace())
        ++text;

    bool negative = false;

    if (*text == '-' || *text == '+')
    {
        negative = *text == '-';
        ++text;
    }

    // A sign with no digits after it, as in "-x", also gives empty.
    if (! text.isDigit())
        return std::nullopt;

    int value = 0;

    for (; text.isDigit(); ++text)
        value = juce::jmin (value * 10 + (int) (*text - '0'), lastProgram + 1);

    // "  24 - ..." gives 24 and " -3" gives -3, which applyPreset rejects because it is negative.
    return negative ? -value : value;
}

class FluidSynthPluginRegistrar
{
public:
    FluidSynthPluginRegistrar()
    {
        // The factory's lambda only constructs the player; a synthesizer and an engine plugin
        // exist only after initialize is called on it.
        PluginFactory::registerPlugin ("FluidSynth", [] { return std::make_unique<FluidSynthPlugin>(); });
    }
};

// A namespace-scope object, so its constructor registers the player during static initialisation,
// before main.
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
    // Only the named presets are set up here; no synthesizer exists until initializeFluidSynth
    // runs.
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
    // The "channel" key has no case of its own in applyPreset, so it reaches setParameter, which
    // moves currentChannel to 9.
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
    // Clears any earlier synthesizer state, so calling this twice starts cleanly.
    shutdownFluidSynth();

    // create reports the cause of a failure through this out-parameter, which separates a settings
    // failure from a synthesizer failure.
    auto failure = SoundFontSynth::Failure::none;
    auto synth = SoundFontSynth::create (initialSampleRate, failure);

    if (failure == SoundFontSynth::Failure::settings)
    {
        logLine ("FluidSynthPlugin: Failed to create FluidSynth settings");
        return false;
    }

    if (synth == nullptr)
    {
        logLine ("FluidSynthPlugin: Failed to create FluidSynth synthesizer");
        return false;
    }

    hasSynth = true;
    // 44100 Hz holds only until prepareToRender supplies the device rate.
    synthSampleRate = initialSampleRate;
    // The settings are published and applied to the new synthesizer before it is handed over, so
    // the render never sees it unconfigured.
    settingsChanged();
    synth->applyChanges ({}, settings);
    playback.handOver (std::move (synth));
    logLine ("FluidSynthPlugin: FluidSynth initialized successfully");
    return true;
}

void FluidSynthPlugin::shutdownFluidSynth()
{
    // The synthesizers themselves go with the playback, once no render can reach them.
    hasSynth = false;
    loaded.reset();
    synthSampleRate = 0.0;
}

bool FluidSynthPlugin::initialize (engine::Track* trackToUse, const juce::String& id)
{
    // A null track is rejected before any state changes.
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

    // A missing SoundFont is logged but is not fatal; initialize goes on and a later loadSoundFont
    // can supply one.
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
    // Stored after the plugin is tagged and appended to the track.
    plugin = created;

    // When this cast fails, the engine plugin is already on the track and initialize returns false
    // with it unlinked.
    auto* enginePlugin = dynamic_cast<FluidSynthTEPlugin*> (created.get());

    if (enginePlugin == nullptr)
    {
        logLine ("FluidSynthPlugin: Failed to link to Tracktion Engine plugin");
        return false;
    }

    // The engine plugin gets the counted link, not a raw pointer, so it can outlive this player.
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

    // Tried only when the preferred search finds nothing; it accepts any .sf2 in the usual
    // folders.
    if (path.isEmpty())
        path = findGeneralMidiSF2();

    if (path.isEmpty())
        return false;

    return loadSoundFont (path);
}

// Returns null when creation fails or when the synthesizer refuses the parse. A null parse gives a
// synthesizer with no SoundFont, which unloadSoundFont and prepareToRender rely on.
std::unique_ptr<SoundFontSynth> FluidSynthPlugin::buildSynth (double sampleRate, std::shared_ptr<ParsedSoundFonts::Parse> parse)
{
    auto failure = SoundFontSynth::Failure::none;
    auto synth = SoundFontSynth::create (sampleRate, failure);

    if (synth == nullptr)
        return {};

    if (parse != nullptr && ! synth->borrow (std::move (parse)))
        return {};

    return synth;
}

bool FluidSynthPlugin::loadSoundFont (const juce::String& path)
{
    // Without a synthesizer there is no sample rate to build at, so loading is refused.
    if (! hasSynth)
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

    // The comparison is on the path string as given, so "a.sf2" and "./a.sf2" count as different
    // and the second one is read again.
    if (loaded.has_value() && loaded->path == path)
    {
        logLine ("FluidSynthPlugin: Soundfont already loaded: " + file.getFileName());
        return true;
    }

    // The new file is read into a synthesizer of its own while the render plays on with the
    // current one, so a file that is empty or not a SoundFont leaves the player as it was, and a
    // long read costs no note. Only a regular file is opened (a FIFO or a device under the name
    // would block the reader or never end).
    auto opened = std::make_shared<const engine::RegularFile> (engine::RegularFile::open (file, engine::RegularFile::maxSoundFontBytes));
    // Null when the file cannot be read as a SoundFont; each step below passes the null along to
    // the failure branch.
    const auto parses = ParsedSoundFonts::read (std::move (opened));

    // A load may read the file (a render never does): a parse for this player's synthesizer,
    // unless another player's spare is waiting.
    if (parses != nullptr)
        parses->keepOneReady();

    auto parse = parses != nullptr ? parses->take() : nullptr;
    auto synth = parse != nullptr ? buildSynth (synthSampleRate, std::move (parse)) : nullptr;

    if (synth == nullptr)
    {
        logLine ("FluidSynthPlugin: Failed to load soundfont: " + path);
        return false;
    }

    if (loaded.has_value())
        logLine ("FluidSynthPlugin: Unloading previous soundfont with ID: " + juce::String (loaded->id));

    // Each successful load takes the next count as its id, so an id from an earlier load no longer
    // matches in unloadSoundFont.
    loaded = LoadedSoundFont { ++soundFontsRead, path, parses, synth->readPresets() };

    // A spare parse, for a render that starts while the player still plays (the one taken
    // plays from now on): one per file, which every player of the file shares, so a further
    // player reads only its own.
    parses->keepOneReady();
    logLine ("FluidSynthPlugin: Loaded soundfont: " + file.getFileName() + " (ID: " + juce::String (loaded->id) + ")");

    // This writes the current selection into settings before the applyChanges call below, so the
    // new synthesizer starts on that program.
    if (! selectProgram (currentChannel, currentBank, currentProgram))
    {
        logLine ("FluidSynthPlugin: Selecting default program 0 after soundfont load");
        selectProgram (currentChannel, 0, 0);
    }

    // Everything the player has set, the new synthesizer gets before the render switches to it;
    // the MIDI controllers of the clip it plays, the render carries over itself.
    synth->applyChanges ({}, settings);
    // Set on the synthesizers that replace one mid-play in loadSoundFont and unloadSoundFont, not
    // on those from initializeFluidSynth or prepareToRender.
    synth->continuesPrevious = true;
    playback.handOver (std::move (synth));
    return true;
}

bool FluidSynthPlugin::unloadSoundFont (int soundFontId)
{
    // Only the id of the current load is accepted; any other id returns false and changes nothing.
    if (! hasSynth || ! loaded.has_value() || loaded->id != soundFontId)
        return false;

    // A synthesizer with no SoundFont, built before loaded is cleared, so a failure leaves the
    // current SoundFont in place.
    auto synth = buildSynth (synthSampleRate, nullptr);

    if (synth == nullptr)
        return false;

    loaded.reset();
    synth->applyChanges ({}, settings);
    synth->continuesPrevious = true;
    playback.handOver (std::move (synth));
    return true;
}

bool FluidSynthPlugin::selectProgram (int channel, int bank, int program)
{
    if (! hasSynth)
        return false;

    // Out-of-range input is clamped, not rejected: program 200 becomes 127 and bank -1 becomes 0.
    channel = juce::jlimit (0, lastChannel, channel);
    bank = juce::jlimit (0, lastBank, bank);
    program = juce::jlimit (0, lastProgram, program);

    // FluidSynth takes any bank and program on a valid channel (a missing preset sounds as its
    // nearest substitute), so with a synthesizer the selection always succeeds.
    auto& selected = settings.channels[(size_t) channel];
    selected.bank = bank;
    selected.program = program;
    // Bumped on every call, even when bank and program are unchanged, so a repeated selection
    // still changes the published settings.
    ++selected.selections;

    currentChannel = channel;
    currentBank = bank;
    currentProgram = program;
    settingsChanged();
    logLine ("FluidSynthPlugin: Selected program " + juce::String (program) + " on bank " + juce::String (bank)
             + " (channel " + juce::String (channel) + ")");
    return true;
}

void FluidSynthPlugin::prepareToRender (double sampleRate, bool noOtherGraph)
{
    if (! hasSynth)
        return;

    // A rate of zero or less keeps the rate of the last synthesizer.
    const auto rate = sampleRate > 0.0 ? sampleRate : synthSampleRate;

    // A new synthesizer: no voice, controllers as new, reverb and chorus empty with their
    // modulation at its start. Made first, so a failure leaves the player as it was.
    playback.collectGarbage();
    auto synth = buildSynth (rate, nullptr);

    if (synth == nullptr)
        return;

    if (loaded.has_value())
    {
        // It plays a parse of the SoundFont that no synthesizer plays: with no graph rendering
        // the player, the one of the synthesizer it replaces; else the file's spare.
        auto idle = noOtherGraph ? playback.takeBackIdle() : std::vector<std::unique_ptr<SoundFontSynth>>();
        std::shared_ptr<ParsedSoundFonts::Parse> parse;

        for (auto& replaced : idle)
        {
            // owns() limits reuse to a parse of the file loaded now, not one left over from an
            // earlier load.
            if (replaced->getParse() != nullptr && loaded->parses->owns (*replaced->getParse()))
            {
                // Freed before the parse goes on: FluidSynth's counts in it are left alone
                // before another thread plays it.
                parse = replaced->getParse();
                replaced.reset();
                break;
            }
        }

        if (parse == nullptr)
            parse = loaded->parses->take();

        if (parse == nullptr || ! synth->borrow (std::move (parse)))
        {
            // The file is not read again (it may have changed since the load): the render plays
            // on with the synthesizer it has, and the player keeps its SoundFont.
            logLine ("FluidSynthPlugin: No idle copy of soundfont " + loaded->path
                     + " for the new render: it plays on with the synthesizer it has");

            // Hands back one taken synthesizer that has no parse or a parse of the current file;
            // the rest are destroyed with idle when it leaves scope.
            for (auto& kept : idle)
            {
                if (kept != nullptr && (kept->getParse() == nullptr || loaded->parses->owns (*kept->getParse())))
                {
                    playback.handOver (std::move (kept));
                    break;
                }
            }

            // Returns before the rate update, so synthSampleRate keeps the old rate.
            return;
        }
    }

    synth->applyChanges ({}, settings);
    playback.handOver (std::move (synth));

    // Updated only after a successful handover, so later buildSynth calls use the rate the render
    // now runs at.
    if (rate != synthSampleRate)
    {
        synthSampleRate = rate;
        logLine ("FluidSynthPlugin: Sample rate set to " + juce::String (rate) + " Hz");
    }
}

void FluidSynthPlugin::silenceAllVoices()
{
    playback.silenceAllVoices();
}

void FluidSynthPlugin::settingsChanged()
{
    // Copies the current channel into the settings, so a change of the "channel" parameter reaches
    // the render only through this publish.
    settings.eventChannel = currentChannel;
    playback.publish (settings);
}

//==============================================================================
bool FluidSynthPlugin::setParameter (const juce::String& name, float value)
{
    if (! hasSynth)
    {
        logLine ("FluidSynthPlugin: Cannot set parameter - synth not initialized");
        return false;
    }

    // Loading a SoundFont needs a path, which a float cannot carry.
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
        settings.gain = masterVolume;
    }
    else if (name == "reverbEnabled" || name == "reverb")
    {
        reverbEnabled = value > switchThreshold;
        settings.reverbOn = reverbEnabled;
    }
    else if (name == "chorusEnabled" || name == "chorus")
    {
        chorusEnabled = value > switchThreshold;
        settings.chorusOn = chorusEnabled;
    }
    else if (name == "reverbRoomSize")
    {
        settings.reverbRoomSize = unit();
    }
    else if (name == "reverbDamping")
    {
        settings.reverbDamping = unit();
    }
    else if (name == "reverbWidth")
    {
        settings.reverbWidth = juce::jlimit (0.0f, reverbWidthScale, value * reverbWidthScale);
    }
    else if (name == "reverbLevel")
    {
        settings.reverbLevel = unit();
    }
    else if (name == "channel")
    {
        // Only moves the channel; it selects nothing, and the channel reaches the render as
        // eventChannel in the settingsChanged call below.
        currentChannel = wholeIn (0, lastChannel);
    }
    else if (name == "bank")
    {
        // The stored program is selected again in the new bank on the current channel.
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

    // Every accepted parameter publishes here; bank and program have already published once
    // through selectProgram.
    settingsChanged();
    logLine ("FluidSynthPlugin: Set " + name + " to " + juce::String (value));
    return true;
}

bool FluidSynthPlugin::applyPreset (const juce::String& presetName)
{
    // Named presets are matched without regard to case, so "Piano" finds "piano".
    const auto found = presets.find (presetName.toLowerCase());

    if (found == presets.end())
    {
        // Names that are not presets fall back to a program number: "24 - Acoustic Guitar (nylon)"
        // selects program 24 in bank 0 on the current channel.
        const auto number = leadingProgramNumber (presetName);

        if (number.has_value() && *number >= 0 && *number <= lastProgram)
            return selectProgram (currentChannel, 0, *number);

        logLine ("FluidSynthPlugin: Unknown preset: " + presetName);
        return false;
    }

    // Entries are applied one by one in the container's order. A bank is only stored and takes
    // effect at the program entry, and keys without their own case go through setParameter. The
    // results of these calls are not checked: once the preset is found, the method returns true.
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
    // Reverb and chorus details, which live only in settings, are not reported.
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

    // These GM names come after the named presets; applyPreset resolves each one through its
    // leading number.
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
    // Empty when no SoundFont is loaded; otherwise the preset list read from the synthesizer at
    // load time.
    return loaded.has_value() ? loaded->presets : juce::Array<juce::var>();
}

juce::StringArray FluidSynthPlugin::getAvailablePrograms() const
{
    juce::StringArray programs;

    for (const auto& preset : getLoadedPresets())
        programs.add (preset[ids::bank].toString() + ":" + preset[ids::program].toString() + " - " + preset[ids::name].toString());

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
    state.setProperty (ids::soundfontLoaded, loaded.has_value(), nullptr);
    state.setProperty (ids::presetCount, loadedPresets.size(), nullptr);

    juce::ValueTree soundFontList (ids::soundfonts);

    // At most one entry is written, because the player holds one SoundFont at a time.
    if (loaded.has_value())
    {
        juce::ValueTree entry (ids::soundfont);
        entry.setProperty (ids::id, loaded->id, nullptr);
        entry.setProperty (ids::path, loaded->path, nullptr);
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
    // Missing properties fall back to volume 1, reverb on, chorus off, and channel, bank and
    // program 0.
    masterVolume = (float) state.getProperty (ids::masterVolume, 1.0);
    reverbEnabled = (bool) state.getProperty (ids::reverbEnabled, true);
    chorusEnabled = (bool) state.getProperty (ids::chorusEnabled, false);
    currentChannel = (int) state.getProperty (ids::currentChannel, 0);
    currentBank = (int) state.getProperty (ids::currentBank, 0);
    currentProgram = (int) state.getProperty (ids::currentProgram, 0);

    const auto soundFontList = state.getChildWithName (ids::soundfonts);

    // The fields above are set before loading, so the selectProgram inside loadSoundFont already
    // picks the restored channel, bank and program.
    for (const auto& entry : soundFontList)
    {
        const auto path = entry.getProperty (ids::path).toString();

        if (path.isNotEmpty())
            loadSoundFont (path);
    }

    // Without a synthesizer, the restored fields are kept but settings are left untouched.
    if (hasSynth)
    {
        // A non-finite volume from the saved state becomes 1 rather than reaching the gain.
        if (! std::isfinite (masterVolume))
            masterVolume = 1.0f;

        settings.gain = masterVolume;
        settings.reverbOn = reverbEnabled;
        settings.chorusOn = chorusEnabled;
        // Clamps the restored selection and publishes settings, which then carry the gain and
        // switches set just above; reverb and chorus details are not part of the saved state.
        selectProgram (currentChannel, currentBank, currentProgram);
    }

    return true;
}

//==============================================================================
void FluidSynthPlugin::setReverb (float roomSize, float damping, float width, float level)
{
    if (! hasSynth)
        return;

    settings.reverbRoomSize = juce::jlimit (0.0f, 1.0f, roomSize);
    settings.reverbDamping = juce::jlimit (0.0f, 1.0f, damping);
    // Scaled like the "reverbWidth" parameter, so 0.4 gives 40.
    settings.reverbWidth = juce::jlimit (0.0f, reverbWidthScale, width * reverbWidthScale);
    settings.reverbLevel = juce::jlimit (0.0f, 1.0f, level);
    settingsChanged();
}

void FluidSynthPlugin::setChorus (int voiceCount, float level, float speedHz, float depthMs, int type)
{
    if (! hasSynth)
        return;

    // Each value is clamped: voices 0 to 99, level 0 to 10, speed 0.1 to 5 Hz, depth 0 to 256 ms,
    // and type 0 or 1.
    settings.chorus = SoundFontSettings::Chorus { juce::jlimit (0, maxChorusVoices, voiceCount),
                                                  juce::jlimit (0.0f, maxChorusLevel, level),
                                                  juce::jlimit (minChorusSpeedHz, maxChorusSpeedHz, speedHz),
                                                  juce::jlimit (0.0f, maxChorusDepthMs, depthMs),
                                                  juce::jlimit (0, lastChorusType, type) };
    settingsChanged();
}

void FluidSynthPlugin::setChannelVolume (int channel, int value)
{
    if (! hasSynth)
        return;

    // An out-of-range channel is clamped, not rejected: channel -3 writes channel 0.
    settings.channels[(size_t) juce::jlimit (0, lastChannel, channel)].volume = juce::jlimit (0, lastControllerValue, value);
    settingsChanged();
}

void FluidSynthPlugin::setChannelPan (int channel, int value)
{
    if (! hasSynth)
        return;

    settings.channels[(size_t) juce::jlimit (0, lastChannel, channel)].pan = juce::jlimit (0, lastControllerValue, value);
    settingsChanged();
}

//==============================================================================
void FluidSynthPlugin::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // The render goes straight to the playback, which plays whichever synthesizer was handed over
    // last.
    playback.processBlock (buffer, midi);
}
