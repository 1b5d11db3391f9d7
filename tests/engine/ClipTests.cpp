/*
 * Tests how clips on an audio track are placed, checked, moved, looped and removed. Each test
 * builds a fresh empty edit with one track and a three-second WAV written to its own temporary
 * folder. It inserts wave or MIDI clips through the track, then reads back the clip's position,
 * its beats and its place in the track's clip list. Beat values follow from the edit's 120 bpm
 * tempo, so two seconds are four beats.
 */
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/TemporaryFolder.h"

using namespace orvanth::test;
using namespace engine;

namespace
{
// Members are set up in declaration order, which the later ones rely on: the folder must exist
// before wav names a file inside it, and the edit must exist before addTracks gives it a track.
struct Clips : ::testing::Test
{
    TemporaryFolder folder { "orvanth-clips" };
    std::unique_ptr<Edit> edit = makeEmptyEdit();
    AudioTrack::Ptr track = addTracks (*edit, 1)[0];
    juce::File wav = juce::File (juce::String ((folder / "tone.wav").string()));

    // Every wave-clip test needs readable audio, because an insert from an unreadable file returns
    // null, as WaveClipNeedsReadableAudio shows.
    void SetUp() override { ASSERT_TRUE (writeTestWav (wav, 3.0)); }
};
} // namespace

TEST_F (Clips, WaveClipIsPlacedWithItsOffsetAndSource)
{
    auto clip = track->insertWaveClip ("tone", wav, { TimeRange (secs (2), secs (6)), dur (0.75) }, false);
    ASSERT_NE (clip, nullptr);
    EXPECT_EQ (track->getClips()[0], clip.get());
    EXPECT_EQ (clip->getTrack(), track.get());
    EXPECT_EQ (clip->getName(), "tone");
    EXPECT_EQ (clip->getSourceFileReference().getFile(), wav);
    EXPECT_EQ (clip->getPosition().getStart(), secs (2));
    EXPECT_EQ (clip->getPosition().getEnd(), secs (6));
    EXPECT_EQ (clip->getPosition().getOffset(), dur (0.75));
    // At 120 bpm, 2 s is beat 4 and 6 s is beat 12; the 0.75 s offset into the source does not
    // shift the clip's beats.
    EXPECT_DOUBLE_EQ (clip->getStartBeat().inBeats(), 4.0);
    EXPECT_DOUBLE_EQ (clip->getEndBeat().inBeats(), 12.0);
    EXPECT_FALSE (clip->isMuted());
}

TEST_F (Clips, WaveClipNeedsReadableAudio)
{
    auto text = wav.getSiblingFile ("fake.wav");
    ASSERT_TRUE (text.replaceWithText ("RIFF but not really"));
    // The four sources that must be refused are a text file, a missing file, a directory and the
    // default File.
    const juce::File files[] = { text, wav.getSiblingFile ("missing.wav"), wav.getParentDirectory(), juce::File() };

    for (auto& f : files)
        EXPECT_EQ (track->insertWaveClip ("x", f, { TimeRange (secs (0), secs (1)), {} }, false), nullptr) << f.getFullPathName();

    EXPECT_TRUE (track->getClips().isEmpty());
}

TEST_F (Clips, DeleteExistingClipsClearsTheOverlap)
{
    track->insertWaveClip ("a", wav, { TimeRange (secs (0), secs (2)), {} }, false);
    track->insertWaveClip ("b", wav, { TimeRange (secs (5), secs (6)), {} }, false);
    // The final true clears clips that overlap the new range: "a" (0–2 s) overlaps 1–3 s and goes,
    // "b" (5–6 s) stays, and c is placed after b in the list.
    auto c = track->insertWaveClip ("c", wav, { TimeRange (secs (1), secs (3)), {} }, true);
    ASSERT_EQ (track->getClips().size(), 2);
    EXPECT_EQ (track->getClips()[0]->getName(), "b");
    EXPECT_EQ (track->getClips()[1], c.get());
}

TEST_F (Clips, PositionOffsetAndLengthSetters)
{
    auto clip = track->insertWaveClip ("tone", wav, { TimeRange (secs (2), secs (6)), {} }, false);
    clip->setOffset (dur (1.0));
    // setLength keeps the start, so 2 s plus 2.5 s ends at 4.5 s; the offset change does not move
    // the range.
    clip->setLength (dur (2.5), false);
    EXPECT_EQ (clip->getPosition(), (ClipPosition { TimeRange (secs (2), secs (4.5)), dur (1.0) }));

    clip->setPosition ({ TimeRange (secs (8), dur (1.0)), {} });
    EXPECT_EQ (clip->getPosition(), (ClipPosition { TimeRange (secs (8), secs (9)), {} }));

    // The clip keeps its 1 s length when its start moves, so a start at 10 s ends at 11 s.
    clip->setStart (secs (10), false, true);
    EXPECT_EQ (clip->getPosition().time, TimeRange (secs (10), secs (11)));

    // Nonsense values are kept out of the document.
    clip->setLength (dur (-4), false);
    clip->setOffset (dur (-1));
    // Negative lengths and offsets read back as zero, and a NaN start is replaced by a finite
    // value.
    EXPECT_EQ (clip->getPosition().getLength(), dur (0));
    EXPECT_EQ (clip->getPosition().getOffset(), dur (0));
    clip->setPosition ({ TimeRange (secs (std::nan ("")), dur (1)), {} });
    EXPECT_TRUE (std::isfinite (clip->getPosition().getStart().inSeconds()));

    // A range given backwards is kept in order.
    auto midi = track->insertMIDIClip ("m", TimeRange (secs (4), secs (2)), nullptr);
    EXPECT_EQ (midi->getPosition().time, TimeRange (secs (2), secs (4)));
}

TEST_F (Clips, RemoveFromParentAndUndo)
{
    auto& undo = edit->getUndoManager();
    undo.beginNewTransaction();
    auto clip = track->insertMIDIClip ("m", TimeRange (secs (0), secs (2)), nullptr);
    undo.beginNewTransaction();
    clip->removeFromParent();
    EXPECT_TRUE (track->getClips().isEmpty());
    EXPECT_EQ (clip->getTrack(), nullptr);
    clip->removeFromParent();  // a second time does nothing

    undo.undo();
    ASSERT_EQ (track->getClips().size(), 1);
    // Undo puts the same tree back; the check compares trees, not object pointers.
    EXPECT_EQ (track->getClips()[0]->state, clip->state);
}

TEST_F (Clips, WaveLoopsRepeatTheClipAsItStands)
{
    auto clip = track->insertWaveClip ("tone", wav, { TimeRange (secs (1), secs (2.5)), dur (0.5) }, false);
    clip->setNumberOfLoops (3);
    EXPECT_EQ (clip->getNumberOfLoops(), 3);
    EXPECT_TRUE (clip->isLooping());
    EXPECT_DOUBLE_EQ (clip->getLoopLength().inSeconds(), 1.5);
    // The loop is the clip as it stood (2.5 − 1 = 1.5 s); three loops make 4.5 s, and the start
    // and offset do not change.
    EXPECT_DOUBLE_EQ (clip->getPosition().getLength().inSeconds(), 4.5);
    EXPECT_EQ (clip->getPosition().getStart(), secs (1));
    EXPECT_EQ (clip->getPosition().getOffset(), dur (0.5));

    // A new count repeats the same loop, not the already repeated clip.
    clip->setNumberOfLoops (2);
    EXPECT_DOUBLE_EQ (clip->getPosition().getLength().inSeconds(), 3.0);

    clip->setNumberOfLoops (0);
    EXPECT_FALSE (clip->isLooping());
    // Turning looping off keeps the last looped length of 3 s rather than going back to 1.5 s; a
    // negative count reads back as 0.
    EXPECT_DOUBLE_EQ (clip->getPosition().getLength().inSeconds(), 3.0);
    clip->setNumberOfLoops (-5);
    EXPECT_EQ (clip->getNumberOfLoops(), 0);
}

TEST_F (Clips, MidiLoopsRepeatInBeats)
{
    // 120 bpm up to beat 8, then 60 bpm: a 4-beat clip from beat 4 to 8, looped twice, ends at beat 12.
    edit->getTempoSequence().insertTempo (beats (8), 60.0);
    // 2–4 s at 120 bpm is beats 4 to 8, a 4-beat loop; two loops end at beat 12, and beats 8–12 at
    // 60 bpm take 4 s, so the end falls at 4 + 4 = 8 s.
    auto clip = track->insertMIDIClip ("m", TimeRange (secs (2), secs (4)), nullptr);
    clip->setNumberOfLoops (2);
    EXPECT_DOUBLE_EQ (clip->getLoopLengthBeats().inBeats(), 4.0);
    EXPECT_NEAR (clip->getEndBeat().inBeats(), 12.0, 1.0e-9);
    EXPECT_NEAR (clip->getPosition().getEnd().inSeconds(), 8.0, 1.0e-9);
}

TEST_F (Clips, MidiClipBasics)
{
    EXPECT_FALSE (track->containsAnyMIDIClips());
    auto clip = track->insertMIDIClip ("Verse", TimeRange (secs (1), secs (3)), nullptr);
    ASSERT_NE (clip, nullptr);
    EXPECT_TRUE (track->containsAnyMIDIClips());
    EXPECT_EQ (clip->getName(), "Verse");
    EXPECT_TRUE (clip->hasValidSequence());
    EXPECT_EQ (clip->getSequence().getMidiChannel().getChannelNumber(), 1);
    EXPECT_TRUE (clip->getSourceFileReference().isEmpty());

    clip->setMuted (true);
    EXPECT_TRUE (clip->isMuted());
    // 1–3 s at 120 bpm is beats 2 to 6; muting leaves the beats unchanged.
    EXPECT_DOUBLE_EQ (clip->getStartBeat().inBeats(), 2.0);
    EXPECT_DOUBLE_EQ (clip->getEndBeat().inBeats(), 6.0);
}
