// The SoundFont player against the real server over UDP: its engine type registered at start-up,
// its sound in exported WAV files (pitch at two rates, a program chosen by name, the drum kit on
// channel 10) and SoundFont loading by frontend id, with every refusal.

#include "tests/server/ServerTestFixture.h"
#include "tests/support/AudioAnalysis.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestWav.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cmath>
#include <filesystem>

using namespace orvanth::test;

namespace
{
// The request id is sent first in every request and comes back at the end of each reply, as in
// Args { 1, req }.
const std::string req = "req";
// SetUp asserts that this file exists, so every test needs the package that installs it.
const std::filesystem::path installedSoundFont ("/usr/share/sounds/sf2/TimGM6mb.sf2");
// This is the equal-tempered frequency of MIDI note 60 when A4 is 440 Hz.
constexpr double middleC = 261.6256;
// 2 cents is a frequency ratio of about 1.0012, so 0.3 Hz at middle C.
constexpr double centsTolerance = 2.0;

// The result is positive when sharp. For example, 48000/44100 ≈ 1.0884 gives 1200 × log2(1.0884) ≈
// 147 cents, about 1.5 semitones. A frequency of zero or below has no finite result.
double centsBetween (double frequency, double reference)
{
    return 1200.0 * std::log2 (frequency / reference);
}

// Each test: one track "t" with the MIDI clip "m" (beats 0 to 4, two seconds at 120 bpm) and the
// SoundFont player "sf" on it, playing the installed TimGM6mb SoundFont: the default search may
// find another General MIDI SoundFont first, and the sound is judged for this one.
class SoundFontRequests : public ServerSuite
{
protected:
    // One folder is shared by every test in the suite. Files are written by name, so a later test
    // overwrites an earlier test's file of the same name.
    static inline std::unique_ptr<TemporaryFolder> files;

    static void SetUpTestSuite()
    {
        ServerSuite::SetUpTestSuite();
        files = std::make_unique<TemporaryFolder> ("orvanth-soundfont-protocol");
    }

    static void TearDownTestSuite()
    {
        // The folder is released before the base suite's teardown, the reverse of the set-up
        // order.
        files.reset();
        ServerSuite::TearDownTestSuite();
    }

    void SetUp() override
    {
        ServerSuite::SetUp();
        ASSERT_TRUE (std::filesystem::exists (installedSoundFont)) << "timgm6mb-soundfont is not installed";
        expectSuccess ("/daw/track/add", { req, std::string ("t") });
        // The clip spans beats 0 to 4, two seconds at 120 bpm, and later requests address it as
        // "m".
        expectSuccess ("/daw/midi/add", { req, std::string ("t"), std::string ("Notes"), 0, 4, std::string ("m") });

        const auto added = exchange ("/daw/plugin/add", { req, std::string ("t"), std::string ("FluidSynth"), std::string ("sf") });
        ASSERT_TRUE (added.reply);
        // Unlike the other replies, this one puts the new id before the request id, so it is
        // checked in full here.
        ASSERT_EQ (added.reply->arguments, (Args { 1, std::string ("sf"), req })) << added.log;
        ASSERT_EQ (added.messagesOn ("/daw/plugin/state").size(), 1u);
        // The SoundFont is loaded by path, so the sound does not depend on what a default search
        // finds.
        expectSuccess ("/daw/plugin/soundfont/load", { req, std::string ("sf"), installedSoundFont.string() });
    }

    // An ASSERT in this helper returns only from the helper, so the calling test keeps running
    // after a failed request.
    void expectSuccess (const std::string& address, Args arguments)
    {
        const auto result = exchange (address, std::move (arguments));
        ASSERT_TRUE (result.reply) << address;
        ASSERT_EQ (result.reply->intAt (0), 1) << address << ": " << result.log;
    }

    void addNote (int number, float startBeat, float lengthBeats)
    {
        // The note id is "n" followed by the MIDI number, such as "n60".
        expectSuccess ("/daw/midi/note/add", { req, std::string ("m"), "n" + std::to_string (number), number, 0.8f,
                                               startBeat, lengthBeats });
    }

    std::optional<TestAudio> exportAt (int sampleRate, const std::string& name)
    {
        const auto file = (*files / name).string();
        const auto result = exchange ("/daw/export", { req, file, std::string ("wav"), sampleRate, 0.0f, -1.0f });
        // This is EXPECT and not ASSERT so that readWav still runs. A failed export then shows up
        // as an empty optional, which the callers assert on.
        EXPECT_TRUE (result.reply && result.reply->intAt (0) == 1) << result.log;
        return readWav (file);
    }

    // The XML of the last "/daw/plugin/state" message for "sf" in an exchange.
    static std::optional<juce::ValueTree> stateIn (const Exchange& result)
    {
        const auto states = result.messagesOn ("/daw/plugin/state");

        // The result is empty if no state came, if the last state is for another plugin, or if its
        // second argument is not a string.
        if (states.empty() || states.back().stringAt (0) != "sf" || ! states.back().stringAt (1))
            return std::nullopt;

        // If the XML does not parse, fromXml gives an invalid tree, so property reads on it come
        // back empty and compare as 0.
        return juce::ValueTree::fromXml (juce::String (*states.back().stringAt (1)));
    }

    static juce::StringArray soundFontPaths (const juce::ValueTree& state)
    {
        juce::StringArray paths;

        // If there is no "soundfonts" child, the child lookup gives an invalid tree with no
        // children, and the list comes back empty.
        for (const auto& entry : state.getChildWithName ("soundfonts"))
            paths.add (entry["path"].toString());

        return paths;
    }

    // The player's state as a harmless parameter change reports it.
    std::optional<juce::ValueTree> currentState()
    {
        // Setting volume to 1.0 with an empty category leaves the player unchanged but makes the
        // reply carry a state message.
        return stateIn (exchange ("/daw/plugin/param/set", { req, std::string ("sf"), std::string (""), std::string ("volume"), 1.0f }));
    }
};
} // namespace

TEST_F (SoundFontRequests, StartUpRegistersTheEngineTypeBetweenTheDevicesAndThePorts)
{
    // Timestamps are stripped so the log lines can be matched as fixed text.
    const auto log = withoutTimestamps (server().server.readLog());
    // The second entry holds two lines, so they must appear one right after the other.
    EXPECT_TRUE (containsInOrder (log, { "Audio device initialized\n",
                                         "FluidSynthTEPlugin registered as built-in type\nPlugin manager initialized\n",
                                         "OSC receiver connected to port 9000\n" }))
        << log;
}

// The synthesizer follows the export's rate: a player fixed at 44.1 kHz would be about 1.5
// semitones sharp in a 48 kHz file.
TEST_F (SoundFontRequests, MiddleCSoundsAtItsPitchAtEitherRate)
{
    // Two beats is one second at 120 bpm.
    addNote (60, 0.0f, 2.0f);

    for (const int rate : { 44100, 48000 })
    {
        SCOPED_TRACE (rate);
        const auto audio = exportAt (rate, "middle-c-" + std::to_string (rate) + ".wav");
        ASSERT_TRUE (audio.has_value());
        EXPECT_EQ (audio->sampleRate, rate);

        const auto pitch = fundamentalFrequency (*audio, { 0.1, 0.9 });
        ASSERT_TRUE (pitch.has_value());
        EXPECT_NEAR (centsBetween (*pitch, middleC), 0.0, centsTolerance) << *pitch << " Hz";
    }
}

// A piano note dies away while it is held; the same note on the violin chosen by its General
// MIDI name keeps sounding, at the same pitch.
TEST_F (SoundFontRequests, AProgramChosenByNameChangesTheSound)
{
    // Four beats holds the note for the whole clip, so any loss of level comes from the instrument
    // itself.
    addNote (60, 0.0f, 4.0f);

    const auto piano = exportAt (44100, "piano.wav");

    // In General MIDI counting from 0, program 40 is the violin. The reply carries no state
    // arguments, only the flag and the request id.
    const auto applied = exchange ("/daw/plugin/preset/apply", { req, std::string ("sf"), std::string ("40 - Violin") });
    ASSERT_TRUE (applied.reply);
    EXPECT_EQ (applied.reply->arguments, (Args { 1, req }));
    const auto state = stateIn (applied);
    ASSERT_TRUE (state.has_value());
    EXPECT_EQ ((int) (*state)["currentProgram"], 40);
    EXPECT_EQ ((int) (*state)["currentBank"], 0);

    const auto violin = exportAt (44100, "violin.wav");
    ASSERT_TRUE (piano.has_value() && violin.has_value());

    // The fade is the early level minus the late level in dB. The piano must drop by more than 6
    // dB, while the violin must stay within 3 dB and above -40 dB.
    const auto fade = [] (const TestAudio& audio) { return rmsDb (audio, { 0.2, 0.5 }) - rmsDb (audio, { 1.5, 1.9 }); };
    EXPECT_GT (fade (*piano), 6.0);
    EXPECT_LT (fade (*violin), 3.0);
    EXPECT_GT (rmsDb (*violin, { 1.5, 1.9 }), -40.0);

    const auto violinPitch = fundamentalFrequency (*violin, { 0.5, 1.5 });
    ASSERT_TRUE (violinPitch.has_value());
    EXPECT_NEAR (centsBetween (*violinPitch, middleC), 0.0, 20.0) << *violinPitch << " Hz";   // vibrato
}

// The clip's notes are on MIDI channel 1; the drums preset plays them on channel 10, where
// note 42 is the closed hi-hat: a short burst of high noise, not a held F#2.
TEST_F (SoundFontRequests, TheDrumsPresetPlaysPercussionOnChannelTen)
{
    addNote (42, 0.0f, 2.0f);

    const auto tonal = exportAt (44100, "f-sharp.wav");

    const auto applied = exchange ("/daw/plugin/preset/apply", { req, std::string ("sf"), std::string ("drums") });
    ASSERT_TRUE (applied.reply);
    const auto state = stateIn (applied);
    ASSERT_TRUE (state.has_value());
    // Channel 9 counting from 0 is MIDI channel 10, and bank 128 is the SoundFont percussion bank.
    EXPECT_EQ ((int) (*state)["currentChannel"], 9);
    EXPECT_EQ ((int) (*state)["currentBank"], 128);
    EXPECT_EQ ((int) (*state)["currentProgram"], 0);

    const auto drums = exportAt (44100, "hi-hat.wav");
    ASSERT_TRUE (tonal.has_value() && drums.has_value());

    const auto tonalPitch = dominantFrequency (*tonal, { 0.05, 0.5 });
    // The drum is measured only at its onset, because the hi-hat is short.
    const auto drumPitch = dominantFrequency (*drums, { 0.0, 0.1 });
    ASSERT_TRUE (tonalPitch.has_value() && drumPitch.has_value());
    EXPECT_LT (*tonalPitch, 1000.0);
    EXPECT_GT (*drumPitch, 2000.0);
    EXPECT_GT (rmsDb (*drums, { 0.0, 0.1 }), -60.0);   // this kit's closed hi-hat is soft
    // The hi-hat falls by more than 30 dB after the onset, while the held tonal note does not.
    EXPECT_LT (rmsDb (*drums, { 0.6, 0.9 }), rmsDb (*drums, { 0.0, 0.1 }) - 30.0);
    EXPECT_GT (rmsDb (*tonal, { 0.6, 0.9 }), rmsDb (*tonal, { 0.0, 0.1 }) - 30.0);
}

// The two roads are the soundfont/load request and a parameter set whose name is "soundfont".
TEST_F (SoundFontRequests, SoundFontsLoadByFrontendIdOnBothRoads)
{
    const auto first = *files / "First.sf2";
    const auto second = *files / "Second.sf2";
    // The copies give two paths that differ from the installed one and from each other.
    // Overwriting lets the shared folder be reused.
    std::filesystem::copy_file (installedSoundFont, first, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file (installedSoundFont, second, std::filesystem::copy_options::overwrite_existing);

    const auto loaded = exchange ("/daw/plugin/soundfont/load", { req, std::string ("sf"), first.string() });
    ASSERT_TRUE (loaded.reply);
    EXPECT_EQ (loaded.reply->arguments, (Args { 1, req }));
    auto state = stateIn (loaded);
    ASSERT_TRUE (state.has_value());
    // The state lists only the new file, so the installed SoundFont is replaced rather than kept
    // beside it.
    EXPECT_EQ (soundFontPaths (*state), juce::StringArray (juce::String (first.string())));
    EXPECT_TRUE (containsInOrder (loaded.log, { "FluidSynthPlugin: Loaded soundfont: First.sf2 (ID: ",
                                                "PluginManager: Loaded soundfont '" + first.string() + "' into FluidSynth: sf\n",
                                                "Successfully loaded soundfont: " + first.string() + "\n",
                                                "Finished processing OSC message: /daw/plugin/soundfont/load\n" }))
        << loaded.log;

    // The category plays no part when the name is "soundfont".
    const auto asParameter = exchange ("/daw/plugin/param/set", { req, std::string ("sf"), std::string ("whatever"),
                                                                  std::string ("soundfont"), second.string() });
    ASSERT_TRUE (asParameter.reply);
    EXPECT_EQ (asParameter.reply->arguments, (Args { 1, req }));
    state = stateIn (asParameter);
    ASSERT_TRUE (state.has_value());
    EXPECT_EQ (soundFontPaths (*state), juce::StringArray (juce::String (second.string())));
    // This is one string holding two lines, so they must be logged one right after the other.
    EXPECT_TRUE (asParameter.logged ("PluginManager: Loaded soundfont '" + second.string() + "' into FluidSynth: sf\n"
                                     "Loaded soundfont: " + second.string() + "\n"));
}

// Every refusal answers the flag 0 with no code and no state, and the player keeps what it had.
TEST_F (SoundFontRequests, RefusedSoundFontsAnswerZeroAndKeepThePlayersSoundFont)
{
    // The state before any refusal is taken as the baseline to compare against at the end.
    const auto before = currentState();
    ASSERT_TRUE (before.has_value());
    const auto kept = soundFontPaths (*before);
    ASSERT_EQ (kept.size(), 1);

    // "fx" is a plugin that exists but is not a SoundFont player, for the wrong-type case.
    expectSuccess ("/daw/plugin/add", { req, std::string ("t"), std::string ("Reverb"), std::string ("fx") });
    const auto missing = (*files / "missing.sf2").string();
    const auto notASoundFont = files->writeFile ("notes.sf2", "these are not samples").string();
    const auto empty = files->writeFile ("empty.sf2", "").string();

    struct Case
    {
        std::string address;
        Args arguments;
        std::vector<std::string> logLines;
    };

    // The cases are: an unknown id, a non-FluidSynth plugin, a missing file, a file that is not a
    // SoundFont, an empty file sent as a parameter, and an unknown id sent as a parameter.
    for (const auto& c : {
             Case { "/daw/plugin/soundfont/load", { req, std::string ("nope"), missing },
                    { "PluginManager: Cannot load soundfont - plugin not found: nope\n", "Failed to load soundfont: " + missing + "\n" } },
             Case { "/daw/plugin/soundfont/load", { req, std::string ("fx"), installedSoundFont.string() },
                    { "PluginManager: Plugin is not a FluidSynth: fx\n", "Failed to load soundfont: " + installedSoundFont.string() + "\n" } },
             Case { "/daw/plugin/soundfont/load", { req, std::string ("sf"), missing },
                    { "FluidSynthPlugin: Soundfont file not found: " + missing + "\n",
                      "PluginManager: Failed to load soundfont '" + missing + "' into FluidSynth: sf\n",
                      "Failed to load soundfont: " + missing + "\n" } },
             Case { "/daw/plugin/soundfont/load", { req, std::string ("sf"), notASoundFont },
                    { "FluidSynthPlugin: Failed to load soundfont: " + notASoundFont + "\n",
                      "PluginManager: Failed to load soundfont '" + notASoundFont + "' into FluidSynth: sf\n" } },
             Case { "/daw/plugin/param/set", { req, std::string ("sf"), std::string (""), std::string ("soundfont"), empty },
                    { "FluidSynthPlugin: Failed to load soundfont: " + empty + "\n",
                      "PluginManager: Failed to load soundfont '" + empty + "' into FluidSynth: sf\n",
                      "Failed to load soundfont: " + empty + "\n" } },
             Case { "/daw/plugin/param/set", { req, std::string ("nope"), std::string (""), std::string ("soundfont"), missing },
                    {} } })
    {
        SCOPED_TRACE (c.address + " " + testing::PrintToString (c.arguments));
        const auto result = exchange (c.address, c.arguments);
        ASSERT_TRUE (result.reply);

        if (c.logLines.empty())
        {
            // No wrapper under the id: this road answers PLUGIN_NOT_FOUND before any load.
            EXPECT_EQ (result.reply->intAt (0), 0);
            EXPECT_EQ (result.reply->stringAt (1), "PLUGIN_NOT_FOUND");
            continue;
        }

        // Apart from the PLUGIN_NOT_FOUND case, a refusal answers only the flag 0 and the request
        // id.
        EXPECT_EQ (result.reply->arguments, (Args { 0, req }));
        EXPECT_TRUE (result.messagesOn ("/daw/plugin/state").empty());
        EXPECT_TRUE (containsInOrder (result.log, c.logLines)) << result.log;
        EXPECT_TRUE (result.finished (c.address));
        // The previous SoundFont is never unloaded ahead of a load that fails.
        EXPECT_FALSE (result.logged ("Unloading previous soundfont"));
    }

    // A number sent for the string parameter "soundfont" is rejected on its type, with a code and
    // a message before the request id.
    const auto wrongType = exchange ("/daw/plugin/param/set", { req, std::string ("sf"), std::string (""), std::string ("soundfont"), 1.0f });
    ASSERT_TRUE (wrongType.reply);
    EXPECT_EQ (wrongType.reply->arguments, (Args { 0, std::string ("INVALID_VALUE_TYPE"),
                                                   std::string ("String parameter requires string value"), req }));

    const auto after = currentState();
    ASSERT_TRUE (after.has_value());
    EXPECT_EQ (soundFontPaths (*after), kept);
    // The player must still report a SoundFont as loaded, and the export below checks that it
    // actually sounds.
    EXPECT_TRUE ((bool) (*after)["soundfontLoaded"]);

    addNote (60, 0.0f, 1.0f);
    const auto audio = exportAt (44100, "still-sounds.wav");
    ASSERT_TRUE (audio.has_value());
    EXPECT_GT (rmsDb (*audio, { 0.05, 0.4 }), -40.0);
}
