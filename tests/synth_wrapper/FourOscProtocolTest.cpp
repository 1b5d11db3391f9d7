/*
 * End-to-end tests that drive the FourOsc synth through the server's message protocol.
 * FourOscRequests extends ProjectSuite with helpers that all go through exchange. buildSynthTrack
 * must run first: it creates track t1, plugin synth-1 and clip m1, and the later helpers assume
 * that plugin id. Parameter and preset requests are checked through the state message the server
 * sends before it replies. Exports are read back as WAV and measured for level and pitch, and
 * save-then-load round trips compare the reloaded state and sound with what was there before.
 */
#include "tests/server_project/ProjectSuite.h"
#include "tests/support/AudioAnalysis.h"
#include "tests/support/TestWav.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

// The synth over the protocol against the real server: added to a track by name, played by a
// MIDI clip into an export, set up by parameter and preset requests, and kept by the project file.

using namespace orvanth::test;

namespace
{
// The sample rate passed with every export request.
constexpr double exportRate = 44100.0;
// The RMS level above which a held note counts as heard.
constexpr double heardDb = -40.0;
// The peak level below which a rest counts as silent, 40 dB under heardDb.
constexpr double silentDb = -80.0;
// The allowed pitch error in Hz, applied to both notes alike.
constexpr double pitchToleranceHz = 3.0;

double frequencyOf (int noteNumber)
{
    // Equal-tempered pitch with note 69 at 440 Hz: note 57 gives 220 Hz.
    return 440.0 * std::pow (2.0, (noteNumber - 69) / 12.0);
}

class FourOscRequests : public ProjectSuite
{
protected:
    // The ASSERT returns only from this helper, so a missing reply fails the test but the caller
    // keeps running.
    void expectSuccess (const std::string& address, Args arguments)
    {
        const auto result = exchange (address, std::move (arguments));
        ASSERT_TRUE (result.reply) << address << "\n" << result.log;
        EXPECT_EQ (result.reply->intAt (0), 1) << address << ": " << result.reply->toString() << "\n" << result.log;
    }

    // A track with the synth "synth-1" and a clip "m1" of two whole notes, each held 1 s (two
    // beats at 120 bpm) and followed by 1 s of rest: A3 from 0 s, A4 from 2 s.
    void buildSynthTrack()
    {
        addTrack ({ std::string ("t1") });

        // The add request carries a request id, the track, the plugin type name and the new
        // plugin's id. The reply echoes the status, the plugin id and the request id.
        const auto added = exchange ("/daw/plugin/add", { std::string ("add"), std::string ("t1"), std::string ("FourOsc"),
                                                          std::string ("synth-1") });
        ASSERT_TRUE (added.reply) << added.log;
        EXPECT_EQ (added.reply->arguments, (Args { 1, std::string ("synth-1"), std::string ("add") }));

        // The new plugin's state goes out before the reply.
        const auto messages = added.withoutTimerNotices();
        // Timer notices are dropped first, so the state must be the very first message and the
        // reply the second.
        ASSERT_GE (messages.size(), 2u);
        EXPECT_EQ (messages[0].address, "/daw/plugin/state");
        EXPECT_EQ (messages[1].address, "/daw/plugin/add/response");
        const auto state = stateOf (messages[0], "synth-1");
        EXPECT_EQ (state["pluginType"].toString(), "FourOsc");
        // The state carries both the wrapper's pluginType and the engine's own type.
        EXPECT_EQ (state["type"].toString(), "4osc");
        EXPECT_EQ (state["presetName"].toString(), "4OSC: Default");

        expectSuccess ("/daw/midi/add", { std::string ("setup"), std::string ("t1"), std::string ("Notes"), 0, 8,
                                          std::string ("m1") });
        // Each note gives the clip, a note id, the MIDI note, velocity 1.0, and a start and length
        // in beats. A beat is 0.5 s, so n2, starting at beat 4, sounds from 2 s.
        expectSuccess ("/daw/midi/note/add", { std::string ("setup"), std::string ("m1"), std::string ("n1"), 57, 1.0f, 0.0f, 2.0f });
        expectSuccess ("/daw/midi/note/add", { std::string ("setup"), std::string ("m1"), std::string ("n2"), 69, 1.0f, 4.0f, 2.0f });
    }

    // The tree of a "/daw/plugin/state" message for the plugin.
    static juce::ValueTree stateOf (const OscMessage& message, const std::string& pluginId)
    {
        // Argument 0 is the plugin id and argument 1 the state as XML text. With no text the
        // result is an invalid tree, and every property read from it is empty.
        EXPECT_EQ (message.address, "/daw/plugin/state");
        EXPECT_EQ (message.stringAt (0), pluginId);
        const auto xml = message.stringAt (1);
        return xml ? juce::ValueTree::fromXml (juce::String (*xml)) : juce::ValueTree();
    }

    // A request that answers [1, request id] after sending the plugin's new state; the state.
    juce::ValueTree stateAfter (const std::string& address, Args arguments)
    {
        // arguments is passed as a copy because its first entry, the request id, is read again for
        // the reply check.
        const auto result = exchange (address, arguments);
        EXPECT_TRUE (result.reply) << result.log;

        if (! result.reply)
            return {};

        // The reply must be exactly status 1 and the request id, which is the first argument as
        // sent.
        EXPECT_EQ (result.reply->arguments, (Args { 1, std::get<std::string> (arguments.front()) })) << result.log;
        const auto states = result.messagesOn ("/daw/plugin/state");
        EXPECT_EQ (states.size(), 1u);
        // Exactly one state message per accepted change is expected; with none, an invalid tree
        // comes back.
        return states.empty() ? juce::ValueTree() : stateOf (states.front(), "synth-1");
    }

    std::optional<TestAudio> exportEdit (const std::string& name)
    {
        const auto file = pathOf (name);
        // The file is written under the suite's path and read back; a failed read leaves the
        // optional empty for the caller to assert on.
        const auto result = exchange ("/daw/export", { std::string ("export"), file, std::string ("wav"), (int) exportRate, 0.0f, -1.0f });
        EXPECT_TRUE (result.reply && result.reply->intAt (0) == 1) << result.log;
        return readWav (file);
    }

    // The two notes at their pitch (shifted by `semitones`), and rests between and after them.
    static void expectTheTwoNotes (const TestAudio& audio, double semitones)
    {
        // At least 3 s is needed, because the second note ends at 3 s.
        ASSERT_GE (audio.lengthSeconds(), 3.0);

        for (const auto& [start, note] : { std::pair { 0.0, 57 }, std::pair { 2.0, 69 } })
        {
            SCOPED_TRACE (testing::Message() << "note " << note << " at " << start << " s");
            // A window from 0.2 to 0.9 s into each note keeps the note's start and end out of the
            // measurement.
            const TimeRange held { start + 0.2, start + 0.9 };
            EXPECT_GT (rmsDb (audio, held), heardDb);
            const auto pitch = dominantFrequency (audio, held);
            ASSERT_TRUE (pitch.has_value());
            // semitones shifts both expected pitches: with 12, A3's 220 Hz becomes 440 Hz and A4's
            // 440 Hz becomes 880 Hz.
            EXPECT_NEAR (*pitch, frequencyOf (note) * std::pow (2.0, semitones / 12.0), pitchToleranceHz);
        }

        // The first note stops at 1 s, so 0.6 s of release is allowed before the window that must
        // be silent.
        EXPECT_LT (peakDb (audio, { 1.6, 2.0 }), silentDb) << "the first note rings into the rest";
        // Checked from 3.6 s to the end of the file, 0.6 s after the second note stops.
        EXPECT_LT (peakDb (audio, { 3.6, audio.lengthSeconds() }), silentDb) << "the second note never ends";
    }
};
} // namespace

TEST_F (FourOscRequests, NotesOfAMidiClipSoundThroughTheSynthInTheExport)
{
    buildSynthTrack();

    const auto audio = exportEdit ("plain.wav");
    ASSERT_TRUE (audio.has_value());
    expectTheTwoNotes (*audio, 0.0);

    // A parameter reaches the sound: every note an octave up.
    const auto state = stateAfter ("/daw/plugin/param/set", { std::string ("tune"), std::string ("synth-1"), std::string ("osc0"),
                                                              std::string ("tune"), 12.0f });
    // Front-end osc0 maps to the engine's tune1, and the state echoes the value sent.
    EXPECT_EQ (state["tune1"].toString().getDoubleValue(), 12.0);

    const auto octaveUp = exportEdit ("octave-up.wav");
    ASSERT_TRUE (octaveUp.has_value());
    expectTheTwoNotes (*octaveUp, 12.0);
}

TEST_F (FourOscRequests, PresetAndParametersSurviveSaveAndLoad)
{
    buildSynthTrack();

    // Applying a preset by key answers with the new state, whose name comes from the preset table.
    auto state = stateAfter ("/daw/plugin/preset/apply", { std::string ("preset"), std::string ("synth-1"), std::string ("flute") });
    EXPECT_EQ (state["presetName"].toString(), "4OSC: Flute");
    // The flute preset carries 17 matrix items.
    EXPECT_EQ (state.getChildWithName ("MODMATRIX").getNumChildren(), 17);

    state = stateAfter ("/daw/plugin/param/set", { std::string ("volume"), std::string ("synth-1"), std::string ("master"),
                                                   std::string ("volume"), -7.0f });
    state = stateAfter ("/daw/plugin/param/set", { std::string ("cutoff"), std::string ("synth-1"), std::string ("filter"),
                                                   std::string ("freq"), 100.0f });
    // state now holds the last change and every earlier one, so both values are read from it.
    EXPECT_EQ (state["masterLevel"].toString().getDoubleValue(), -7.0);
    EXPECT_EQ (state["filterFreq"].toString().getDoubleValue(), 100.0);

    // Refused requests change nothing and send no state.
    const auto refused = exchange ("/daw/plugin/param/set", { std::string ("bad"), std::string ("synth-1"), std::string ("master"),
                                                              std::string ("gain"), 1.0f });
    ASSERT_TRUE (refused.reply);
    // A refused request gets status 0 with the request id, no state message, and a log line naming
    // the category and the unknown name.
    EXPECT_EQ (refused.reply->arguments, (Args { 0, std::string ("bad") }));
    EXPECT_TRUE (refused.messagesOn ("/daw/plugin/state").empty());
    EXPECT_TRUE (refused.logged ("FourOscPlugin: Unknown master parameter: gain"));

    const auto unknownPreset = exchange ("/daw/plugin/preset/apply", { std::string ("nope"), std::string ("synth-1"), std::string ("tuba") });
    ASSERT_TRUE (unknownPreset.reply);
    EXPECT_EQ (unknownPreset.reply->intAt (0), 0);
    // An unknown preset key answers status 0 with the code PRESET_NOT_FOUND in the second
    // argument.
    EXPECT_EQ (unknownPreset.reply->stringAt (1), "PRESET_NOT_FOUND");

    // Exported before saving, so the reloaded project can be compared with it sound for sound.
    const auto before = exportEdit ("before.wav");
    ASSERT_TRUE (before.has_value());

    saveOrFail (pathOf ("synth.orvanth"));
    const auto loaded = load (pathOf ("synth.orvanth"));
    ASSERT_TRUE (loaded.reply) << loaded.log;
    ASSERT_EQ (loaded.reply->intAt (0), 1) << loaded.log;

    const auto content = projectContentOf (loaded);
    const OscMessage* sync = nullptr;
    const OscMessage* loadedState = nullptr;

    for (const auto& message : content)
    {
        // If a matching message repeats, the last one wins.
        if (message.address == "/daw/plugin/sync" && message.stringAt (1) == "synth-1")
            sync = &message;
        else if (message.address == "/daw/plugin/state" && message.stringAt (0) == "synth-1")
            loadedState = &message;
    }

    ASSERT_NE (sync, nullptr) << loaded.log;
    // The sync message carries the track id at 0, the plugin id at 1 and the plugin type at 3.
    EXPECT_EQ (sync->stringAt (0), "t1");
    EXPECT_EQ (sync->stringAt (3), "FourOsc");
    EXPECT_EQ (sync->intAt (4), 1);
    ASSERT_NE (loadedState, nullptr);

    // The whole patch came back: the engine's tree equals the wrapper's state before saving,
    // less the wrapper's own "pluginType".
    auto expected = state.createCopy();
    // pluginType is removed from a copy, so the state captured before saving stays as it was.
    expected.removeProperty ("pluginType", nullptr);
    const auto restored = stateOf (*loadedState, "synth-1");
    EXPECT_TRUE (restored.isEquivalentTo (expected)) << restored.toXmlString() << "\nexpected\n" << expected.toXmlString();

    // And it sounds as it did.
    const auto after = exportEdit ("after.wav");
    ASSERT_TRUE (after.has_value());
    // Frame counts must match before the windows are compared.
    ASSERT_EQ (after->numFrames(), before->numFrames());

    for (const auto start : { 0.0, 2.0 })
    {
        const TimeRange held { start + 0.2, start + 0.9 };
        // In each note's held window, the level must agree within 0.5 dB and the pitch within the
        // usual tolerance.
        EXPECT_NEAR (rmsDb (*after, held), rmsDb (*before, held), 0.5);
        const auto pitchAfter = dominantFrequency (*after, held), pitchBefore = dominantFrequency (*before, held);
        ASSERT_TRUE (pitchAfter.has_value() && pitchBefore.has_value());
        EXPECT_NEAR (*pitchAfter, *pitchBefore, pitchToleranceHz);
    }
}

TEST_F (FourOscRequests, FilterNamesAreRefusedOrSavedAndLoadedBackAndTheProjectAlwaysLoads)
{
    // The filter's write-through turns any name into a property: only names that a project file
    // can hold are taken. A track name with characters that must be escaped rides along.
    buildSynthTrack();
    const auto awkwardName = std::string ("Keys \x01\t\r\n\x1f\x7f & <\"'> ") + "\xc3\xa9\xe4\xb8\xad";
    // t2 gets a display name besides its id; after loading, that name must come back byte for
    // byte.
    addTrack ({ std::string ("t2"), awkwardName });

    // Each name sent to the filter category, paired with the property it is expected to create.
    const struct
    {
        const char* name;
        const char* property;   // null when refused
    } cases[] = {
        { "attack", "filterAttack" },
        { "q_2-x", "filterQ_2-x" },
        { "\xc3\xa9", nullptr },           // é
        { "x\xc3\xa9", nullptr },          // xé
        { "\xc3\x80", nullptr },           // À
        { "\xe4\xb8\xad", nullptr },       // 中
        { "with space", nullptr },
        { "a/b", nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Every case sends 0.25, so the reloaded values can all be checked against one number.
        const auto result = exchange ("/daw/plugin/param/set", { std::string ("set"), std::string ("synth-1"), std::string ("filter"),
                                                                 std::string (c.name), 0.25f });
        ASSERT_TRUE (result.reply) << result.log;
        // Accepted names answer 1 and send one state; refused names answer 0 and send none.
        EXPECT_EQ (result.reply->arguments, (Args { c.property != nullptr ? 1 : 0, std::string ("set") }));
        EXPECT_EQ (result.messagesOn ("/daw/plugin/state").size(), c.property != nullptr ? 1u : 0u);
    }

    const auto path = pathOf ("names.orvanth");
    saveOrFail (path);
    const auto loaded = load (path);
    ASSERT_TRUE (loaded.reply) << loaded.log;
    ASSERT_EQ (loaded.reply->intAt (0), 1) << loaded.log;

    const auto content = projectContentOf (loaded);
    const OscMessage* loadedState = nullptr;
    const OscMessage* secondTrack = nullptr;

    for (const auto& message : content)
    {
        if (message.address == "/daw/plugin/state" && message.stringAt (0) == "synth-1")
            loadedState = &message;
        else if (message.address == "/daw/track/sync" && message.stringAt (0) == "t2")
            secondTrack = &message;
    }

    ASSERT_NE (loadedState, nullptr) << loaded.log;
    const auto restored = stateOf (*loadedState, "synth-1");

    // Only accepted names are checked after loading; refused names never became properties.
    for (const auto& c : cases)
    {
        if (c.property != nullptr)
        {
            EXPECT_EQ (restored[c.property].toString().getDoubleValue(), 0.25) << c.property;
        }
    }

    ASSERT_NE (secondTrack, nullptr) << loaded.log;
    // Argument 6 of the track sync carries the track's name.
    EXPECT_EQ (secondTrack->stringAt (6), awkwardName);
}

TEST_F (FourOscRequests, OutOfRangeValuesAreEchoedAndLoggedAsReceivedAndPlayedAtTheSynthsLimits)
{
    buildSynthTrack();

    auto state = stateAfter ("/daw/plugin/param/set", { std::string ("level"), std::string ("synth-1"), std::string ("osc0"),
                                                        std::string ("level"), 100.0f });
    // The value is echoed into the state as sent, not clamped: level1 reads 100.
    EXPECT_EQ (state["level1"].toString().getDoubleValue(), 100.0);

    const auto volume = exchange ("/daw/plugin/param/set", { std::string ("volume"), std::string ("synth-1"), std::string ("master"),
                                                             std::string ("volume"), 20.0f });
    ASSERT_TRUE (volume.reply);
    EXPECT_EQ (volume.reply->arguments, (Args { 1, std::string ("volume") }));
    // The log line names the front-end parameter and the value as received.
    EXPECT_TRUE (volume.logged ("FourOscPlugin: Set master.volume = 20")) << volume.log;
    const auto states = volume.messagesOn ("/daw/plugin/state");
    ASSERT_EQ (states.size(), 1u);
    EXPECT_EQ (stateOf (states.front(), "synth-1")["masterLevel"].toString().getDoubleValue(), 20.0);

    // The synth plays them at its limits: as loud as 0 dB and +6 dB sent as such.
    const auto beyond = exportEdit ("beyond.wav");
    // beyond is exported first, because the next two requests overwrite the out-of-range values.
    stateAfter ("/daw/plugin/param/set", { std::string ("level"), std::string ("synth-1"), std::string ("osc0"), std::string ("level"), 0.0f });
    stateAfter ("/daw/plugin/param/set", { std::string ("volume"), std::string ("synth-1"), std::string ("master"), std::string ("volume"), 6.0f });
    const auto atLimits = exportEdit ("limits.wav");
    ASSERT_TRUE (beyond.has_value() && atLimits.has_value());
    // The reference must be audible; otherwise matching levels would prove nothing.
    EXPECT_GT (rmsDb (*atLimits, { 0.2, 0.9 }), heardDb);
    // The two exports must agree within 0.01 dB in the first note's held window, so values beyond
    // the limits play exactly as the limits.
    EXPECT_NEAR (rmsDb (*beyond, { 0.2, 0.9 }), rmsDb (*atLimits, { 0.2, 0.9 }), 0.01);
}

TEST_F (FourOscRequests, ExportingOneEditTwiceGivesTheSameFile)
{
    // Unison copies start at random phases and the noise oscillator draws its own numbers: each
    // export starts them from the same seeds.
    buildSynthTrack();

    // Sets up unison voices, detune and spread on osc0 and a second oscillator with another wave
    // shape, each value sent as given.
    for (const auto& [category, name, value] : { std::tuple { "osc0", "waveShape", 3.0f }, { "osc0", "voices", 5.0f },
                                                 { "osc0", "detune", 0.3f }, { "osc0", "spread", 80.0f },
                                                 { "osc1", "waveShape", 6.0f }, { "osc1", "level", -12.0f } })
        stateAfter ("/daw/plugin/param/set", { std::string ("set"), std::string ("synth-1"), std::string (category),
                                               std::string (name), value });

    // Two exports of the unchanged edit, back to back.
    const auto first = exportEdit ("first.wav");
    const auto second = exportEdit ("second.wav");
    ASSERT_TRUE (first.has_value() && second.has_value());
    // The output must be audible, so that identical files are not just two silent ones.
    EXPECT_GT (rmsDb (*first, { 0.2, 0.9 }), heardDb);
    ASSERT_EQ (first->numFrames(), second->numFrames());
    ASSERT_EQ (first->numChannels(), second->numChannels());

    for (int channel = 0; channel < first->numChannels(); ++channel)
    {
        int differing = 0;

        // An exact float comparison on every sample; any difference counts.
        for (int i = 0; i < first->numFrames(); ++i)
            differing += first->samples.getSample (channel, i) != second->samples.getSample (channel, i) ? 1 : 0;

        EXPECT_EQ (differing, 0) << "channel " << channel;
    }
}
