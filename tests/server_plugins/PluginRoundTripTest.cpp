// Effect plugins survive a save and a load, against the real server over UDP: they come back on
// their track with their settings, the project-state burst reports them, remove, enable and list
// reach them, and the edit renders after the load exactly as it did before.

#include "tests/server_project/ProjectSuite.h"
#include "tests/support/AudioAnalysis.h"
#include "tests/support/TestWav.h"

#include <algorithm>
#include <cmath>

namespace orvanth::test
{
namespace
{
const std::string req = "req";
constexpr double rate = 44100.0;
constexpr double toneSeconds = 0.5;
constexpr double tailSeconds = 0.5;

// One sample step of the 16-bit files the export writes.
constexpr float sixteenBitStep = 1.0f / 32768.0f;

struct Setting
{
    std::string name;
    float value;
};

struct EffectCase
{
    std::string type;          // the plugin type name the front end uses
    std::string engineType;    // the engine plugin's own type, as the list reports it
    std::vector<Setting> settings;
};

// Settings chosen to be clearly heard on a 440 Hz tone followed by silence.
const std::vector<EffectCase> effectCases {
    { "Reverb", "reverb", { { "roomSize", 0.9f }, { "wetLevel", 0.7f }, { "dryLevel", 0.5f } } },
    { "Delay", "delay", { { "delayTime", 0.1f }, { "feedback", -3.0f }, { "mix", 0.5f } } },
    { "Compressor", "compressor", { { "threshold", -30.0f }, { "ratio", 8.0f }, { "attack", 1.0f }, { "outputDb", 6.0f } } },
    { "Chorus", "chorus", { { "rate", 2.0f }, { "depth", 5.0f }, { "mix", 0.8f } } },
    { "Phaser", "phaser", { { "rate", 2.0f }, { "depth", 1.0f }, { "feedback", 0.7f } } },
    { "EQ", "4bandEq", { { "mid1_freq", 440.0f }, { "mid1_gain", 12.0f }, { "mid1_q", 1.0f } } },
};

float largestDifference (const TestAudio& a, const TestAudio& b)
{
    if (a.numChannels() != b.numChannels() || a.numFrames() != b.numFrames())
        return std::numeric_limits<float>::infinity();

    float largest = 0.0f;

    for (int channel = 0; channel < a.numChannels(); ++channel)
        for (int i = 0; i < a.numFrames(); ++i)
            largest = std::max (largest, std::abs (a.samples.getSample (channel, i) - b.samples.getSample (channel, i)));

    return largest;
}

class PluginRoundTrip : public ProjectSuite
{
protected:
    // The plugin types the server registered at start-up, from its log.
    static bool isRegistered (const std::string& type)
    {
        return server().server.readLog().find ("PluginFactory: Registered plugin type: " + type + "\n") != std::string::npos;
    }

    void expectSuccess (const std::string& address, const Args& arguments)
    {
        const auto result = exchange (address, arguments);
        ASSERT_TRUE (result.reply) << address << "\n" << result.log;
        ASSERT_EQ (result.reply->intAt (0), 1) << result.reply->toString() << "\n" << result.log;
    }

    // Track "t" with the tone from beat 0 for one second (120 bpm).
    void buildTrackWithTone()
    {
        const auto source = folder / "tone.wav";
        auto audio = makeSine (440.0, -6.0, toneSeconds, rate);
        append (audio, makeSilence (tailSeconds, rate));
        ASSERT_TRUE (writeWav (source, audio));

        expectSuccess ("/daw/track/add", { req, std::string ("t") });
        expectSuccess ("/daw/clip/add", { req, std::string ("t"), source.string(), 0.0f, 2.0f, std::string ("tone") });
    }

    std::optional<TestAudio> render (const std::string& name)
    {
        const auto path = pathOf (name);
        const auto result = exchange ("/daw/export", { req, path, std::string ("wav"), (int) rate, 0.0f, -1.0f });

        if (! result.reply || result.reply->intAt (0) != 1)
        {
            ADD_FAILURE() << "export of " << name << " failed\n" << result.log;
            return std::nullopt;
        }

        return readWav (path);
    }

    std::vector<OscMessage> pluginInfosOf (const std::string& trackId)
    {
        return exchange ("/daw/plugin/list", { trackId }).messagesOn ("/daw/plugin/info");
    }
};

TEST_F (PluginRoundTrip, EffectsComeBackWithTheirSettingsAndSoundTheSame)
{
    int covered = 0;

    for (const auto& c : effectCases)
    {
        SCOPED_TRACE (c.type);

        if (! isRegistered (c.type))
        {
            std::cout << "[ NOTE ] " << c.type << " is not registered in this build; its round trip is not checked\n";
            continue;
        }

        ++covered;
        exchange ("/daw/init");
        ASSERT_NO_FATAL_FAILURE (buildTrackWithTone());

        const auto dry = render (c.type + "-dry.wav");
        expectSuccess ("/daw/plugin/add", { req, std::string ("t"), c.type, std::string ("fx") });
        const auto defaults = render (c.type + "-defaults.wav");

        for (const auto& setting : c.settings)
            expectSuccess ("/daw/plugin/param/set", { req, std::string ("fx"), std::string (""), setting.name, setting.value });

        const auto before = render (c.type + "-before.wav");
        ASSERT_TRUE (dry && defaults && before);

        // The plugin is heard, and so are the settings.
        EXPECT_GT (largestDifference (*dry, *before), 0.01f);
        EXPECT_GT (largestDifference (*defaults, *before), 0.01f);

        const auto project = pathOf (c.type + ".orv");
        saveOrFail (project);
        exchange ("/daw/init");

        const auto loaded = load (project);
        ASSERT_TRUE (loaded.reply && loaded.reply->intAt (0) == 1) << loaded.log;

        // The burst reports the plugin under its id.
        const auto syncs = loaded.messagesOn ("/daw/plugin/sync");
        ASSERT_EQ (syncs.size(), 1u) << loaded.log;
        EXPECT_EQ (syncs[0].stringAt (0), "t");
        EXPECT_EQ (syncs[0].stringAt (1), "fx");
        EXPECT_EQ (syncs[0].intAt (4), 1);

        const auto infos = pluginInfosOf ("t");
        ASSERT_EQ (infos.size(), 3u);
        EXPECT_EQ (infos[2].stringAt (0), "fx");
        EXPECT_EQ (infos[2].stringAt (2), c.engineType);

        const auto after = render (c.type + "-after.wav");
        ASSERT_TRUE (after);
        EXPECT_LE (largestDifference (*before, *after), sixteenBitStep) << "the loaded edit sounds different";

        // Enable reaches the loaded plugin, and the render hears it.
        expectSuccess ("/daw/plugin/enable", { req, std::string ("fx"), 0 });
        const auto bypassed = render (c.type + "-bypassed.wav");
        ASSERT_TRUE (bypassed);
        EXPECT_LE (largestDifference (*dry, *bypassed), sixteenBitStep);

        // Remove reaches it too; the id is then free for a new plugin.
        expectSuccess ("/daw/plugin/remove", { req, std::string ("fx") });
        EXPECT_EQ (pluginInfosOf ("t").size(), 2u);
        expectSuccess ("/daw/plugin/add", { req, std::string ("t"), c.type, std::string ("fx") });
    }

    // Reverb, Delay and Compressor are built in by now.
    EXPECT_GE (covered, 3);
}

TEST_F (PluginRoundTrip, TheBurstReportsEveryAddedEffectByItsEngineType)
{
    addTrack ({ std::string ("t") });
    std::vector<const EffectCase*> added;

    for (const auto& c : effectCases)
    {
        if (! isRegistered (c.type))
            continue;

        const auto id = "fx-" + c.type;
        expectSuccess ("/daw/plugin/add", { req, std::string ("t"), c.type, id });
        added.push_back (&c);
    }

    ASSERT_FALSE (added.empty());

    const auto path = pathOf ("effects.orv");
    saveOrFail (path);
    exchange ("/daw/init");
    const auto result = load (path);
    ASSERT_TRUE (result.reply && result.reply->intAt (0) == 1) << result.log;

    // Every wrapper tags its engine plugin, so every effect is reported, none skipped.
    const auto syncs = result.messagesOn ("/daw/plugin/sync");
    ASSERT_EQ (syncs.size(), added.size()) << result.log;
    EXPECT_FALSE (result.logged ("Warning: Plugin has no frontend ID, skipping")) << result.log;

    for (size_t i = 0; i < added.size(); ++i)
    {
        SCOPED_TRACE (added[i]->type);
        EXPECT_EQ (syncs[i].stringAt (1), "fx-" + added[i]->type);
        EXPECT_EQ (syncs[i].stringAt (3), "unknown");
    }

    EXPECT_EQ (result.messagesOn ("/daw/plugin/state").size(), added.size());
}
} // namespace
} // namespace orvanth::test
