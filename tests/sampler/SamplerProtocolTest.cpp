// The sampler against the real server over UDP: samples loaded by "/daw/plugin/param/set" with
// the name "sample", its settings, a save and a load, and bad files, all judged on the WAV that
// "/daw/export" renders.

#include "tests/sampler/SamplerTestSupport.h"
#include "tests/server_project/ProjectSuite.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

namespace orvanth::test
{
namespace
{
const std::string req = "req";
// The request tag sent first in every request; replies carry it back beside their status, as the
// checks for { 1, req } and { 0, req } show.
constexpr double rate = 48000.0;
constexpr double toneHz = 440.0;
// At 120 bpm a beat lasts half a second, so a note placed at 1.5 s sits at beat 3.
constexpr double secondsPerBeat = 0.5;       // a new edit plays at 120 bpm

// One sample step of the 16-bit files the export writes.
constexpr float sixteenBitStep = 1.0f / 32768.0f;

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

// Each helper sends one request through ProjectSuite's exchange with req first. They all name the
// fixed ids track "t", sampler "s" and clip "m", so buildSampler (or the same requests) must come
// before addNote, loadSample, set and render.
class SamplerRequests : public ProjectSuite
{
protected:
    // The ASSERT macros here return only from this helper, so tests wrap calls whose failure must
    // stop them in ASSERT_NO_FATAL_FAILURE, as done around buildSampler.
    void expectSuccess (const std::string& address, const Args& arguments)
    {
        const auto result = exchange (address, arguments);
        ASSERT_TRUE (result.reply) << address << "\n" << result.log;
        // A first reply argument of 1 means success. Refusals in these tests reply 0, or carry an
        // error code at index 1.
        ASSERT_EQ (result.reply->intAt (0), 1) << result.reply->toString() << "\n" << result.log;
    }

    // A mono sine as the sample: its pitch and level are easy to find in the render.
    std::string writeTone (const std::string& name, double hz = toneHz)
    {
        const auto path = folder / name;
        // The -6 dB level is the one the render checks start from, before the track's pan takes
        // its 3 dB off.
        EXPECT_TRUE (writeSineWav (path, hz, -6.0, 2.0, rate, 1));
        return path.string();
    }

    // Track "t" with sampler "s" and a MIDI clip "m" over 16 beats.
    void buildSampler()
    {
        // The plugin and the clip both name track "t", so the track must be added first.
        expectSuccess ("/daw/track/add", { req, std::string ("t") });
        expectSuccess ("/daw/plugin/add", { req, std::string ("t"), std::string ("Sampler"), std::string ("s") });
        expectSuccess ("/daw/midi/add", { req, std::string ("t"), std::string ("Keys"), 0, 16, std::string ("m") });
    }

    // Converts seconds to beats at secondsPerBeat: a note at 1.0 s lasting 0.5 s is sent as start
    // 2 and length 1. Ids come from noteCount as n0, n1, ..., so no two notes in one test share an
    // id.
    void addNote (int note, double startSeconds, double lengthSeconds, float velocity = 1.0f)
    {
        expectSuccess ("/daw/midi/note/add", { req, std::string ("m"), "n" + std::to_string (noteCount++), note, velocity,
                                               (float) (startSeconds / secondsPerBeat), (float) (lengthSeconds / secondsPerBeat) });
    }

    // Returns the whole exchange instead of asserting, so tests can inspect a refusal's reply, log
    // and messages as well as a success.
    Exchange loadSample (const std::string& path, const std::string& category = "sound")
    {
        return exchange ("/daw/plugin/param/set", { req, std::string ("s"), category, std::string ("sample"), path });
    }

    // Sends an empty category and fails the test unless the reply's first argument is 1.
    void set (const std::string& name, float value)
    {
        expectSuccess ("/daw/plugin/param/set", { req, std::string ("s"), std::string (""), name, value });
    }

    std::optional<TestAudio> render (const std::string& name, double seconds)
    {
        const auto path = pathOf (name);
        // Exports from 0 to `seconds` at 48 kHz, so the file read back holds seconds × 48000
        // frames.
        const auto result = exchange ("/daw/export", { req, path, std::string ("wav"), (int) rate, 0.0f, (float) seconds });

        // On a missing or failed reply it records a nonfatal failure and returns nullopt, which
        // callers then ASSERT on.
        if (! result.reply || result.reply->intAt (0) != 1)
        {
            ADD_FAILURE() << "export of " << name << " failed\n" << result.log;
            return std::nullopt;
        }

        return readWav (path);
    }

    // Belongs to the fixture instance, so every test starts its note ids at n0.
    int noteCount = 0;
};

//==============================================================================
TEST_F (SamplerRequests, ASampleLoadedByNamePlaysAtItsPitchOverTheKeyRangeOnly)
{
    ASSERT_NO_FATAL_FAILURE (buildSampler());
    const auto tone = writeTone ("tone.wav");

    // The category plays no part: the name "sample" alone decides.
    const auto loaded = loadSample (tone, "whatever");
    ASSERT_TRUE (loaded.reply) << loaded.log;
    EXPECT_EQ (loaded.reply->arguments, (Args { 1, req }));
    // Each expected line ends in "\n", so a longer log line with the same start does not count as
    // a match.
    EXPECT_TRUE (loaded.logged ("SamplerPlugin: Loaded sample: tone.wav\n")) << loaded.log;
    EXPECT_TRUE (loaded.logged ("PluginManager: Loaded sample '" + tone + "' into sampler: s\n")) << loaded.log;
    EXPECT_TRUE (loaded.logged ("Loaded sample: " + tone + "\n")) << loaded.log;
    EXPECT_TRUE (loaded.finished ("/daw/plugin/param/set")) << loaded.log;

    // The state goes out before the reply and names the sample.
    const auto messages = loaded.withoutTimerNotices();
    // Timer notices are dropped first; of the rest, the state message must come first and the
    // reply second, with nothing else between.
    ASSERT_EQ (messages.size(), 2u) << loaded.log;
    EXPECT_EQ (messages[0].address, "/daw/plugin/state");
    EXPECT_EQ (messages[0].stringAt (0), "s");
    // value_or ("") turns a missing string into a failed find instead of a bad access.
    EXPECT_NE (messages[0].stringAt (1).value_or ("").find ("currentSamplePath=\"" + tone + "\""), std::string::npos)
        << messages[0].toString();

    const struct
    {
        int note;
        double start;
        // Key 60 plays the file at its own pitch, and each octave doubles or halves it: 72 gives
        // 880 Hz, 36 gives 110 Hz and 84 gives 1760 Hz. Keys 35 and 85 lie one key outside the
        // range, and 0 and 127 lie at its extremes.
        std::optional<double> expectedHz;   // none: the note lies outside 36..84 and is not heard
    } notes[] = {
        { 60, 0.0, toneHz },
        { 72, 1.0, 2.0 * toneHz },
        { 36, 2.0, toneHz / 4.0 },
        { 84, 3.0, toneHz * 4.0 },
        { 35, 4.0, std::nullopt },
        { 85, 5.0, std::nullopt },
        { 127, 6.0, std::nullopt },
        { 0, 7.0, std::nullopt },
    };

    // The notes start a whole second apart and last half a second, so each one is judged in a
    // window that no other note reaches.
    for (const auto& note : notes)
        addNote (note.note, note.start, 0.5);

    const auto audio = render ("keys.wav", 8.0);
    ASSERT_TRUE (audio);

    for (const auto& note : notes)
    {
        SCOPED_TRACE (testing::Message() << "note " << note.note);
        // Leaves 50 ms off each end of the 0.5 s note, away from the attack and from where the
        // note stops.
        const TimeRange held { note.start + 0.05, note.start + 0.45 };

        if (note.expectedHz)
        {
            const auto hz = zeroCrossingFrequency (*audio, held);
            ASSERT_TRUE (hz.has_value());
            EXPECT_NEAR (centsBetween (*hz, *note.expectedHz), 0.0, 1.0);
            // The -6 dB of the file plus trackCentreDb gives about -9.01 dB on the left channel,
            // within 0.3 dB.
            EXPECT_NEAR (peakDb (*audio, held, 0), -6.0 + trackCentreDb, 0.3);
        }
        else
        {
            // Silence is checked across the whole second given to the note, up to where the next
            // note starts.
            EXPECT_LT (peakDb (*audio, { note.start, note.start + 1.0 }), -90.0);
        }
    }
}

TEST_F (SamplerRequests, GainPanAndTheEnvelopeShapeTheOutputAsSet)
{
    ASSERT_NO_FATAL_FAILURE (buildSampler());
    ASSERT_EQ (loadSample (writeTone ("tone.wav")).reply->intAt (0), 1);
    // A single 1 s note at key 60, so after 1.0 s only a release tail can still sound.
    addNote (60, 0.0, 1.0);

    // Levels in dB at moments of the render, for each setting against the plain sound.
    struct Check
    {
        double from, to;
        int channel;
        // Below -90 this value is checked as an upper bound for silence, not as a level.
        double expectedDb;   // the sampler's own peak in the range; below -90 means silence
    };

    // Each expected value follows from the settings. Gain -12 gives -6 - 12 = -18. "level" is held
    // at -60 dB, giving -66. Half right keeps the right side and halves the left: -6 + 20·log10
    // 0.5 ≈ -12.02. An attack of 0.8 s reaches 0.2/0.8 = 0.25 by 0.2 s, about -18.04. Sustain 0.5
    // after a 0.1 s decay gives about -12.02. Half a second into a 1 s release the level is 0.5,
    // about -12.02.
    const struct
    {
        const char* what;
        std::vector<std::pair<std::string, float>> settings;
        std::vector<Check> checks;
    } cases[] = {
        { "plain", {},
          { { 0.1, 0.9, 0, -6.0 }, { 0.1, 0.9, 1, -6.0 }, { 1.2, 1.5, allChannels, -200.0 } } },
        { "gain -12 dB", { { "gain", -12.0f } },
          { { 0.1, 0.9, 0, -18.0 }, { 0.1, 0.9, 1, -18.0 } } },
        { "gain below its floor is held at -60 dB", { { "level", -100.0f } },
          { { 0.1, 0.9, 0, -66.0 } } },
        { "pan hard left", { { "pan", -1.0f } },
          { { 0.1, 0.9, 0, -6.0 }, { 0.1, 0.9, 1, -200.0 } } },
        { "pan half right", { { "pan", 0.5f } },
          { { 0.1, 0.9, 0, -12.02 }, { 0.1, 0.9, 1, -6.0 } } },
        { "slow attack", { { "attack", 0.8f } },
          { { 0.0, 0.2, 0, -6.0 + 20.0 * std::log10 (0.2 / 0.8) }, { 0.75, 0.95, 0, -6.0 } } },
        { "decay to half", { { "attack", 0.0f }, { "decay", 0.1f }, { "sustain", 0.5f } },
          { { 0.3, 0.9, 0, -12.02 } } },
        { "long release rings past the note's end", { { "release", 1.0f } },
          { { 1.495, 1.505, 0, -6.0 + 20.0 * std::log10 (0.5) } } },
        { "percussion preset: gone once its decay is over", { { "attack", 0.0f }, { "decay", 0.05f }, { "sustain", 0.0f } },
          { { 0.0, 0.01, 0, -6.0 }, { 0.1, 1.5, allChannels, -200.0 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // Every case first resets all six settings to a plain sound (no attack or release, full
        // sustain, centre, 0 dB), so no setting from an earlier case carries over. Decay 0.1 makes
        // no difference while sustain is 1.
        for (const auto& [name, value] : { std::pair<std::string, float> { "gain", 0.0f }, { "pan", 0.0f }, { "attack", 0.0f },
                                           { "decay", 0.1f }, { "sustain", 1.0f }, { "release", 0.0f } })
            set (name, value);

        for (const auto& [name, value] : c.settings)
            set (name, value);

        // Every case renders to the same file name, so each export overwrites the previous one.
        const auto audio = render ("shape.wav", 2.0);
        ASSERT_TRUE (audio);

        for (const auto& check : c.checks)
        {
            SCOPED_TRACE (testing::Message() << check.from << " to " << check.to << " s, channel " << check.channel);
            const auto level = peakDb (*audio, { check.from, check.to }, check.channel);

            if (check.expectedDb < -90.0)
                EXPECT_LT (level, -90.0);
            else
                EXPECT_NEAR (level, check.expectedDb + trackCentreDb, 0.5);
        }
    }
}

TEST_F (SamplerRequests, ASamplerInASavedProjectPlaysTheSameSampleAfterLoad)
{
    ASSERT_NO_FATAL_FAILURE (buildSampler());
    // 330 Hz keeps this tone apart from the 440 Hz tones and the built-in pluck, so the pitch
    // check after loading can only match this file.
    const auto tone = writeTone ("tone.wav", 330.0);
    ASSERT_EQ (loadSample (tone).reply->intAt (0), 1);
    // Settings away from their defaults are saved too, so the sample-for-sample comparison also
    // covers them.
    set ("gain", -3.0f);
    set ("release", 0.3f);
    addNote (60, 0.0, 0.5);
    addNote (67, 0.75, 0.5);

    const auto before = render ("before.wav", 1.5);
    ASSERT_TRUE (before);
    // Makes sure "before" actually holds sound; two silent renders would otherwise pass the
    // comparison below.
    ASSERT_GT (peakDb (*before, { 0.1, 0.4 }), -12.0 + trackCentreDb);

    const auto project = pathOf ("sampler.orv");
    saveOrFail (project);
    // /daw/init resets the server between save and load, so the load has to rebuild the sampler
    // from the file alone.
    exchange ("/daw/init");

    const auto loaded = load (project);
    ASSERT_TRUE (loaded.reply && loaded.reply->intAt (0) == 1) << loaded.log;

    // The burst reports it as a sampler, with its sound in its state.
    const auto syncs = loaded.messagesOn ("/daw/plugin/sync");
    // Exactly one sync and one state message are sent, naming id "s" and type "Sampler". The state
    // must contain the tone's path.
    ASSERT_EQ (syncs.size(), 1u) << loaded.log;
    EXPECT_EQ (syncs[0].stringAt (1), "s");
    EXPECT_EQ (syncs[0].stringAt (3), "Sampler");
    const auto states = loaded.messagesOn ("/daw/plugin/state");
    ASSERT_EQ (states.size(), 1u);
    EXPECT_NE (states[0].stringAt (1).value_or ("").find (tone), std::string::npos) << states[0].toString();

    const auto after = render ("after.wav", 1.5);
    ASSERT_TRUE (after);
    // The reloaded edit must render every sample equal to the first render, or at most one 16-bit
    // step away.
    EXPECT_LE (largestDifference (*before, *after), sixteenBitStep) << "the loaded sampler sounds different";

    const auto hz = zeroCrossingFrequency (*after, { 0.8, 1.2 });
    ASSERT_TRUE (hz.has_value());
    // Key 67 lies seven semitones above 60: 330 × 2^(7/12) ≈ 494.4 Hz, measured between 0.8 and
    // 1.2 s inside the second note.
    EXPECT_NEAR (centsBetween (*hz, 330.0 * std::pow (2.0, 7.0 / 12.0)), 0.0, 1.0);
}

TEST_F (SamplerRequests, FilesThatCannotBePlayedAreRefusedAndTheSamplerPlaysOn)
{
    ASSERT_NO_FATAL_FAILURE (buildSampler());
    const auto tone = writeTone ("tone.wav");
    ASSERT_EQ (loadSample (tone).reply->intAt (0), 1);
    // Key 72 is one octave up, so the surviving tone must measure 880 Hz at the end of the test.
    addNote (72, 0.0, 0.5);

    const auto missing = pathOf ("missing.wav");
    // The text and empty files carry audio extensions and the folder has a .wav name, so only what
    // they are or contain can get them refused.
    const auto text = folder.writeFile ("words.wav", "these are words").string();
    const auto empty = folder.writeFile ("empty.aiff", "").string();
    std::filesystem::create_directories (folder / "a-folder.wav");
    const auto directory = pathOf ("a-folder.wav");

    const struct
    {
        std::string what, path, samplerLine;
    } refusals[] = {
        { "missing file", missing, "SamplerPlugin: Sample file not found: " + missing },
        { "text file", text, "SamplerPlugin: Invalid audio file format: " + text },
        { "empty file", empty, "SamplerPlugin: Invalid audio file format: " + empty },
        { "folder", directory, "SamplerPlugin: Sample file not found: " + directory },
    };

    for (const auto& r : refusals)
    {
        SCOPED_TRACE (r.what);
        const auto result = loadSample (r.path);
        ASSERT_TRUE (result.reply) << result.log;
        EXPECT_EQ (result.reply->arguments, (Args { 0, req }));
        EXPECT_TRUE (result.messagesOn ("/daw/plugin/state").empty());
        EXPECT_TRUE (result.logged (r.samplerLine + "\n")) << result.log;
        EXPECT_TRUE (result.logged ("PluginManager: Failed to load sample '" + r.path + "' into sampler: s\n")) << result.log;
        EXPECT_TRUE (result.logged ("Failed to load sample: " + r.path + "\n")) << result.log;
        EXPECT_TRUE (result.finished ("/daw/plugin/param/set"));
    }

    // A sample for a plugin id nobody holds, and a number where the path should be.
    const auto nobody = exchange ("/daw/plugin/param/set", { req, std::string ("ghost"), std::string (""), std::string ("sample"), tone });
    ASSERT_TRUE (nobody.reply);
    EXPECT_EQ (nobody.reply->stringAt (1), "PLUGIN_NOT_FOUND");
    const auto number = exchange ("/daw/plugin/param/set", { req, std::string ("s"), std::string (""), std::string ("sample"), 1.0f });
    ASSERT_TRUE (number.reply);
    EXPECT_EQ (number.reply->stringAt (1), "INVALID_VALUE_TYPE");

    // The sample loaded first still plays.
    const auto audio = render ("still.wav", 1.0);
    ASSERT_TRUE (audio);
    const auto hz = zeroCrossingFrequency (*audio, { 0.05, 0.45 });
    ASSERT_TRUE (hz.has_value());
    EXPECT_NEAR (centsBetween (*hz, 2.0 * toneHz), 0.0, 1.0);
}

TEST_F (SamplerRequests, ANewSamplerPlaysTheBuiltInSampleAtMiddleC)
{
    expectSuccess ("/daw/track/add", { req, std::string ("t") });
    // The fifth argument, a path, does not load a sample. As the logged note says, the new sampler
    // starts with its built-in pluck file instead.
    const auto added = exchange ("/daw/plugin/add", { req, std::string ("t"), std::string ("Sampler"), std::string ("s"),
                                                      std::string ("/not/used.wav") });
    ASSERT_TRUE (added.reply && added.reply->intAt (0) == 1) << added.log;
    EXPECT_TRUE (added.logged ("Note: Sample loading needs to be handled via preset or special parameter\n"));
    EXPECT_TRUE (added.logged ("SamplerPlugin: Loaded sample: orvanth-pluck-c4.wav\n")) << added.log;

    const auto states = added.messagesOn ("/daw/plugin/state");
    ASSERT_EQ (states.size(), 1u);
    EXPECT_NE (states[0].stringAt (1).value_or ("").find ("samples/orvanth-pluck-c4.wav\""), std::string::npos);

    // A 4-beat clip, added after the plugin, just long enough to hold the 1 s note.
    expectSuccess ("/daw/midi/add", { req, std::string ("t"), std::string ("Keys"), 0, 4, std::string ("m") });
    addNote (60, 0.0, 1.0);
    const auto audio = render ("default.wav", 1.5);
    ASSERT_TRUE (audio);

    // Middle C is nine semitones below A 440: 440 × 2^(-9/12) ≈ 261.63 Hz. The test expects the
    // built-in file to sound at that pitch on key 60.
    const auto middleC = 440.0 * std::pow (2.0, -9.0 / 12.0);
    const auto hz = zeroCrossingFrequency (*audio, { 0.02, 0.5 });
    ASSERT_TRUE (hz.has_value());
    EXPECT_NEAR (centsBetween (*hz, middleC), 0.0, 1.0);
    // An absolute floor of -12 dB for the pluck's start, with no allowance for the track's pan.
    EXPECT_GT (peakDb (*audio, { 0.0, 0.2 }), -12.0);
}

//==============================================================================
// A sample file rewritten with the same size and its modification time put back, as cp -p,
// rsync -t or tar x leave it: loading it again plays the new sound, not the one decoded before.
TEST_F (SamplerRequests, ASampleRewrittenWithItsModificationTimePutBackPlaysItsNewSound)
{
    ASSERT_NO_FATAL_FAILURE (buildSampler());
    addNote (60, 0.0, 1.0);
    const auto sample = writeTone ("sample.wav", toneHz);
    const auto replacement = writeTone ("replacement.wav", 2.0 * toneHz);
    // With equal sizes, neither the file size nor the modification time (put back below) shows the
    // rewrite.
    ASSERT_EQ (std::filesystem::file_size (sample), std::filesystem::file_size (replacement));

    ASSERT_TRUE (loadSample (sample).reply.has_value());
    const auto before = render ("before.wav", 1.0);
    ASSERT_TRUE (before.has_value());
    // Sets the pitch baseline: the first load must be heard at 440 Hz within 5 Hz.
    ASSERT_NEAR (dominantFrequency (*before, { 0.1, 0.9 }).value_or (0.0), toneHz, 5.0);

    struct stat original {};
    // Keeps the access and modification times from before the rewrite so they can be put back.
    ASSERT_EQ (::stat (sample.c_str(), &original), 0);

    // A later clock tick than the first writing, so the change time can tell the two apart.
    std::this_thread::sleep_for (std::chrono::milliseconds (30));
    {
        std::ifstream in (replacement, std::ios::binary);
        const std::string bytes ((std::istreambuf_iterator<char> (in)), {});
        // Opened for reading and writing, which does not truncate, so the same file is rewritten
        // byte for byte in place.
        std::fstream out (sample, std::ios::binary | std::ios::in | std::ios::out);
        out.write (bytes.data(), (std::streamsize) bytes.size());
    }

    // utimensat restores the access and modification times. The change time cannot be set this way
    // and moves to now, so it is the only trace of the rewrite.
    const struct timespec times[] = { original.st_atim, original.st_mtim };
    ASSERT_EQ (::utimensat (AT_FDCWD, sample.c_str(), times, 0), 0);

    // The path is the same as the first load, so only the file's contents differ.
    const auto reply = loadSample (sample).reply;
    ASSERT_TRUE (reply.has_value());
    EXPECT_EQ (reply->intAt (0), 1);

    const auto after = render ("after.wav", 1.0);
    ASSERT_TRUE (after.has_value());
    // A reload that reused the earlier decode would still measure 440 Hz, not 880 Hz.
    EXPECT_NEAR (dominantFrequency (*after, { 0.1, 0.9 }).value_or (0.0), 2.0 * toneHz, 5.0) << "the old sound plays on";
}
} // namespace
} // namespace orvanth::test
