/*
 * Renders small edits at 44.1 kHz through a recording instrument and checks that MIDI notes reach
 * it on the expected edit sample. The fixture gives each test one track with that instrument. Each
 * test adds MIDI clips with notes placed in beats, renders a span of seconds and compares the
 * recorded note events, in order, with expected kinds, notes and times, allowing one sample either
 * way. The cases cover a tempo change, looping clips, muted clips and notes, notes cut at a clip's
 * end, the opening all-notes-off, and how far a huge loop count is expanded.
 */
#include <gtest/gtest.h>

#include "tests/playback/PlaybackTestSupport.h"
#include "tests/playback/RecordingInstrument.h"
#include "tests/support/AudioAnalysis.h"
#include "engine/playback/RenderSnapshotBuilder.h"
#include "engine/tempo/TempoMap.h"

#include <cmath>
#include <limits>

using namespace orvanth::test;
using Kind = RecordingInstrument::Event::Kind;

namespace
{
    constexpr double rate = 44100.0;

    // Rounds to the nearest sample: 0.5 s gives 22050.
    juce::int64 sampleAt (double seconds)     { return (juce::int64) std::llround (seconds * rate); }

    struct ExpectedEvent
    {
        Kind kind;
        int note;
        double seconds;
    };

    // All-notes-off events are dropped first, so only note-ons and note-offs are compared, in the
    // order they arrived.
    void expectEvents (const std::vector<RecordingInstrument::Event>& actual, const std::vector<ExpectedEvent>& expected)
    {
        std::vector<RecordingInstrument::Event> notes;

        for (auto& event : actual)
            if (event.kind != Kind::allNotesOff)
                notes.push_back (event);

        // A failed ASSERT here returns from this helper only; the calling test goes on.
        ASSERT_EQ (notes.size(), expected.size());

        for (size_t i = 0; i < expected.size(); ++i)
        {
            SCOPED_TRACE (testing::Message() << "event " << i << " (note " << expected[i].note << " at "
                                             << expected[i].seconds << " s)");
            EXPECT_EQ (notes[i].kind, expected[i].kind);
            EXPECT_EQ (notes[i].noteNumber, expected[i].note);
            EXPECT_NEAR ((double) notes[i].editSample, (double) sampleAt (expected[i].seconds), 1.0);
        }
    }

    struct MidiTimingTest : public ::testing::Test
    {
        TemporaryFolder folder;
        EditFixture fixture;
        // Members are initialised in declaration order, so the track exists before the instrument
        // is added to it.
        engine::AudioTrack::Ptr track = fixture.addTrack();
        juce::ReferenceCountedObjectPtr<RecordingInstrument> instrument = addRecordingInstrument (*fixture.edit, *track);

        engine::MidiClip::Ptr addMidiClip (double startSeconds, double endSeconds)
        {
            return track->insertMIDIClip ("midi", engine::TimeRange (engine::TimePosition::fromSeconds (startSeconds),
                                                                       engine::TimePosition::fromSeconds (endSeconds)));
        }

        static void addNote (engine::MidiClip& clip, int note, double startBeat, double lengthBeats, bool muted = false)
        {
            auto* added = clip.getSequence().addNote (note, engine::BeatPosition::fromBeats (startBeat),
                                                      engine::BeatDuration::fromBeats (lengthBeats), 100, 0, nullptr);
            // On failure this returns from addNote only, before the mute is set.
            ASSERT_NE (added, nullptr);
            added->setMute (muted, nullptr);
        }

        // Each render covers the edit from zero to `seconds` and writes midi.wav in the test's
        // folder.
        EditFixture::RenderResult renderTo (double seconds)
        {
            return fixture.render (folder / "midi.wav", rate,
                                   engine::TimeRange (engine::TimePosition(), engine::TimePosition::fromSeconds (seconds)));
        }
    };
}

TEST_F (MidiTimingTest, NotesReachTheInstrumentOnTheirSampleAcrossATempoChange)
{
    // 120 bpm for four beats (2 s), then 60 bpm.
    ASSERT_NE (fixture.edit->getTempoSequence().insertTempo (engine::BeatPosition::fromBeats (4.0), 60.0), nullptr);

    auto clip = addMidiClip (0.0, 8.0);
    ASSERT_NE (clip, nullptr);
    addNote (*clip, 60, 1.0, 1.0);           // 0.5 - 1.0 s
    addNote (*clip, 62, 3.0, 2.0);           // 1.5 - 3.0 s: half a second, then a second at the new tempo
    addNote (*clip, 64, 6.0, 0.5);           // 4.0 - 4.5 s
    addNote (*clip, 65, 7.0, 1.0, true);     // muted: never sent

    const auto result = renderTo (8.0);
    ASSERT_TRUE (result.audio.has_value()) << result.errorMessage;

    expectEvents (instrument->getEvents(), { { Kind::noteOn, 60, 0.5 }, { Kind::noteOff, 60, 1.0 },
                                             { Kind::noteOn, 62, 1.5 }, { Kind::noteOff, 62, 3.0 },
                                             { Kind::noteOn, 64, 4.0 }, { Kind::noteOff, 64, 4.5 } });

    // What the instrument played is in the file, at those times.
    const auto& audio = *result.audio;
    // The first onset above -20 dB is note 60's, within one sample of 0.5 s.
    EXPECT_NEAR (*onsetSeconds (audio, -20.0), 0.5, 1.0 / rate);
    // With the later arguments the onset found is note 62's at 1.5 s rather than note 60's.
    EXPECT_NEAR (*onsetSeconds (audio, -20.0, allChannels, 1.01), 1.5, 1.0 / rate);
    // Between note 62's end at 3.0 s and note 64's start at 4.0 s, with a millisecond's margin
    // each side, nothing is heard.
    EXPECT_LT (peakDb (audio, { 3.001, 3.999 }), -90.0);
    // After note 64 ends at 4.5 s there is silence, which also shows the muted note 65 at 3.5 s
    // made no sound.
    EXPECT_LT (peakDb (audio, { 4.501, 8.0 }), -90.0);
}

TEST_F (MidiTimingTest, LoopingClipRepeatsItsNotesAndCutsThemAtTheLoopEnd)
{
    // Two beats (1 s) of notes, three loops.
    auto clip = addMidiClip (1.0, 2.0);
    ASSERT_NE (clip, nullptr);
    // At 120 bpm beat 0.5 is 0.25 s into each loop, and the note ends at 0.5 s.
    addNote (*clip, 70, 0.5, 0.5);
    addNote (*clip, 72, 1.5, 1.0);           // runs past the loop's end: cut there
    clip->setNumberOfLoops (3);
    // Three loops of one second starting at 1.0 s end at 4.0 s.
    EXPECT_NEAR (clip->getPosition().getEnd().inSeconds(), 4.0, 1.0e-9);

    const auto result = renderTo (5.0);
    ASSERT_TRUE (result.audio.has_value()) << result.errorMessage;

    std::vector<ExpectedEvent> expected;

    for (double loopStart : { 1.0, 2.0, 3.0 })
    {
        expected.push_back ({ Kind::noteOn, 70, loopStart + 0.25 });
        expected.push_back ({ Kind::noteOff, 70, loopStart + 0.5 });
        expected.push_back ({ Kind::noteOn, 72, loopStart + 0.75 });
        // Note 72 would end at beat 2.5, 1.25 s into the loop; it is cut at the loop's end, 1.0 s
        // in.
        expected.push_back ({ Kind::noteOff, 72, loopStart + 1.0 });
    }

    expectEvents (instrument->getEvents(), expected);
}

TEST_F (MidiTimingTest, MutedClipSendsNothingAndNotesStopAtTheClipEnd)
{
    auto silent = addMidiClip (0.0, 1.0);
    addNote (*silent, 50, 0.0, 1.0);
    silent->setMuted (true);

    auto cut = addMidiClip (2.0, 2.5);
    // Four beats at 120 bpm are two seconds, so the note-off comes at the clip's end, 2.5 s.
    addNote (*cut, 52, 0.0, 4.0);            // two seconds long, in a clip of half a second

    const auto result = renderTo (4.0);
    ASSERT_TRUE (result.audio.has_value()) << result.errorMessage;

    // Note 50 of the muted clip is absent.
    expectEvents (instrument->getEvents(), { { Kind::noteOn, 52, 2.0 }, { Kind::noteOff, 52, 2.5 } });
}

TEST_F (MidiTimingTest, RenderStartsWithAllNotesOffAndPreparesTheInstrumentAtItsRate)
{
    auto clip = addMidiClip (0.0, 1.0);
    addNote (*clip, 60, 0.0, 1.0);

    const auto result = renderTo (1.0);
    ASSERT_TRUE (result.audio.has_value()) << result.errorMessage;

    const auto events = instrument->getEvents();
    ASSERT_FALSE (events.empty());
    EXPECT_EQ (events.front().kind, Kind::allNotesOff);
    // The all-notes-off comes first, on sample zero, before any note.
    EXPECT_EQ (events.front().editSample, 0);

    // Prepared for the render and released after it.
    EXPECT_EQ (instrument->initialiseCount.load(), 1);
    EXPECT_EQ (instrument->deinitialiseCount.load(), 1);
}

TEST_F (MidiTimingTest, AClipLoopedAbsurdlyOftenIsExpandedOnlyOverTheFirstDay)
{
    // Two beats (1 s) of one note; two thousand million loops would be years of events.
    auto clip = addMidiClip (0.0, 1.0);
    ASSERT_NE (clip, nullptr);
    addNote (*clip, 60, 0.0, 0.5);
    // The loop count is the largest int.
    clip->setNumberOfLoops (std::numeric_limits<int>::max());

    std::vector<engine::TimedMidiEvent> events;
    // The clip's events are expanded directly, without rendering.
    engine::appendMidiClipEvents (*clip, fixture.edit->getTempoSequence().getTempoMap(), events);

    // One note-on and one note-off a second, for a day; none later.
    const auto secondsInADay = 24.0 * 60.0 * 60.0;
    // 86400 seconds with one note-on and one note-off each is 172800 events, give or take two at
    // the day's edge.
    EXPECT_NEAR ((double) events.size(), 2.0 * secondsInADay, 2.0);
    ASSERT_FALSE (events.empty());
    EXPECT_LE (events.back().time, secondsInADay);
    // Events 0 and 1 are the first loop's note-on at 0 s and note-off at 0.25 s; event 2 is the
    // second loop's note-on at 1.0 s.
    EXPECT_NEAR (events[2].time, 1.0, 1.0e-9);
}
