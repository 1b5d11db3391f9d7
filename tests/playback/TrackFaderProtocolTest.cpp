// The track's fader and pan against the real server over UDP, judged on exported audio: they set
// the level and place of everything the track plays — an instrument's notes, an effect's output
// and tail — on new tracks and on tracks of projects saved with the instrument after the fader.

#include "tests/server_project/ProjectSuite.h"
#include "tests/support/AudioAnalysis.h"
#include "tests/support/TestWav.h"

#include <cmath>
#include <filesystem>
#include <functional>

namespace orvanth::test
{
namespace
{
const std::string req = "req";
const std::filesystem::path installedSoundFont ("/usr/share/sounds/sf2/TimGM6mb.sf2");

constexpr int exportRate = 44100;
constexpr int leftChannel = 0, rightChannel = 1;

constexpr float quietFaderPosition = 0.3f;          // about -18 dB
constexpr double faderToleranceDb = 0.5;
constexpr double centrePanDb = -3.01;                // constant power: each side at half the power
constexpr double centreToleranceDb = 0.2;
constexpr double hardPanSeparationDb = 60.0;

class TrackFader : public ProjectSuite
{
protected:
    void expectSuccess (const std::string& address, const Args& arguments)
    {
        const auto result = exchange (address, arguments);
        ASSERT_TRUE (result.reply) << address << "\n" << result.log;
        ASSERT_EQ (result.reply->intAt (0), 1) << result.reply->toString() << "\n" << result.log;
    }

    void loadOrFail (const std::filesystem::path& file)
    {
        const auto result = load (file.string());
        ASSERT_TRUE (result.reply) << result.log;
        ASSERT_EQ (result.reply->intAt (0), 1) << result.reply->toString() << "\n" << result.log;
    }

    std::optional<TestAudio> render (const std::string& name)
    {
        const auto file = pathOf (name);
        const auto result = exchange ("/daw/export", { req, file, std::string ("wav"), exportRate, 0.0f, -1.0f });

        if (! result.reply || result.reply->intAt (0) != 1)
        {
            ADD_FAILURE() << "export of " << name << " failed\n" << result.log;
            return std::nullopt;
        }

        return readWav (file);
    }

    // Moves the fader of track "t" and returns the level in dB that the reply reports.
    std::optional<double> setFader (float position)
    {
        const auto result = exchange ("/daw/track/volume/set", { req, std::string ("t"), position });

        if (! result.reply || result.reply->intAt (0) != 1 || ! result.reply->floatAt (3))
        {
            ADD_FAILURE() << "fader not set\n" << result.log;
            return std::nullopt;
        }

        return *result.reply->floatAt (3);
    }

    void setPan (float pan)
    {
        expectSuccess ("/daw/track/pan/set", { req, std::string ("t"), pan });
    }

    // Track "t" with a MIDI clip "m" over beats 0 to 4 (two seconds at 120 bpm) holding a middle C
    // for three beats.
    void addTrackWithNote()
    {
        expectSuccess ("/daw/track/add", { req, std::string ("t") });
        expectSuccess ("/daw/midi/add", { req, std::string ("t"), std::string ("Notes"), 0, 4, std::string ("m") });
        expectSuccess ("/daw/midi/note/add", { req, std::string ("m"), std::string ("n"), 60, 0.8f, 0.0f, 3.0f });
    }

    // The level of the same span in two renders, in dB.
    static double levelChange (const TestAudio& before, const TestAudio& after, TimeRange span, int channel = allChannels)
    {
        return rmsDb (after, span, channel) - rmsDb (before, span, channel);
    }

    static void expectOnTheLeftOnly (const TestAudio& audio)
    {
        const auto left = peakDb (audio, {}, leftChannel);
        EXPECT_GT (left, -60.0) << "nothing heard on the left";
        EXPECT_LE (peakDb (audio, {}, rightChannel), left - hardPanSeparationDb) << "the right channel is not silent";
    }

    // The track's plugins as "/daw/plugin/list" reports them: id, engine type and index.
    std::vector<std::tuple<std::string, std::string, int>> listedPlugins (const std::string& trackId)
    {
        std::vector<std::tuple<std::string, std::string, int>> listed;

        for (const auto& info : exchange ("/daw/plugin/list", { trackId }).messagesOn ("/daw/plugin/info"))
            listed.emplace_back (info.stringAt (0).value_or ("?"), info.stringAt (2).value_or ("?"), info.intAt (3).value_or (-1));

        return listed;
    }

    static juce::XmlElement* pluginWithId (juce::XmlElement& track, const juce::String& frontendId)
    {
        for (auto* plugin : track.getChildWithTagNameIterator ("PLUGIN"))
            if (plugin->getStringAttribute ("frontendId") == frontendId)
                return plugin;

        return nullptr;
    }
};

//==============================================================================
struct InstrumentCase
{
    std::string type;                                       // the type name the front end adds
    std::function<void()> setUp = {};                       // requests after the plugin is added
    bool soundFromProjectFile = false;                      // no request gives it a sample: the project file does
};

// The multi-sampler takes its samples by zone, which no request makes; its engine sampler is
// given one sound in the project file instead.
void giveOneSound (juce::XmlElement& plugin, const std::filesystem::path& sample)
{
    auto* sound = plugin.createNewChildElement ("SOUND");
    sound->setAttribute ("source", juce::String (sample.string()));
    sound->setAttribute ("name", "tone");
    sound->setAttribute ("startTime", 0.0);
    sound->setAttribute ("length", 0.0);
    sound->setAttribute ("gainDb", 0.0);
    sound->setAttribute ("keyNote", 60);
    sound->setAttribute ("minNote", 0);
    sound->setAttribute ("maxNote", 127);
    sound->setAttribute ("pan", 0.0);
    sound->setAttribute ("minVelocity", 0);
    sound->setAttribute ("maxVelocity", 127);
}

// The instrument's own sound on each side is heard with the fader at 0 dB and the pan hard to
// that side, where the pan law passes that side as it is.
TEST_F (TrackFader, FaderAndPanSetTheLevelAndPlaceOfEveryInstrument)
{
    const std::vector<InstrumentCase> cases {
        { "FourOsc" },
        { "Sampler" },
        { "MultiSampler", {}, true },
        { "FluidSynth", [this]
          {
              ASSERT_TRUE (std::filesystem::exists (installedSoundFont)) << "timgm6mb-soundfont is not installed";
              expectSuccess ("/daw/plugin/soundfont/load", { req, std::string ("inst"), installedSoundFont.string() });
          } },
    };

    const TimeRange held { 0.1, 1.4 };
    const auto sample = folder / "c4.wav";
    ASSERT_TRUE (writeSineWav (sample, 261.63, -6.0, 2.0, exportRate, 1));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        exchange ("/daw/init");
        ASSERT_NO_FATAL_FAILURE (addTrackWithNote());
        ASSERT_NO_FATAL_FAILURE (expectSuccess ("/daw/plugin/add", { req, std::string ("t"), c.type, std::string ("inst") }));

        if (c.setUp)
        {
            ASSERT_NO_FATAL_FAILURE (c.setUp());
        }

        if (c.soundFromProjectFile)
        {
            auto project = saveAndOpen (c.type + ".orv");
            ASSERT_TRUE (project.valid());
            auto* track = project.track ("t");
            ASSERT_NE (track, nullptr);
            auto* plugin = pluginWithId (*track, "inst");
            ASSERT_NE (plugin, nullptr);
            giveOneSound (*plugin, sample);
            ASSERT_TRUE (project.saveAs (folder / (c.type + "-sounding.orv")));
            ASSERT_NO_FATAL_FAILURE (loadOrFail (folder / (c.type + "-sounding.orv")));
        }

        // Fader at 0 dB and pan centred, as a new track starts.
        const auto centred = render (c.type + "-centred.wav");
        ASSERT_NO_FATAL_FAILURE (setPan (-1.0f));
        const auto hardLeft = render (c.type + "-left.wav");
        ASSERT_NO_FATAL_FAILURE (setPan (1.0f));
        const auto hardRight = render (c.type + "-right.wav");
        ASSERT_NO_FATAL_FAILURE (setPan (0.0f));
        const auto quietDb = setFader (quietFaderPosition);
        const auto quiet = render (c.type + "-quiet.wav");

        ASSERT_TRUE (centred && hardLeft && hardRight && quietDb && quiet);
        ASSERT_GT (rmsDb (*centred, held), -60.0) << "the instrument is not heard";
        ASSERT_LT (peakDb (*centred), -1.0) << "clipped: the levels would not compare";

        EXPECT_NEAR (*quietDb, -18.08, 0.01);
        EXPECT_NEAR (levelChange (*centred, *quiet, held), *quietDb, faderToleranceDb);
        expectOnTheLeftOnly (*hardLeft);
        EXPECT_NEAR (levelChange (*hardLeft, *centred, held, leftChannel), centrePanDb, centreToleranceDb);
        EXPECT_NEAR (levelChange (*hardRight, *centred, held, rightChannel), centrePanDb, centreToleranceDb);
    }
}

//==============================================================================
struct EffectCase
{
    std::string type;
    std::vector<std::pair<std::string, float>> settings;
    std::vector<TimeRange> spans;       // where the level is compared: the tone, and the tail if any
};

// A tone of half a second, then silence, through an effect: the fader moves the whole output by
// its own dB, and a hard pan leaves the other side silent, the effect's tail included. Effects
// work on the track's own level, so a compressor squeezes a quiet track as hard as a loud one.
TEST_F (TrackFader, FaderAndPanActOnWhatTheEffectsMake)
{
    const std::vector<EffectCase> cases {
        { "Reverb", { { "roomSize", 0.9f }, { "wetLevel", 0.5f }, { "dryLevel", 0.5f } }, { { 0.1, 0.45 }, { 0.6, 1.2 } } },
        { "Compressor", { { "threshold", -30.0f }, { "ratio", 8.0f }, { "attack", 1.0f } }, { { 0.1, 0.45 } } },
    };

    const auto source = folder / "tone.wav";
    auto tone = makeSine (440.0, -20.0, 0.5, exportRate);
    append (tone, makeSilence (1.0, exportRate));
    ASSERT_TRUE (writeWav (source, tone));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        exchange ("/daw/init");
        ASSERT_NO_FATAL_FAILURE (expectSuccess ("/daw/track/add", { req, std::string ("t") }));
        ASSERT_NO_FATAL_FAILURE (expectSuccess ("/daw/clip/add", { req, std::string ("t"), source.string(), 0.0f, 3.0f,
                                                                   std::string ("tone") }));
        ASSERT_NO_FATAL_FAILURE (expectSuccess ("/daw/plugin/add", { req, std::string ("t"), c.type, std::string ("fx") }));

        for (const auto& [name, value] : c.settings)
            ASSERT_NO_FATAL_FAILURE (expectSuccess ("/daw/plugin/param/set", { req, std::string ("fx"), std::string (""), name, value }));

        const auto loud = render (c.type + "-loud.wav");
        const auto quietDb = setFader (quietFaderPosition);
        const auto quiet = render (c.type + "-quiet.wav");
        ASSERT_NO_FATAL_FAILURE (setPan (-1.0f));
        const auto left = render (c.type + "-left.wav");
        ASSERT_TRUE (loud && quietDb && quiet && left);
        ASSERT_LT (peakDb (*loud), -1.0) << "clipped: the levels would not compare";

        for (const auto& span : c.spans)
        {
            SCOPED_TRACE (testing::Message() << "from " << span.start << " s to " << span.end << " s");
            ASSERT_GT (rmsDb (*loud, span), -60.0) << "nothing to compare";
            EXPECT_NEAR (levelChange (*loud, *quiet, span), *quietDb, faderToleranceDb);
        }

        expectOnTheLeftOnly (*left);
    }
}

//==============================================================================
// Projects have always been written with the track's volume-and-pan and level meter in front of
// the plugins a client added. Such a file plays with a working fader, and a save and a load keep
// the order in which the plugins are listed.
TEST_F (TrackFader, AProjectWithTheSynthAfterTheFaderPlaysThroughTheFader)
{
    auto project = saveAndOpen ("empty.orv");
    ASSERT_TRUE (project.valid());
    auto& track = project.addTrack ("t", "Track 1");
    ProjectXml::addPlugin (track, "", "volume");
    ProjectXml::addPlugin (track, "", "level");
    ProjectXml::addPlugin (track, "synth", "4osc");
    auto& clip = ProjectXml::addMidiClip (track, "m", "Notes", 0.0, 2.0);
    ProjectXml::addNote (clip, "n", 60, 0.0, 3.0, 100);
    ASSERT_TRUE (project.saveAs (folder / "synth-after-fader.orv"));

    ASSERT_NO_FATAL_FAILURE (loadOrFail (folder / "synth-after-fader.orv"));

    const TimeRange held { 0.1, 1.4 };
    const auto loud = render ("old-loud.wav");
    const auto quietDb = setFader (quietFaderPosition);
    const auto quiet = render ("old-quiet.wav");
    ASSERT_NO_FATAL_FAILURE (setPan (-1.0f));
    const auto left = render ("old-left.wav");
    ASSERT_TRUE (loud && quietDb && quiet && left);
    ASSERT_GT (rmsDb (*loud, held), -40.0) << "the synth is not heard";

    EXPECT_NEAR (levelChange (*loud, *quiet, held), *quietDb, faderToleranceDb);
    expectOnTheLeftOnly (*left);

    // A second track made by requests, with an instrument and an effect, goes through the same
    // round trip.
    ASSERT_NO_FATAL_FAILURE (expectSuccess ("/daw/track/add", { req, std::string ("t2") }));
    ASSERT_NO_FATAL_FAILURE (expectSuccess ("/daw/plugin/add", { req, std::string ("t2"), std::string ("FourOsc"), std::string ("synth2") }));
    ASSERT_NO_FATAL_FAILURE (expectSuccess ("/daw/plugin/add", { req, std::string ("t2"), std::string ("Reverb"), std::string ("fx2") }));

    using Listed = std::vector<std::tuple<std::string, std::string, int>>;
    const Listed loadedOrder { { "", "volume", 0 }, { "", "level", 1 }, { "synth", "4osc", 2 } };
    const Listed addedOrder { { "", "volume", 0 }, { "", "level", 1 }, { "synth2", "4osc", 2 }, { "fx2", "reverb", 3 } };
    EXPECT_EQ (listedPlugins ("t"), loadedOrder);
    EXPECT_EQ (listedPlugins ("t2"), addedOrder);

    saveOrFail (pathOf ("round-trip.orv"));
    exchange ("/daw/init");
    ASSERT_NO_FATAL_FAILURE (loadOrFail (folder / "round-trip.orv"));

    EXPECT_EQ (listedPlugins ("t"), loadedOrder);
    EXPECT_EQ (listedPlugins ("t2"), addedOrder);

    // The fader and pan came back with the file, and still act on the synth.
    const auto reloaded = render ("old-reloaded.wav");
    ASSERT_TRUE (reloaded);
    expectOnTheLeftOnly (*reloaded);
    EXPECT_NEAR (rmsDb (*reloaded, held, leftChannel), rmsDb (*left, held, leftChannel), 0.1);
}
} // namespace
} // namespace orvanth::test
