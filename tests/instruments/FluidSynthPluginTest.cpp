// The SoundFont player in this process: the wrapper's parameters, presets, SoundFont loading and
// state, and its engine plugin's link back to it (flush, unlinked rendering, removal while a
// render thread is inside it), and that an export starts it afresh. Most of its sound is checked
// over the protocol, in exported audio.

#include "engine/EngineHeaders.h"
#include "logging/DAWLogger.h"
#include "plugins/framework/PluginManager.h"
#include "plugins/instruments/FluidSynthPlugin.h"
#include "plugins/instruments/FluidSynthTEPlugin.h"
#include "plugins/instruments/ParsedSoundFonts.h"
#include "tests/playback/PlaybackTestSupport.h"
#include "tests/instruments/GeneratedSoundFont.h"
#include "tests/plugins/LogCapture.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <thread>
#include <vector>

#include <unistd.h>

using orvanth::test::TemporaryFolder;

namespace
{
const std::filesystem::path installedSoundFont ("/usr/share/sounds/sf2/TimGM6mb.sf2");
constexpr int blockSize = 512;
constexpr double sampleRate = 44100.0;

double peakOf (const juce::AudioBuffer<float>& buffer)
{
    return (double) buffer.getMagnitude (0, buffer.getNumSamples());
}

// An engine with the SoundFont engine type, one edit with one audio track, and a plugin manager
// that is destroyed before the edit (as in the server). The default SoundFont search is pointed
// at a folder that holds the installed General MIDI SoundFont only.
class SoundFontPlayer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (std::filesystem::exists (installedSoundFont)) << "timgm6mb-soundfont is not installed";
        std::filesystem::create_symlink (installedSoundFont, defaultFolder / "TimGM6mb.sf2");
        setenv ("SOUNDFONTS_BASE_PATH", defaultFolder.path().c_str(), 1);

        engine.getPluginManager().createBuiltInType<FluidSynthTEPlugin>();
        edit = engine::loadEditFromState (engine, engine::createEmptyEdit (engine));
        track = edit->insertNewAudioTrack (engine::TrackInsertPoint::getEndOfTracks (*edit), nullptr, true);
    }

    void TearDown() override
    {
        manager.reset();
        track = nullptr;
        edit.reset();
        unsetenv ("SOUNDFONTS_BASE_PATH");
    }

    FluidSynthPlugin& addPlayer (const juce::String& id = "sf")
    {
        EXPECT_TRUE (manager->addPlugin (track.get(), "FluidSynth", id));
        auto* player = dynamic_cast<FluidSynthPlugin*> (manager->getPlugin (id));
        EXPECT_NE (player, nullptr);
        return *player;
    }

    static FluidSynthTEPlugin& enginePluginOf (FluidSynthPlugin& player)
    {
        return dynamic_cast<FluidSynthTEPlugin&> (*player.getJucePlugin());
    }

    static juce::StringArray soundFontPaths (const juce::ValueTree& state)
    {
        juce::StringArray paths;

        for (const auto& entry : state.getChildWithName ("soundfonts"))
            paths.add (entry["path"].toString());

        return paths;
    }

    static constexpr int churchOrgan = 19;      // sustains for as long as the key is held

    // Sets the player to the church organ without reverb, and its engine plugin up to render.
    static void prepareOrgan (FluidSynthPlugin& player)
    {
        ASSERT_TRUE (player.setParameter ("reverb", 0.0f));
        ASSERT_TRUE (player.selectProgram (0, 0, churchOrgan));
        enginePluginOf (player).initialise ({ {}, sampleRate, blockSize });
    }

    // Renders one block through the engine plugin, as a graph does, with a note-on of middle C
    // at its start when asked; returns the block's peak.
    static double renderBlock (engine::Plugin& enginePlugin, bool withNoteOn, double blockStartSeconds)
    {
        return renderBlock (enginePlugin, withNoteOn ? std::optional (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100))
                                                     : std::nullopt,
                            blockStartSeconds);
    }

    // The same with any one message at the block's start.
    static double renderBlock (engine::Plugin& enginePlugin, const std::optional<juce::MidiMessage>& message,
                               double blockStartSeconds)
    {
        return renderBlock (enginePlugin, message.has_value() ? std::vector { *message } : std::vector<juce::MidiMessage>(),
                            blockStartSeconds);
    }

    // The same with any messages, in order, at the block's start.
    static double renderBlock (engine::Plugin& enginePlugin, const std::vector<juce::MidiMessage>& messages,
                               double blockStartSeconds)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        buffer.clear();
        engine::MidiMessageArray midi;
        midi.reserve ((int) messages.size() + 4);

        for (const auto& message : messages)
            midi.addMidiMessage (message, blockStartSeconds);

        engine::PluginRenderContext context;
        context.destBuffer = &buffer;
        context.bufferNumSamples = blockSize;
        context.bufferForMidiMessages = &midi;
        context.editTime = engine::TimeRange (engine::TimePosition::fromSeconds (blockStartSeconds),
                                              engine::TimePosition::fromSeconds (blockStartSeconds + blockSize / sampleRate));
        context.isPlaying = true;
        enginePlugin.applyToBuffer (context);
        return peakOf (buffer);
    }

    // Plays middle C for a few blocks and says whether anything sounded.
    static bool soundsANote (engine::Plugin& enginePlugin)
    {
        enginePlugin.initialise ({ {}, sampleRate, blockSize });
        double loudest = renderBlock (enginePlugin, true, 0.0);

        for (int block = 1; block < 8; ++block)
            loudest = std::max (loudest, renderBlock (enginePlugin, false, block * blockSize / sampleRate));

        enginePlugin.deinitialise();
        return loudest > 0.001;
    }

    TemporaryFolder defaultFolder { "orvanth-default-soundfont" };
    TemporaryFolder files { "orvanth-soundfont-test" };
    engine::Engine engine { "OrvanthSoundFontTests" };
    std::unique_ptr<engine::Edit> edit;
    engine::AudioTrack::Ptr track;
    std::optional<PluginManager> manager { std::in_place };
};
} // namespace

TEST_F (SoundFontPlayer, StartsWithTheDefaultSoundFontLinkedToItsEnginePlugin)
{
    LogCapture log;
    auto& player = addPlayer ("sf-1");

    const auto defaultPath = (defaultFolder / "TimGM6mb.sf2").string();
    EXPECT_TRUE (log.contains ("FluidSynthPlugin: Found .sf2 file in SOUNDFONTS_BASE_PATH: TimGM6mb.sf2"));
    EXPECT_TRUE (log.containsStartingWith ("FluidSynthPlugin: Loaded soundfont: TimGM6mb.sf2 (ID: "));
    EXPECT_TRUE (log.contains ("FluidSynthPlugin: Successfully linked to Tracktion Engine plugin"));
    EXPECT_TRUE (log.contains ("FluidSynthPlugin: Initialized with ID sf-1"));

    auto& enginePlugin = enginePluginOf (player);
    EXPECT_EQ (enginePlugin.state["frontendId"].toString(), "sf-1");
    EXPECT_EQ (enginePlugin.getPluginType(), "fluidsynth");
    EXPECT_EQ (enginePlugin.getName(), "FluidSynth");
    EXPECT_EQ (track->pluginList[track->pluginList.size() - 1], &enginePlugin);
    EXPECT_TRUE (enginePlugin.isLinked());

    const auto state = player.getState();
    EXPECT_EQ (soundFontPaths (state), juce::StringArray (juce::String (defaultPath)));
    EXPECT_TRUE ((bool) state["soundfontLoaded"]);
    EXPECT_GT ((int) state["presetCount"], 128);   // a General MIDI set and its drum kits
    EXPECT_EQ (state.getChildWithName ("presets").getNumChildren(), (int) state["presetCount"]);
    EXPECT_TRUE (soundsANote (enginePlugin));
}

TEST_F (SoundFontPlayer, ParametersAreClampedOrRefused)
{
    struct Case
    {
        const char* name;
        float value;
        bool accepted;
        const char* reportedName;   // key of getParameters that must change
        float reported;
        const char* logLine;
    };

    const Case cases[] {
        { "volume", 1.5f, true, "masterVolume", 1.0f, "FluidSynthPlugin: Set volume to 1.5" },
        { "masterVolume", -1.0f, true, "masterVolume", 0.0f, "FluidSynthPlugin: Set masterVolume to -1" },
        { "reverb", 0.4f, true, "reverbEnabled", 0.0f, "FluidSynthPlugin: Set reverb to 0.4" },
        { "chorusEnabled", 0.6f, true, "chorusEnabled", 1.0f, "FluidSynthPlugin: Set chorusEnabled to 0.6" },
        { "bank", 200.0f, true, "bank", 128.0f, "FluidSynthPlugin: Selected program 0 on bank 128 (channel 0)" },
        { "program", 127.9f, true, "program", 127.0f, "FluidSynthPlugin: Selected program 127 on bank 0 (channel 0)" },
        { "preset", -4.0f, true, "program", 0.0f, "FluidSynthPlugin: Set preset to -4" },
        { "channel", -3.0f, true, "channel", 0.0f, "FluidSynthPlugin: Set channel to -3" },
        { "channel", 99.0f, true, "channel", 15.0f, "FluidSynthPlugin: Set channel to 99" },
        { "reverbWidth", 0.5f, true, nullptr, 0.0f, "FluidSynthPlugin: Set reverbWidth to 0.5" },
        { "Volume", 0.5f, false, "masterVolume", 1.0f, "FluidSynthPlugin: Unknown parameter: Volume" },
        { "soundfont", 1.0f, false, nullptr, 0.0f,
          "FluidSynthPlugin: Soundfont loading should use loadSoundFont() method, not setParameter" },
        { "volume", std::nanf (""), false, "masterVolume", 1.0f, nullptr },
        { "program", INFINITY, false, "program", 0.0f, nullptr },
    };

    // One player, put back to its first state before each case (reading a SoundFont is slow).
    auto& player = addPlayer();
    const auto initialState = player.getState();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.name) + " = " + std::to_string (c.value));
        ASSERT_TRUE (player.setState (initialState));
        LogCapture log;

        EXPECT_EQ (player.setParameter (c.name, c.value), c.accepted);

        if (c.reportedName != nullptr)
        {
            EXPECT_EQ (player.getParameters()[c.reportedName], c.reported);
        }

        if (c.logLine != nullptr)
        {
            EXPECT_TRUE (log.contains (c.logLine)) << testing::PrintToString (log.messages());
        }
    }
}

TEST_F (SoundFontPlayer, PresetsAndGeneralMidiEntries)
{
    struct Case
    {
        const char* preset;
        bool applied;
        int channel, bank, program;
    };

    const Case cases[] {
        { "drums", true, 9, 128, 0 },
        { "PIANO", true, 0, 0, 0 },
        { "Organ", true, 0, 0, 19 },
        { "40 - Violin", true, 0, 0, 40 },
        { "  73 - Flute", true, 0, 0, 73 },
        { "128 - Too far", false, 0, 0, 0 },
        { "-1 - Below", false, 0, 0, 0 },
        { "99999999999999 - Huge", false, 0, 0, 0 },
        { "violin", false, 0, 0, 0 },
    };

    auto& player = addPlayer();
    const auto initialState = player.getState();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.preset);
        ASSERT_TRUE (player.setState (initialState));
        LogCapture log;

        EXPECT_EQ (player.applyPreset (c.preset), c.applied);
        const auto parameters = player.getParameters();
        EXPECT_EQ (parameters.at ("channel"), (float) c.channel);
        EXPECT_EQ (parameters.at ("bank"), (float) c.bank);
        EXPECT_EQ (parameters.at ("program"), (float) c.program);

        if (! c.applied)
        {
            EXPECT_TRUE (log.contains ("FluidSynthPlugin: Unknown preset: " + std::string (c.preset)));
        }
    }

    EXPECT_EQ (player.getAvailablePresets().size(), 17);
    EXPECT_EQ (player.getAvailablePresets()[0], "bass");
    EXPECT_EQ (player.getAvailablePresets()[7], "0 - Acoustic Grand Piano");
    player.applyPreset ("organ");
    EXPECT_EQ (player.getParameters().at ("chorusEnabled"), 1.0f);
}

// A file that cannot be played never costs the player the SoundFont it has.
TEST_F (SoundFontPlayer, RefusedSoundFontsKeepThePreviousOne)
{
    auto& player = addPlayer();
    const auto previous = soundFontPaths (player.getState());
    ASSERT_EQ (previous.size(), 1);

    const auto empty = files.writeFile ("empty.sf2", "");
    const auto text = files.writeFile ("text.sf2", std::string (4096, 'x'));
    // A RIFF header that claims a SoundFont, with nothing after it.
    const auto truncated = files.writeFile ("truncated.sf2", std::string ("RIFF\x10\x00\x00\x00sfbkLIST", 16));

    struct Case
    {
        std::string path;
        std::string logLine;
    };

    const Case cases[] {
        { (files / "missing.sf2").string(), "FluidSynthPlugin: Soundfont file not found: " + (files / "missing.sf2").string() },
        { files.path().string(), "FluidSynthPlugin: Soundfont file not found: " + files.path().string() },
        { "", "FluidSynthPlugin: Soundfont file not found: " },
        { empty.string(), "FluidSynthPlugin: Failed to load soundfont: " + empty.string() },
        { text.string(), "FluidSynthPlugin: Failed to load soundfont: " + text.string() },
        { truncated.string(), "FluidSynthPlugin: Failed to load soundfont: " + truncated.string() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        LogCapture log;
        EXPECT_FALSE (player.loadSoundFont (c.path));
        EXPECT_TRUE (log.contains (c.logLine)) << testing::PrintToString (log.messages());
        EXPECT_FALSE (log.containsStartingWith ("FluidSynthPlugin: Unloading previous soundfont"));

        const auto state = player.getState();
        EXPECT_EQ (soundFontPaths (state), previous);
        EXPECT_TRUE ((bool) state["soundfontLoaded"]);
    }

    EXPECT_TRUE (soundsANote (enginePluginOf (player)));
}

TEST_F (SoundFontPlayer, ASecondSoundFontReplacesTheFirstAndTheSameOneIsNotReadAgain)
{
    auto& player = addPlayer();
    ASSERT_TRUE (player.setParameter ("program", 40.0f));

    const auto copy = files / "Copy.sf2";
    std::filesystem::copy_file (installedSoundFont, copy);

    {
        LogCapture log;
        EXPECT_TRUE (player.loadSoundFont (copy.string()));
        EXPECT_TRUE (log.containsStartingWith ("FluidSynthPlugin: Unloading previous soundfont with ID: "));
        EXPECT_TRUE (log.containsStartingWith ("FluidSynthPlugin: Loaded soundfont: Copy.sf2 (ID: "));
        // The program chosen before is selected again in the new SoundFont.
        EXPECT_TRUE (log.contains ("FluidSynthPlugin: Selected program 40 on bank 0 (channel 0)"));
        EXPECT_EQ (soundFontPaths (player.getState()), juce::StringArray (juce::String (copy.string())));
    }

    {
        LogCapture log;
        EXPECT_TRUE (player.loadSoundFont (copy.string()));
        EXPECT_TRUE (log.contains ("FluidSynthPlugin: Soundfont already loaded: Copy.sf2"));
        EXPECT_FALSE (log.containsStartingWith ("FluidSynthPlugin: Loaded soundfont"));
        EXPECT_FALSE (log.containsStartingWith ("FluidSynthPlugin: Selected program"));
    }
}

TEST_F (SoundFontPlayer, StateBeforeInitialiseAndAfterARoundTrip)
{
    FluidSynthPlugin fresh;
    const auto empty = fresh.getState();
    EXPECT_EQ (empty.getType().toString(), "FluidSynthPlugin");
    EXPECT_EQ (empty["pluginType"].toString(), "FluidSynth");
    EXPECT_EQ (empty["frontendId"].toString(), "");
    EXPECT_FALSE ((bool) empty["soundfontLoaded"]);
    EXPECT_EQ ((int) empty["presetCount"], 0);
    EXPECT_EQ (empty.getChildWithName ("soundfonts").getNumChildren(), 0);
    EXPECT_EQ (empty.getChildWithName ("presets").getNumChildren(), 0);
    EXPECT_FALSE (fresh.setParameter ("volume", 0.5f));

    auto& source = addPlayer ("source");
    ASSERT_TRUE (source.applyPreset ("drums"));
    ASSERT_TRUE (source.setParameter ("volume", 0.25f));
    const auto copy = files / "Other.sf2";
    std::filesystem::copy_file (installedSoundFont, copy);
    ASSERT_TRUE (source.loadSoundFont (copy.string()));

    auto& target = addPlayer ("target");
    EXPECT_TRUE (target.setState (source.getState()));
    const auto restored = target.getState();
    EXPECT_EQ (soundFontPaths (restored), juce::StringArray (juce::String (copy.string())));
    EXPECT_EQ (target.getParameters(), source.getParameters());
    EXPECT_EQ (restored["frontendId"].toString(), "target");
}

TEST_F (SoundFontPlayer, EnginePluginFlushesTheWrapperPropertiesButNoChildren)
{
    auto& player = addPlayer ("flushed");
    ASSERT_TRUE (player.setParameter ("program", 24.0f));
    auto& enginePlugin = enginePluginOf (player);

    enginePlugin.flushPluginStateToValueTree();

    EXPECT_EQ (enginePlugin.state["pluginType"].toString(), "FluidSynth");
    EXPECT_EQ (enginePlugin.state["frontendId"].toString(), "flushed");
    EXPECT_EQ ((int) enginePlugin.state["currentProgram"], 24);
    EXPECT_TRUE ((bool) enginePlugin.state["soundfontLoaded"]);
    EXPECT_EQ (enginePlugin.state["type"].toString(), "fluidsynth");
    EXPECT_EQ (enginePlugin.state.getNumChildren(), 0);
    EXPECT_EQ (enginePlugin.getParameter ("program"), 24.0f);
    EXPECT_EQ (enginePlugin.getShortName (2), "FSynth");
    EXPECT_EQ (enginePlugin.getNumOutputChannelsGivenInputs (7), 2);
}

TEST_F (SoundFontPlayer, AnEnginePluginWithoutAWrapperDoesNothing)
{
    auto unlinked = edit->getPluginCache().createNewPlugin (FluidSynthTEPlugin::xmlTypeName, {});
    ASSERT_NE (unlinked, nullptr);
    auto& enginePlugin = dynamic_cast<FluidSynthTEPlugin&> (*unlinked);

    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();
    buffer.setSample (0, 10, 0.5f);
    engine::PluginRenderContext context;
    context.destBuffer = &buffer;
    context.bufferNumSamples = blockSize;
    enginePlugin.initialise ({ {}, sampleRate, blockSize });
    enginePlugin.applyToBuffer (context);

    EXPECT_EQ (buffer.getSample (0, 10), 0.5f);
    EXPECT_EQ (peakOf (buffer), 0.5);
    EXPECT_EQ (enginePlugin.getParameter ("program"), 0.0f);
    EXPECT_FALSE (enginePlugin.loadSoundFont (installedSoundFont.string()));
    enginePlugin.flushPluginStateToValueTree();
    EXPECT_FALSE (enginePlugin.state.hasProperty ("pluginType"));
}

// The engine keeps the plugin (a graph, the track) after the wrapper goes; a render that is
// inside the wrapper when it is removed must finish first, and later renders find nothing.
TEST_F (SoundFontPlayer, RemovingThePlayerWhileARenderThreadPlaysIsSafe)
{
    for (int round = 0; round < 3; ++round)
    {
        auto& player = addPlayer ("busy");
        engine::Plugin::Ptr enginePlugin = player.getJucePlugin();
        enginePlugin->initialise ({ {}, sampleRate, blockSize });

        std::atomic<bool> stop { false };
        std::atomic<int> blocks { 0 };
        std::atomic<int> blocksAfterRemoval { 0 };
        std::atomic<bool> removed { false };
        double loudestAfterRemoval = 0.0;

        std::thread renderer ([&]
        {
            for (int block = 0; ! stop.load(); ++block)
            {
                const auto wasRemoved = removed.load();
                const auto peak = renderBlock (*enginePlugin, block % 8 == 0, block * blockSize / sampleRate);
                blocks.fetch_add (1);

                if (wasRemoved)
                {
                    blocksAfterRemoval.fetch_add (1);
                    loudestAfterRemoval = std::max (loudestAfterRemoval, peak);
                }
            }
        });

        while (blocks.load() < 20)
            std::this_thread::yield();

        EXPECT_TRUE (manager->removePlugin ("busy"));
        removed = true;

        while (blocksAfterRemoval.load() < 20)
            std::this_thread::yield();

        stop = true;
        renderer.join();

        EXPECT_EQ (loudestAfterRemoval, 0.0);
        EXPECT_FALSE (dynamic_cast<FluidSynthTEPlugin&> (*enginePlugin).isLinked());
        enginePlugin->deinitialise();
    }
}

// After a stop or a seek the graph resets its plugins: a note held before must not sound on.
TEST_F (SoundFontPlayer, ResetSilencesEveryVoiceAtOnce)
{
    auto& enginePlugin = enginePluginOf (addPlayer());
    ASSERT_TRUE (dynamic_cast<FluidSynthPlugin&> (*manager->getPlugin ("sf")).setParameter ("reverb", 0.0f));
    enginePlugin.initialise ({ {}, sampleRate, blockSize });

    double held = renderBlock (enginePlugin, true, 0.0);

    for (int block = 1; block < 8; ++block)
        held = renderBlock (enginePlugin, false, block * blockSize / sampleRate);

    ASSERT_GT (held, 0.001);
    enginePlugin.reset();
    const auto afterReset = renderBlock (enginePlugin, false, 8 * blockSize / sampleRate);
    EXPECT_LT (afterReset, held * 0.01);
    enginePlugin.deinitialise();
}

// An export starts every voice, LFO and effect from the same state, whatever was rendered
// before: the same edit exports the same file.
TEST_F (SoundFontPlayer, ExportingAnEditTwiceGivesTheSameAudio)
{
    auto& player = addPlayer();
    ASSERT_TRUE (player.applyPreset ("40 - Violin"));       // a held string: vibrato
    ASSERT_TRUE (player.setParameter ("chorus", 1.0f));     // the synthesizer's own chorus and reverb
    ASSERT_TRUE (player.setParameter ("reverb", 1.0f));

    const std::pair<const char*, std::vector<std::pair<const char*, float>>> effects[] {
        { "Reverb", { { "roomSize", 0.8f }, { "wet", 0.4f } } },
        { "Delay", { { "delayTime", 0.23f }, { "feedback", -3.0f }, { "mix", 0.4f } } },
        { "Compressor", {} },
        { "Chorus", {} },
        { "Phaser", {} },
        { "EQ", { { "mid1_gain", 6.0f } } },
    };

    for (const auto& [type, settings] : effects)
    {
        ASSERT_TRUE (manager->addPlugin (track.get(), type, type));

        for (const auto& [name, value] : settings)
            ASSERT_TRUE (manager->setPluginParameter (type, name, value)) << type << " " << name;
    }

    auto clip = track->insertMIDIClip ("notes", engine::TimeRange (engine::TimePosition(), engine::TimePosition::fromSeconds (3.0)));
    ASSERT_NE (clip, nullptr);

    for (const auto& [note, beat] : { std::pair { 64, 0.0 }, std::pair { 67, 1.5 }, std::pair { 71, 3.0 } })
        ASSERT_NE (clip->getSequence().addNote (note, engine::BeatPosition::fromBeats (beat), engine::BeatDuration::fromBeats (2.0),
                                                100, 0, nullptr),
                   nullptr);

    int renders = 0;
    const auto exportTo = [&] (double seconds)
    {
        engine::Renderer::Parameters params (*edit);
        params.destFile = juce::File ((files / ("export-" + std::to_string (++renders) + ".wav")).string());
        params.bitDepth = 32;
        params.time = engine::TimeRange (engine::TimePosition(), engine::TimePosition::fromSeconds (seconds));
        return orvanth::test::expectRendered (orvanth::test::renderInSlices (params));
    };

    const auto first = exportTo (4.0);
    exportTo (2.7);     // leaves every phase and tail somewhere else
    const auto second = exportTo (4.0);

    ASSERT_EQ (first.numFrames(), second.numFrames());
    ASSERT_GT (first.samples.getMagnitude (0, first.numFrames()), 0.01f);
    double signalEnergy = 0.0, differenceEnergy = 0.0;

    for (int channel = 0; channel < first.numChannels(); ++channel)
    {
        for (int i = 0; i < first.numFrames(); ++i)
        {
            const auto sample = (double) first.samples.getSample (channel, i);
            const auto difference = sample - (double) second.samples.getSample (channel, i);
            signalEnergy += sample * sample;
            differenceEnergy += difference * difference;
        }
    }

    // The synthesizer's voices keep one thing that no call of its own resets: a voice takes up
    // its first block's level from where the voice it reuses left off. That alone may differ.
    EXPECT_LT (juce::Decibels::gainToDecibels (std::sqrt (differenceEnergy / signalEnergy), -300.0), -60.0);
}

// A SoundFont load reads the new file while the render plays on with the SoundFont it has. Blocks
// rendered while a load is under way (here: held open across them) neither wait for it nor lose
// any of their events: a note-on sounds, 10,000 controller changes all arrive (the volume they
// leave is the one heard, during the load and after the switch), and a note-off ends its note.
TEST_F (SoundFontPlayer, BlocksRenderedDuringALoadPlayEveryEventWithoutWaiting)
{
    constexpr int controllerEvents = 10000;
    constexpr int eventsPerBlock = 500;
    constexpr int volumeController = 7;
    constexpr int modulationController = 1;
    constexpr int finalVolume = 30;
    auto& player = addPlayer();
    auto& enginePlugin = enginePluginOf (player);
    ASSERT_NO_FATAL_FAILURE (prepareOrgan (player));

    const auto copy = files / "copy.sf2";
    std::filesystem::copy_file (installedSoundFont, copy);
    int block = 0;
    auto blockStart = [&] { return block++ * blockSize / sampleRate; };

    auto holdFor = [&] (int blocks, std::vector<juce::MidiMessage> first = {})
    {
        double level = renderBlock (enginePlugin, first, blockStart());

        for (int i = 1; i < blocks; ++i)
            level = renderBlock (enginePlugin, std::vector<juce::MidiMessage>(), blockStart());

        return level;
    };

    // The organ at full channel volume, before anything else.
    const auto fullVolume = holdFor (16, { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) });
    holdFor (100, { juce::MidiMessage::noteOff (1, 60) });
    ASSERT_GT (fullVolume, 0.001);

    struct DuringLoad
    {
        double heldAfterControllers = -1.0, afterNoteOff = -1.0;
        bool finished = false;
    } during;

    struct ClockRestorer
    {
        ~ClockRestorer() { DAWLogger::getInstance().setClock ({}); }
    } restoreClock;

    // Each load logs while it is under way, and the logger reads its clock for every line: that
    // is where the blocks are rendered on another thread, with a bounded wait for them.
    std::atomic<bool> armed { true };
    std::promise<void> rendered;
    auto renderedAll = rendered.get_future();
    std::thread renderer;
    const auto loader = std::this_thread::get_id();

    DAWLogger::getInstance().setClock ([&]
    {
        if (std::this_thread::get_id() == loader && armed.exchange (false))
        {
            renderer = std::thread ([&]
            {
                holdFor (4, { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) });

                for (int sent = 0; sent < controllerEvents; sent += eventsPerBlock)
                {
                    std::vector<juce::MidiMessage> controllers;

                    for (int i = 0; i < eventsPerBlock; i += 2)
                    {
                        const auto last = sent + i + 2 >= controllerEvents;
                        controllers.push_back (juce::MidiMessage::controllerEvent (1, modulationController, (sent + i) % 128));
                        controllers.push_back (juce::MidiMessage::controllerEvent (1, volumeController, last ? finalVolume : 127 - (i % 64)));
                    }

                    renderBlock (enginePlugin, controllers, blockStart());
                }

                during.heldAfterControllers = holdFor (8);
                during.afterNoteOff = holdFor (100, { juce::MidiMessage::noteOff (1, 60) });
                rendered.set_value();
            });

            during.finished = renderedAll.wait_for (std::chrono::seconds (30)) == std::future_status::ready;
        }

        return std::chrono::system_clock::now();
    });

    const auto loaded = player.loadSoundFont (copy.string());
    DAWLogger::getInstance().setClock ({});

    if (renderer.joinable())
        renderer.join();

    EXPECT_TRUE (loaded);
    ASSERT_TRUE (during.finished) << "the blocks waited for the load";

    // The note of the load's time sounded at the volume the last controller left...
    EXPECT_GT (during.heldAfterControllers, 0.001) << "the note-on was lost";
    EXPECT_LT (during.heldAfterControllers, fullVolume * 0.5) << "controller changes were lost";
    // ...and its note-off, behind 10,000 controller changes, ended it.
    EXPECT_LT (during.afterNoteOff, 0.0001) << "the note hangs on";

    // The new SoundFont plays on with the channel's controllers as the clip left them.
    const auto afterSwitch = holdFor (16, { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) });
    EXPECT_GT (afterSwitch, 0.001);
    EXPECT_LT (afterSwitch, fullVolume * 0.5) << "the switch lost the channel's volume";
    EXPECT_EQ (soundFontPaths (player.getState()), juce::StringArray (juce::String (copy.string())));
    enginePlugin.deinitialise();
}

// A note sounding when a new SoundFont takes over plays on where it started: a key still down
// until it is let go, a key let go under the sustain pedal until the pedal is lifted. A note
// already ended stays ended, and a new note starts on the new SoundFont.
TEST_F (SoundFontPlayer, NotesSoundingAtASoundFontSwitchPlayOnUntilReleased)
{
    constexpr int sustainPedal = 64;
    using Events = std::vector<juce::MidiMessage>;
    const auto noteOn = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100);
    const auto noteOff = juce::MidiMessage::noteOff (1, 60);
    const auto pedalDown = juce::MidiMessage::controllerEvent (1, sustainPedal, 127);
    const auto pedalUp = juce::MidiMessage::controllerEvent (1, sustainPedal, 0);

    struct Case
    {
        const char* name;
        Events beforeSwitch;
        int switches;
        bool soundsAfterSwitch;
        Events toEnd;       // what ends the note on the new SoundFont
    };

    const Case cases[] {
        { "key held", { noteOn }, 1, true, { noteOff } },
        { "key held over two switches", { noteOn }, 2, true, { noteOff } },
        { "key let go under the pedal", { pedalDown, noteOn, noteOff }, 1, true, { pedalUp } },
        { "key held, pedal down", { pedalDown, noteOn }, 1, true, { noteOff, pedalUp } },
        { "key let go", { noteOn, noteOff }, 1, false, {} },
        { "pedal lifted after the key", { pedalDown, noteOn, noteOff, pedalUp }, 1, false, {} },
        { "all notes off", { noteOn, juce::MidiMessage::allNotesOff (1) }, 1, false, {} },
    };

    const juce::String fonts[] { (files / "a.sf2").string(), (files / "b.sf2").string() };
    std::filesystem::copy_file (installedSoundFont, fonts[0].toStdString());
    std::filesystem::copy_file (installedSoundFont, fonts[1].toStdString());
    auto& player = addPlayer();
    auto& enginePlugin = enginePluginOf (player);
    ASSERT_NO_FATAL_FAILURE (prepareOrgan (player));
    int block = 0, loads = 0;

    const auto play = [&] (int blocks, const Events& first)
    {
        double level = 0.0;

        for (int i = 0; i < blocks; ++i)
            level = renderBlock (enginePlugin, i == 0 ? first : Events(), block++ * blockSize / sampleRate);

        return level;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto beforeSwitch = play (16, c.beforeSwitch);
        auto afterSwitch = 0.0;

        for (int i = 0; i < c.switches; ++i)
        {
            ASSERT_TRUE (player.loadSoundFont (fonts[loads++ % 2]));
            afterSwitch = play (16, {});
        }

        if (c.soundsAfterSwitch)
        {
            EXPECT_GT (afterSwitch, beforeSwitch * 0.5) << "the note was cut at the switch";
            EXPECT_LT (play (100, c.toEnd), 0.0001) << "the note hangs on";
        }
        else
        {
            EXPECT_LT (afterSwitch, 0.0001) << "an ended note sounded again";
        }

        play (100, { juce::MidiMessage::allControllersOff (1) });
    }

    // A note struck after a switch plays on the new SoundFont, beside one still fading.
    play (4, { noteOn });
    ASSERT_TRUE (player.loadSoundFont (fonts[loads++ % 2]));
    const auto twoNotes = play (16, { juce::MidiMessage::noteOn (1, 67, (juce::uint8) 100) });
    EXPECT_GT (twoNotes, 0.001);
    play (1, { noteOff });
    EXPECT_GT (play (16, {}), 0.001) << "the note struck after the switch was lost";
    EXPECT_LT (play (100, { juce::MidiMessage::noteOff (1, 67) }), 0.0001) << "the note hangs on";

    enginePlugin.deinitialise();
}

// Changes from the message thread never cost the render a block: with a parameter set every
// millisecond while a stream of notes plays, every note sounds in the block it starts in.
TEST_F (SoundFontPlayer, EveryNoteSoundsWhileParametersChangeAThousandTimesASecond)
{
    constexpr int notes = 48;
    constexpr int blocksPerNote = 16;
    constexpr int blocksHeld = 3;
    auto& player = addPlayer();
    auto& enginePlugin = enginePluginOf (player);
    ASSERT_NO_FATAL_FAILURE (prepareOrgan (player));

    std::atomic<bool> playing { true };
    std::vector<double> onsetPeaks, gapPeaks;

    std::thread render ([&]
    {
        int block = 0;

        for (int note = 0; note < notes; ++note)
        {
            double onset = 0.0, gap = 0.0;

            for (int i = 0; i < blocksPerNote; ++i, ++block)
            {
                std::vector<juce::MidiMessage> events;

                if (i == 0)
                    events.push_back (juce::MidiMessage::noteOn (1, 60 + note % 12, (juce::uint8) 100));
                else if (i == blocksHeld)
                    events.push_back (juce::MidiMessage::noteOff (1, 60 + note % 12));

                const auto peak = renderBlock (enginePlugin, events, block * blockSize / sampleRate);

                if (i < blocksHeld)
                    onset = std::max (onset, peak);
                else if (i == blocksPerNote - 1)
                    gap = peak;

                // About the pace of a device, so the changes fall between and inside blocks.
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }

            onsetPeaks.push_back (onset);
            gapPeaks.push_back (gap);
        }

        playing = false;
    });

    int changes = 0;

    while (playing.load())
    {
        const auto even = changes % 2 == 0;

        switch (changes % 4)
        {
            case 0:  player.setParameter ("volume", even ? 0.9f : 1.0f); break;
            case 1:  player.setParameter ("reverbLevel", 0.3f); break;
            case 2:  player.setParameter ("program", (float) churchOrgan); break;
            default: player.setParameter ("chorus", 0.0f); break;
        }

        ++changes;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    render.join();
    enginePlugin.deinitialise();
    EXPECT_GT (changes, 100);

    // A note is heard when the level jumps as it starts: the note before is fading by then.
    for (int note = 0; note < notes; ++note)
    {
        SCOPED_TRACE (note);
        const auto before = note > 0 ? gapPeaks[(size_t) note - 1] : 0.0;
        EXPECT_GT (onsetPeaks[(size_t) note], 0.01) << "the note was not heard";
        EXPECT_GT (onsetPeaks[(size_t) note], 2.0 * before) << "the note was not heard";
    }
}

// Players of one file share its samples (FluidSynth keeps one copy of a file's samples for
// every synthesizer that reads it under the same name): a second player of a SoundFont whose
// samples take 48 MB grows the process by far less than that, while a player of a copy (another
// file with the same bytes) reads its own.
TEST_F (SoundFontPlayer, PlayersOfOneFileShareItsSamples)
{
   #if defined (__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's allocator keeps freed memory resident, which hides what a load costs";
   #endif

    constexpr int sampleFrames = 24 * 1024 * 1024;
    constexpr double sampleMegabytes = sampleFrames * 2.0 / (1024 * 1024);
    const auto font = files / "large.sf2";
    const auto copy = files / "large-copy.sf2";
    ASSERT_TRUE (orvanth::test::writeSoundFont (font, sampleFrames));
    std::filesystem::copy_file (font, copy);

    const auto residentMegabytes = []
    {
        std::ifstream statm ("/proc/self/statm");
        long pages = 0, resident = 0;
        statm >> pages >> resident;
        return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
    };

    const auto growthOfLoading = [&] (FluidSynthPlugin& player, const std::filesystem::path& path)
    {
        const auto before = residentMegabytes();
        EXPECT_TRUE (player.loadSoundFont (path.string()));
        return residentMegabytes() - before;
    };

    auto& first = addPlayer ("first");
    auto& second = addPlayer ("second");
    auto& third = addPlayer ("third");

    const auto firstGrowth = growthOfLoading (first, font);
    const auto sharedGrowth = growthOfLoading (second, font);
    const auto copyGrowth = growthOfLoading (third, copy);

    // Wide margins: what a player lets go as it switches (its synthesizer of before) is given back
    // meanwhile, and other threads of the process allocate too.
    EXPECT_GT (firstGrowth, sampleMegabytes * 0.7) << "the measure does not see the samples";
    EXPECT_LT (sharedGrowth, sampleMegabytes * 0.3) << "the second player read its own samples";
    EXPECT_GT (copyGrowth, sampleMegabytes * 0.7) << "a different file shared samples";
    EXPECT_TRUE (soundsANote (enginePluginOf (second)));
}

// Players of one file share its spare parse too: the first player's load reads the file twice
// (its own parse and the spare), each further player's once (its own: it takes the spare and reads
// the next). No render reads it again, however many follow one another: each render's synthesizer
// takes over the parse of the one it replaces. The parses are asked for through the file again,
// which finds the players' own while any holds them (no read) and reads afresh once the last has
// let go.
TEST_F (SoundFontPlayer, PlayersOfOneFileShareOneSpareParseAndRendersReadNone)
{
    constexpr int renders = 3;
    const auto copy = files / "Copy.sf2";
    std::filesystem::copy_file (installedSoundFont, copy);

    const auto parsesOfCopy = [&]
    {
        return ParsedSoundFonts::read (std::make_shared<const engine::RegularFile> (
            engine::RegularFile::open (juce::File (copy.string()), engine::RegularFile::maxSoundFontBytes)));
    };

    auto& first = addPlayer ("first");
    auto& second = addPlayer ("second");
    auto& third = addPlayer ("third");

    for (auto* player : { &first, &second, &third })
        ASSERT_TRUE (player->loadSoundFont (copy.string()));

    for (int render = 1; render <= renders; ++render)
    {
        for (auto* player : { &first, &second, &third })
            EXPECT_TRUE (soundsANote (enginePluginOf (*player))) << "render " << render;

        const auto shared = parsesOfCopy();
        ASSERT_NE (shared, nullptr);
        EXPECT_EQ (shared->getNumParsesRead(), 2 + 1 + 1) << "after render " << render;
    }

    manager.reset();
    const auto afresh = parsesOfCopy();
    ASSERT_NE (afresh, nullptr);
    EXPECT_EQ (afresh->getNumParsesRead(), 1);
}

// A render that starts while another graph still renders the player cannot take over that one's
// parse: it takes the file's spare. When another player of the file took the spare already, the
// file is still not read (it may have changed since the load): the player plays on with the
// synthesizer it has, and keeps its SoundFont.
TEST_F (SoundFontPlayer, ARenderWithNoParseToSpareReadsNothingAndPlaysOn)
{
    const auto copy = files / "Copy.sf2";
    std::filesystem::copy_file (installedSoundFont, copy);
    auto& first = addPlayer ("first");
    auto& second = addPlayer ("second");

    for (auto* player : { &first, &second })
    {
        ASSERT_TRUE (player->loadSoundFont (copy.string()));
        enginePluginOf (*player).initialise ({ {}, sampleRate, blockSize });
        renderBlock (enginePluginOf (*player), false, 0.0);
    }

    // A second graph of each, the first still holding it.
    LogCapture log;

    for (auto* player : { &first, &second })
        enginePluginOf (*player).initialise ({ {}, sampleRate, blockSize });

    EXPECT_TRUE (log.containsStartingWith ("FluidSynthPlugin: No idle copy of soundfont " + copy.string()));
    const auto shared = ParsedSoundFonts::read (std::make_shared<const engine::RegularFile> (
        engine::RegularFile::open (juce::File (copy.string()), engine::RegularFile::maxSoundFontBytes)));
    ASSERT_NE (shared, nullptr);
    EXPECT_EQ (shared->getNumParsesRead(), 2 + 1);

    double loudest = renderBlock (enginePluginOf (second), true, 0.0);

    for (int block = 1; block < 8; ++block)
        loudest = std::max (loudest, renderBlock (enginePluginOf (second), false, block * blockSize / sampleRate));

    EXPECT_GT (loudest, 0.001);
    EXPECT_TRUE ((bool) second.getState()["soundfontLoaded"]);
}

// The player reads a SoundFont through the file it opened and checked, never by a name such as
// /proc/self/fd/N: with /proc hidden (as in a container without it) loading works the same.
// This test runs its own binary again in a mount namespace with a tmpfs over /proc.
TEST_F (SoundFontPlayer, LoadsWithProcHidden)
{
    static constexpr const char* insideMarker = "ORVANTH_TEST_PROC_HIDDEN";

    if (std::getenv (insideMarker) != nullptr)
    {
        ASSERT_FALSE (std::filesystem::exists ("/proc/self/fd")) << "/proc is not hidden";
        const auto copy = files / "Copy.sf2";
        std::filesystem::copy_file (installedSoundFont, copy);

        auto& player = addPlayer();
        auto& other = addPlayer ("other");
        ASSERT_TRUE (player.loadSoundFont (copy.string()));
        ASSERT_TRUE (other.loadSoundFont (copy.string()));
        EXPECT_EQ (soundFontPaths (player.getState()), juce::StringArray (juce::String (copy.string())));
        EXPECT_GT ((int) player.getState()["presetCount"], 128);
        EXPECT_TRUE (soundsANote (enginePluginOf (player)));
        EXPECT_TRUE (soundsANote (enginePluginOf (other)));
        return;
    }

   #if defined (__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' runtime reads /proc itself (at exit, for its leak check)";
   #endif

    if (std::system ("unshare --mount -- true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no mount namespace can be made here";

    const auto self = std::filesystem::read_symlink ("/proc/self/exe").string();
    const auto* testInfo = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto filter = std::string (testInfo->test_suite_name()) + "." + testInfo->name();
    const auto command = std::string (insideMarker) + "=1 unshare --mount --propagation private -- sh -c "
                         "'mount -t tmpfs orvanth-no-proc /proc && exec \"$0\" --gtest_filter=\"$1\"' '"
                         + self + "' '" + filter + "' > '" + (files / "inside.log").string() + "' 2>&1";
    const auto status = std::system (command.c_str());

    std::ifstream logFile (files / "inside.log");
    const std::string output ((std::istreambuf_iterator<char> (logFile)), std::istreambuf_iterator<char>());
    EXPECT_EQ (status, 0) << output;
    EXPECT_NE (output.find ("[  PASSED  ] 1 test"), std::string::npos) << output;
}
