// The project-state burst that follows a successful "/daw/project/load", against the real server.
// Projects are saved by the server and then given, in their XML, what requests cannot make.

#include "tests/server_project/ProjectSuite.h"
#include "tests/support/TestWav.h"

#include <regex>
#include <set>

namespace orvanth::test
{
namespace
{
// Adds two helpers to the suite: one writes an edited project and loads it, the other pulls the
// note ids out of a burst.
class ProjectState : public ProjectSuite
{
protected:
    // Saves the edited XML and loads it; the burst is in the exchange.
    Exchange loadEdited (ProjectXml& project, const std::string& name)
    {
        const auto path = pathOf (name);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions
        // returning void; a failed save or load is recorded and the exchange is still returned, so
        // the caller's own checks then fail on an empty burst.
        EXPECT_TRUE (project.saveAs (path));
        auto result = load (path);
        // A reply whose first integer is 1 means success, as in the suite's own save checks.
        EXPECT_TRUE (result.reply && result.reply->intAt (0) == 1) << result.log;
        return result;
    }

    // Takes the second string of every note sync in burst order; a note sync lacking that string
    // still adds an empty entry, so the count always equals the number of note messages.
    static std::vector<std::string> noteIdsOf (const std::vector<OscMessage>& burst)
    {
        std::vector<std::string> ids;

        for (const auto& message : burst)
            if (message.address == "/daw/midi/note/sync")
                ids.push_back (message.stringAt (1).value_or (""));

        return ids;
    }
};

// A freshly saved edit with no tracks gives only the fixed head and the end: the default 120 bpm
// in 4/4 at position zero, with the loop off over bars 1 to 1.
TEST_F (ProjectState, EditWithoutTracksSendsOnlyTheFrame)
{
    const auto path = pathOf ("empty.orv");
    saveOrFail (path);

    const auto result = load (path);
    EXPECT_EQ (burstOf (result), (std::vector<OscMessage> {
        { "/daw/project/state/begin" },
        { "/daw/project/version", { std::string ("unknown") } },
        { "/daw/transport/state", { 120.0f, 4, 4, 0.0f, 0.0f } },
        { "/daw/transport/loop/state", { 0, 1, 1 } },
        { "/daw/project/state/end" } }));

    // The three log lines are expected together and in this order, so an empty edit logs nothing
    // between them.
    EXPECT_TRUE (result.logged ("Starting project state synchronization...\n"
                                "Loop state sync - Enabled: 0, Bars: 1-1\n"
                                "Project state synchronization complete\n")) << result.log;
}

TEST_F (ProjectState, TrackWithWaveClipMidiClipNotesAndPluginIsSentInOrder)
{
    const auto wav = folder / "vox.wav";
    // A real audio file, so that the wave clip added to the XML points at something that exists.
    ASSERT_TRUE (writeSineWav (wav, 440.0, -6.0, 1.0));

    // The server names the track "Track 1" itself; the three extra strings come back as the last
    // three arguments of the track sync.
    addTrack ({ std::string ("t1"), std::string ("Drums"), std::string ("#ff0000"), std::string ("midi") });
    // These three requests set the values the track sync reports as its third to fifth arguments:
    // 0.5, -0.25 and mute 1.
    exchange ("/daw/track/volume/set", { std::string ("r"), std::string ("t1"), 0.5f });
    exchange ("/daw/track/pan/set", { std::string ("r"), std::string ("t1"), -0.25f });
    exchange ("/daw/track/mute/set", { std::string ("r"), std::string ("t1"), 1 });

    // Saved first so that the server writes the track; clips, notes and the plugin are then added
    // to the file, because requests do not make them here.
    auto project = saveAndOpen ("base.orv");
    auto* track = project.track ("t1");
    ASSERT_NE (track, nullptr);

    // At 120 bpm: the MIDI clip from 4 s to 6 s is beats 8 to 12.
    ProjectXml::addWaveClip (*track, "a1", "Vox", juce::String (wav.string()), 2.0, 4.0);
    auto& midiClip = ProjectXml::addMidiClip (*track, "m1", "Riff", 4.0, 2.0);
    // frontendName is reported as the MIDI clip's name in place of "Riff".
    midiClip.setAttribute ("frontendName", "Main riff");
    // Note times are in beats and reach the wire unchanged; velocity is divided by 127, so 127
    // gives 1.0 and 64 gives about 0.504.
    ProjectXml::addNote (midiClip, "n1", 60, 0.0, 1.0, 127);
    ProjectXml::addNote (midiClip, "n2", 64, 1.5, 0.5, 64);
    // The mix attribute is not in any sync message; it only shows up later, inside the plugin's
    // state text.
    ProjectXml::addPlugin (*track, "p1", "tapeEcho").setAttribute ("mix", 0.25);

    const auto result = loadEdited (project, "full.orv");
    const auto content = projectContentOf (result);

    // One track sync, then the clips in file order (wave before MIDI), with each MIDI clip
    // followed by its notes, and then each plugin followed by its state.
    ASSERT_EQ (addressesOf (content), (std::vector<std::string> {
        "/daw/track/sync", "/daw/clip/sync", "/daw/midi/sync", "/daw/midi/note/sync", "/daw/midi/note/sync",
        "/daw/plugin/sync", "/daw/plugin/state" })) << result.log;

    // The fader position goes through decibels and back: equal up to rounding.
    auto trackSync = content[0];
    ASSERT_EQ (trackSync.typeTags(), "ssffiisss");
    EXPECT_NEAR (*trackSync.floatAt (2), 0.5f, 1e-5f);
    // Puts back the exact 0.5 once the nearness check has passed, so that the whole argument list
    // can be compared in one EXPECT_EQ.
    trackSync.arguments[2] = 0.5f;
    EXPECT_EQ (trackSync.arguments, (Args { std::string ("t1"), std::string ("Track 1"), 0.5f, -0.25f, 1, 0,
                                            std::string ("Drums"), std::string ("#ff0000"), std::string ("midi") }));

    // Unlike the MIDI clip, the wave clip is reported in seconds (2 and 4, as stored), with its
    // name both before and after the source path.
    EXPECT_EQ (content[1].arguments, (Args { std::string ("t1"), std::string ("a1"), std::string ("Vox"), 2.0f, 4.0f,
                                             wav.string(), std::string ("Vox") }));
    // The MIDI sync puts the clip id before the track id, the reverse of the wave clip sync.
    EXPECT_EQ (content[2].arguments, (Args { std::string ("m1"), std::string ("t1"), 8.0f, 4.0f, std::string ("Main riff") }));
    EXPECT_EQ (content[3].arguments, (Args { std::string ("m1"), std::string ("n1"), 60, 0.0f, 1.0f, 1.0f }));
    EXPECT_EQ (content[4].arguments, (Args { std::string ("m1"), std::string ("n2"), 64, 1.5f, 0.5f, 64.0f / 127.0f }));
    // The fourth argument is the engine name that is reported, and tapeEcho has none, so it reads
    // "unknown"; the last argument is the enabled flag.
    EXPECT_EQ (content[5].arguments, (Args { std::string ("t1"), std::string ("p1"), std::string ("tapeEcho"),
                                             std::string ("unknown"), 1 }));

    // The engine plugin's own tree as XML text, in JUCE's default text form.
    ASSERT_EQ (content[6].typeTags(), "ss");
    EXPECT_EQ (content[6].stringAt (0), "p1");
    const auto stateText = juce::String (*content[6].stringAt (1));
    EXPECT_TRUE (stateText.startsWith ("<?xml")) << stateText;
    // JUCE's default text format ends lines with \r\n, so finding them shows the text was written
    // in that default form.
    EXPECT_TRUE (stateText.contains ("\r\n"));
    const auto state = juce::parseXML (stateText);
    ASSERT_NE (state, nullptr);
    EXPECT_TRUE (state->hasTagName ("PLUGIN"));
    EXPECT_EQ (state->getStringAttribute ("type"), "tapeEcho");
    EXPECT_EQ (state->getStringAttribute ("frontendId"), "p1");
    EXPECT_EQ (state->getStringAttribute ("mix"), "0.25");
    // Attributes from the file and frontendId are present, but no pluginType attribute may appear.
    EXPECT_FALSE (state->hasAttribute ("pluginType"));

    // Checked in two pieces, so the text logged between the fader position and the gain is left
    // uncompared.
    EXPECT_TRUE (result.logged ("Track t1 volume sync - FaderPos: 0.5")) << result.log;
    EXPECT_TRUE (result.logged (", Gain: 0.500000\n")) << result.log;
}

TEST_F (ProjectState, ObjectsWithoutIdsAreLeftOutWithAWarning)
{
    addTrack ({ std::string ("b") });
    auto project = saveAndOpen ("base.orv");

    // A track without an id takes its clips and plugins with it, ids or not.
    auto& anonymous = project.addTrack ("", "Anonymous");
    // A MIDI clip and a plugin that do have ids, placed on the track without one: they must vanish
    // along with it.
    ProjectXml::addNote (ProjectXml::addMidiClip (anonymous, "hidden-clip", "Hidden", 0.0, 1.0), "hidden-note", 60, 0.0, 1.0, 100);
    ProjectXml::addPlugin (anonymous, "hidden-plugin", "tapeEcho");

    auto* track = project.track ("b");
    ASSERT_NE (track, nullptr);
    ProjectXml::addNote (ProjectXml::addMidiClip (*track, "", "No id", 0.0, 1.0), "orphan-note", 61, 0.0, 1.0, 100);
    ProjectXml::addWaveClip (*track, "", "No id either", "/nowhere/missing.wav", 1.0, 1.0);
    ProjectXml::addPlugin (*track, "", "tapeEcho");
    // Written before the kept MIDI clip, yet reported after it, since all clips of a track come
    // before its plugins.
    ProjectXml::addPlugin (*track, "fx", "tapeEcho");
    ProjectXml::addNote (ProjectXml::addMidiClip (*track, "m2", "Kept", 2.0, 1.0), "kept-note", 62, 0.0, 1.0, 100);

    const auto result = loadEdited (project, "without-ids.orv");
    const auto content = projectContentOf (result);

    // Clips first in clip order, then plugins; the skipped ones leave no trace on the wire.
    ASSERT_EQ (addressesOf (content), (std::vector<std::string> {
        "/daw/track/sync", "/daw/midi/sync", "/daw/midi/note/sync", "/daw/plugin/sync", "/daw/plugin/state" })) << result.log;
    EXPECT_EQ (content[0].stringAt (0), "b");
    EXPECT_EQ (content[1].stringAt (0), "m2");
    EXPECT_EQ (content[2].stringAt (1), "kept-note");
    EXPECT_EQ (content[3].stringAt (1), "fx");

    // Each warning appears exactly once: once for the anonymous track, and once each for the MIDI
    // clip, wave clip and plugin without ids on track b.
    for (const auto* warning : { "Warning: Track has no frontend ID, skipping\n",
                                 "Warning: MIDI clip has no frontend ID, skipping\n",
                                 "Warning: Audio clip has no frontend ID, skipping\n",
                                 "Warning: Plugin has no frontend ID, skipping\n" })
        EXPECT_EQ (countOccurrences (result.log, warning), 1u) << warning << result.log;

    // The track's own volume and meter plugins never count as plugins without ids.
    EXPECT_TRUE (result.logged ("Project state synchronization complete\n"));
}

TEST_F (ProjectState, NotesWithoutIdsGetIdsOnceAndKeepThem)
{
    addTrack ({ std::string ("t") });
    auto project = saveAndOpen ("base.orv");
    auto& clip = ProjectXml::addMidiClip (*project.track ("t"), "m", "Clip", 0.0, 2.0);
    ProjectXml::addNote (clip, "", 60, 0.0, 0.5, 100);
    ProjectXml::addNote (clip, "keep", 62, 0.5, 0.5, 100);
    ProjectXml::addNote (clip, "", 64, 1.0, 0.5, 100);

    // Two of the three notes have no id and the middle one keeps "keep", so burst order matches
    // file order.
    const auto first = noteIdsOf (burstOf (loadEdited (project, "unnamed-notes.orv")));
    ASSERT_EQ (first.size(), 3u);
    EXPECT_EQ (first[1], "keep");

    // Generated ids are only checked for their shape, since their numbers are not fixed by the
    // test, and the second number may be negative.
    const std::regex generated ("note_[0-9]+_-?[0-9]+");

    for (const auto index : { 0, 2 })
        EXPECT_TRUE (std::regex_match (first[(size_t) index], generated)) << first[(size_t) index];

    // Two notes without ids in the same clip must not be given the same id.
    EXPECT_NE (first[0], first[2]);

    // Stored on the notes: a save keeps them, and the next load reports the same ids.
    const auto resaved = pathOf ("resaved.orv");
    // Saved by the server from the edit it now holds, so the file contains the ids it generated
    // during the load.
    saveOrFail (resaved);
    exchange ("/daw/init");
    // The reload follows an init, so ids that match the first load must have been read back from
    // the file.
    EXPECT_EQ (noteIdsOf (burstOf (load (resaved))), first);

    ProjectXml saved (resaved);
    ASSERT_TRUE (saved.valid());
    std::set<std::string> idsInFile;

    // Reads the file directly: the ids must sit as frontendId on the NOTE elements of track t's
    // first MIDI clip; the set comparison ignores their order.
    for (auto* note : saved.track ("t")->getChildByName ("MIDICLIP")->getChildByName ("SEQUENCE")->getChildWithTagNameIterator ("NOTE"))
        idsInFile.insert (note->getStringAttribute ("frontendId").toStdString());

    EXPECT_EQ (idsInFile, (std::set<std::string> (first.begin(), first.end())));
}

TEST_F (ProjectState, LoopBarsComeFromTheStoredPointsInTheirOrder)
{
    struct Case { const char* name; double bpm; double point1; double point2; bool looping; int startBar; int endBar; };

    // Bar is floor(beats / 4) + 1 in 4/4. At 120 bpm, 8 s is 16 beats, which is bar 5. Reversed
    // points keep their order, giving 5-1. 1.9 s and 8.1 s are 3.8 and 16.2 beats, giving bars 1
    // and 5 even with looping off. At 60 bpm, 4 s and 12 s are beats 4 and 12, giving bars 2 and
    // 4.
    for (const auto& c : { Case { "0 s to 8 s at 120 bpm", 120.0, 0.0, 8.0, true, 1, 5 },
                           Case { "reversed", 120.0, 8.0, 0.0, true, 5, 1 },
                           Case { "inside bars, not looping", 120.0, 1.9, 8.1, false, 1, 5 },
                           Case { "at 60 bpm", 60.0, 4.0, 12.0, true, 2, 4 } })
    {
        SCOPED_TRACE (c.name);
        // Each case saves the server's current edit, and the init at the end of each loop keeps
        // one case's loop points from leaking into the next.
        auto project = saveAndOpen ("base.orv");
        auto* transport = project.transport();
        auto* tempo = project.tempoSequenceChild ("TEMPO");
        ASSERT_TRUE (transport != nullptr && tempo != nullptr);
        tempo->setAttribute ("bpm", c.bpm);
        transport->setAttribute ("loopPoint1", c.point1);
        transport->setAttribute ("loopPoint2", c.point2);
        transport->setAttribute ("looping", c.looping ? 1 : 0);

        const auto result = loadEdited (project, "loop.orv");
        const auto burst = burstOf (result);
        ASSERT_GE (burst.size(), 4u);
        // Index 3 is the loop state in the fixed head, after begin, version and transport state.
        EXPECT_EQ (burst[3], (OscMessage { "/daw/transport/loop/state", { c.looping ? 1 : 0, c.startBar, c.endBar } }));
        EXPECT_TRUE (result.logged ("Loop state sync - Enabled: " + std::string (c.looping ? "1" : "0") + ", Bars: "
                                    + std::to_string (c.startBar) + "-" + std::to_string (c.endBar) + "\n")) << result.log;
        exchange ("/daw/init");
    }
}

TEST_F (ProjectState, LoopSetByRequestComesBackWithTheSameBars)
{
    // Stored in seconds, these bar lines come back a hair early (bar 2 at 88 bpm is beat
    // 3.9999999999999996): they must not report the bar before.
    struct Case { float bpm; int startBar; int endBar; };

    for (const auto& c : { Case { 120.0f, 3, 7 }, Case { 88.0f, 2, 5 }, Case { 78.0f, 4, 13 }, Case { 67.0f, 12, 23 } })
    {
        SCOPED_TRACE (std::to_string (c.bpm) + " bpm");
        exchange ("/daw/bpm/set", { std::string ("r"), c.bpm });
        // The bars go in by request; the server stores them in seconds and must turn them back
        // into the same bars on reload, for example bar 3 at 120 bpm is beat 8, stored as 4 s.
        exchange ("/daw/transport/loop/set", { std::string ("r"), 1, c.startBar, c.endBar });
        const auto path = pathOf ("loop.orv");
        saveOrFail (path);
        exchange ("/daw/init");

        const auto burst = burstOf (load (path));
        ASSERT_GE (burst.size(), 4u);
        EXPECT_EQ (burst[3].arguments, (Args { 1, c.startBar, c.endBar }));
        // A second init ends the case, so the next tempo and loop are set on a fresh edit.
        exchange ("/daw/init");
    }
}

TEST_F (ProjectState, TransportStateReportsTempoTimeSignatureAndPosition)
{
    // 3 beats at 120 bpm: 1.5 s.
    exchange ("/daw/position/set", { std::string ("r"), 3.0f });
    auto project = saveAndOpen ("base.orv");
    auto* timeSignature = project.tempoSequenceChild ("TIMESIG");
    ASSERT_NE (timeSignature, nullptr);
    // The time signature is changed only in the file; tempo and position come from the server's
    // save.
    timeSignature->setAttribute ("numerator", 6);
    timeSignature->setAttribute ("denominator", 8);

    const auto burst = burstOf (loadEdited (project, "transport.orv"));
    ASSERT_GE (burst.size(), 3u);
    // Arguments are bpm, numerator, denominator, then the position in seconds and in beats, so 6/8
    // comes back while 1.5 s and 3 beats survive the save.
    EXPECT_EQ (burst[2], (OscMessage { "/daw/transport/state", { 120.0f, 6, 8, 1.5f, 3.0f } }));
}

TEST_F (ProjectState, PluginsAreReportedByTheirEngineType)
{
    addTrack ({ std::string ("t") });
    auto project = saveAndOpen ("base.orv");
    auto* track = project.track ("t");
    ASSERT_NE (track, nullptr);

    struct Case { const char* id; const char* engineType; bool enabled; const char* reported; };
    // Only three engine types have a name of their own here; the others read "unknown", and a
    // disabled plugin is reported with 0 as its last argument.
    const std::vector<Case> cases { { "synth", "4osc", true, "FourOsc" },
                                    { "sampler", "sampler", true, "Sampler" },
                                    { "hosted", "vst", true, "vst" },
                                    { "soundfont", "fluidsynth", true, "unknown" },
                                    { "reverb", "reverb", false, "unknown" },
                                    { "delay", "delay", true, "unknown" },
                                    { "compressor", "compressor", true, "unknown" },
                                    { "chorus", "chorus", true, "unknown" },
                                    { "phaser", "phaser", true, "unknown" },
                                    { "eq", "4bandEq", true, "unknown" } };

    for (const auto& c : cases)
        ProjectXml::addPlugin (*track, c.id, c.engineType, c.enabled);

    const auto result = loadEdited (project, "plugins.orv");
    std::vector<OscMessage> syncs;

    for (const auto& message : projectContentOf (result))
        if (message.address == "/daw/plugin/sync")
            syncs.push_back (message);

    // Equal counts show that no plugin with an id was dropped, and the loop below relies on them
    // being in file order.
    ASSERT_EQ (syncs.size(), cases.size()) << result.log;

    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE (cases[i].id);
        ASSERT_EQ (syncs[i].typeTags(), "ssssi");
        EXPECT_EQ (syncs[i].stringAt (1), cases[i].id);
        EXPECT_EQ (syncs[i].stringAt (3), cases[i].reported);
        EXPECT_EQ (syncs[i].intAt (4), cases[i].enabled ? 1 : 0);
    }

    // Each plugin's state follows its sync message.
    const auto content = projectContentOf (result);
    // Checked only by count and by the content ending in a state message.
    EXPECT_EQ (result.messagesOn ("/daw/plugin/state").size(), cases.size());
    EXPECT_EQ (content.back().address, "/daw/plugin/state");
}
} // namespace
} // namespace orvanth::test
