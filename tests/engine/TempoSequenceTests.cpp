/*
 * Tests the edit's tempo sequence: beat/second conversions across one or more tempo changes, the
 * rules for inserting and removing tempos, bpm limits, tracking tree edits and undo, time
 * signatures, repair of malformed tempo trees and a standalone TempoMap's extrapolation. Each
 * fixture test starts from an empty edit, whose sequence holds a single 120 bpm tempo at beat 0.
 */
#include "tests/engine/EngineTestSupport.h"

using namespace orvanth::test;
using namespace engine;

namespace
{
// An absolute tolerance, applied to beats and to seconds alike.
constexpr double tolerance = 1.0e-9;

struct BeatTime
{
    double beats, seconds;
};

// Each row is checked in both directions through both pairs of conversion functions, which must
// agree with each other.
void expectConversions (const TempoSequence& tempo, std::initializer_list<BeatTime> table)
{
    for (auto& row : table)
    {
        SCOPED_TRACE ("beat " + std::to_string (row.beats) + " / " + std::to_string (row.seconds) + " s");
        EXPECT_NEAR (tempo.toTime (beats (row.beats)).inSeconds(), row.seconds, tolerance);
        EXPECT_NEAR (tempo.toBeats (secs (row.seconds)).inBeats(), row.beats, tolerance);
        EXPECT_NEAR (tempo.beatsToTime (beats (row.beats)).inSeconds(), row.seconds, tolerance);
        EXPECT_NEAR (tempo.timeToBeats (secs (row.seconds)).inBeats(), row.beats, tolerance);
    }
}

class Tempo : public ::testing::Test
{
protected:
    std::unique_ptr<Edit> edit = makeEmptyEdit();
    TempoSequence& tempo = edit->getTempoSequence();
};
} // namespace

TEST_F (Tempo, ConstantTempoOf120)
{
    // At 120 bpm one beat lasts 0.5 s, so beat 7.5 is at 3.75 s.
    expectConversions (tempo, { { 0, 0 }, { 1, 0.5 }, { 2, 1 }, { 4, 2 }, { 7.5, 3.75 }, { 8, 4 }, { 16, 8 }, { 1000, 500 } });
}

TEST_F (Tempo, ChangeTo60AtBeat8)
{
    auto change = tempo.insertTempo (beats (8), 60.0);
    ASSERT_NE (change, nullptr);
    EXPECT_EQ (tempo.getNumTempos(), 2);
    // The new tempo is at index 1 because it follows the initial tempo at beat 0.
    EXPECT_EQ (tempo.getTempo (1), change.get());

    // Beats 0..8 at 120 bpm take 4 s; each later beat takes 1 s.
    expectConversions (tempo, { { 0, 0 }, { 4, 2 }, { 7, 3.5 }, { 8, 4 }, { 9, 5 }, { 10.5, 6.5 }, { 16, 12 }, { 24, 20 } });

    EXPECT_DOUBLE_EQ (tempo.getTempoAt (secs (3.9)).getBpm(), 120.0);
    // A tempo takes effect exactly at its start time: 4.0 s already reads as 60 bpm.
    EXPECT_DOUBLE_EQ (tempo.getTempoAt (secs (4.0)).getBpm(), 60.0);
    EXPECT_DOUBLE_EQ (tempo.getTempoAt (beats (100)).getBpm(), 60.0);
    EXPECT_NEAR (change->getStartTime().inSeconds(), 4.0, tolerance);
}

TEST_F (Tempo, ConversionsAreInversesEverywhere)
{
    // Three segments with uneven bpm and non-integer starts; the loops below round-trip many
    // points across all of them.
    tempo.insertTempo (beats (3.3), 97.0);
    tempo.insertTempo (beats (11), 200.0);
    tempo.getTempo (0)->setBpm (61.5);

    for (double b = 0.0; b < 40.0; b += 0.37)
        EXPECT_NEAR (tempo.toBeats (tempo.toTime (beats (b))).inBeats(), b, tolerance);

    for (double t = 0.0; t < 30.0; t += 0.29)
        EXPECT_NEAR (tempo.toTime (tempo.toBeats (secs (t))).inSeconds(), t, tolerance);
}

TEST_F (Tempo, InsertTempoGoesAfterTheTempoInForceWithItsBpm)
{
    tempo.insertTempo (beats (8), 60.0);
    // 8 s is 4 s past the change at 4 s, which is 4 beats at 60 bpm after beat 8, so beat 12; with
    // no bpm given, the new point copies the 60 bpm in force there.
    auto atTwelveBeats = tempo.insertTempo (secs (8.0));  // beat 12, inside the 60 bpm stretch
    ASSERT_NE (atTwelveBeats, nullptr);
    EXPECT_EQ (tempo.getNumTempos(), 3);
    EXPECT_EQ (tempo.getTempo (2), atTwelveBeats.get());
    EXPECT_NEAR (atTwelveBeats->getStartBeat().inBeats(), 12.0, tolerance);
    EXPECT_DOUBLE_EQ (atTwelveBeats->getBpm(), 60.0);
}

TEST_F (Tempo, RepeatedInsertAtZeroStacksAndTheNewestRules)
{
    // What the server's tempo request does each time: try to remove every tempo, insert at 0, set.
    for (double bpm : { 90.0, 140.0, 75.0 })
    {
        auto n = tempo.getNumTempos();

        // removeTempo(0) never removes the first tempo, so these calls remove nothing and each
        // insert at 0 stacks one more point: 1, then 2, 3, 4 tempos.
        for (int i = 0; i < n; ++i)
            tempo.removeTempo (0, false);

        auto point = tempo.insertTempo (secs (0));
        ASSERT_NE (point, nullptr);
        point->setBpm (bpm);
        tempo.updateTempoData();

        EXPECT_DOUBLE_EQ (tempo.getTempoAt (secs (0)).getBpm(), bpm);
        EXPECT_DOUBLE_EQ (tempo.getTempoAt (secs (10)).getBpm(), bpm);
        // At any bpm, bpm/60 beats take exactly 1 s; at 90 bpm that is 1.5 beats.
        EXPECT_NEAR (tempo.toTime (beats (bpm / 60.0)).inSeconds(), 1.0, tolerance);
    }

    EXPECT_EQ (tempo.getNumTempos(), 4);
    // The original 120 bpm tempo is still at index 0, underneath the stacked points.
    EXPECT_DOUBLE_EQ (tempo.getTempo (0)->getBpm(), 120.0);
}

TEST_F (Tempo, FirstTempoIsNeverRemoved)
{
    tempo.insertTempo (beats (4), 100.0);
    // Index 0 stays even with the second argument true, and out-of-range indices 7 and -1 are
    // ignored.
    tempo.removeTempo (0, true);
    EXPECT_EQ (tempo.getNumTempos(), 2);
    tempo.removeTempo (1, false);
    EXPECT_EQ (tempo.getNumTempos(), 1);
    tempo.removeTempo (0, false);
    tempo.removeTempo (7, false);
    tempo.removeTempo (-1, false);
    EXPECT_EQ (tempo.getNumTempos(), 1);
}

TEST_F (Tempo, BpmStaysWithinRange)
{
    auto* first = tempo.getTempo (0);
    first->setBpm (0.0);
    EXPECT_DOUBLE_EQ (first->getBpm(), TempoMap::minBpm);
    first->setBpm (1.0e9);
    EXPECT_DOUBLE_EQ (first->getBpm(), TempoMap::maxBpm);
    first->setBpm (300.0);
    first->setBpm (std::nan (""));
    // NaN leaves the previous 300 in place; 1 bpm is within range, so one beat lasts 60 s.
    EXPECT_DOUBLE_EQ (first->getBpm(), 300.0);
    first->setBpm (1.0);
    EXPECT_DOUBLE_EQ (first->getBpm(), 1.0);
    EXPECT_NEAR (tempo.toTime (beats (1)).inSeconds(), 60.0, tolerance);
}

TEST_F (Tempo, ChangesThroughTheTreeAndUndoReachTheConversions)
{
    auto& undo = edit->getUndoManager();
    undo.beginNewTransaction();
    tempo.insertTempo (beats (8), 60.0);
    undo.beginNewTransaction();
    // With 60 bpm from beat 8 (at 4 s), beat 10 is at 4 + 2 = 6 s; after undo, 120 bpm throughout
    // puts it at 5 s.
    EXPECT_NEAR (tempo.toTime (beats (10)).inSeconds(), 6.0, tolerance);

    undo.undo();
    EXPECT_EQ (tempo.getNumTempos(), 1);
    EXPECT_NEAR (tempo.toTime (beats (10)).inSeconds(), 5.0, tolerance);

    undo.redo();
    EXPECT_EQ (tempo.getNumTempos(), 2);
    EXPECT_NEAR (tempo.toTime (beats (10)).inSeconds(), 6.0, tolerance);

    // The tree is written directly without undo; 60 bpm from beat 0 puts beat 10 at 10 s, so the
    // conversions follow raw property edits too.
    tempo.getTempo (0)->state.setProperty (IDs::bpm, 60.0, nullptr);
    EXPECT_NEAR (tempo.toTime (beats (10)).inSeconds(), 10.0, tolerance);
}

TEST_F (Tempo, TimeSignatures)
{
    auto threeFour = tempo.insertTimeSig (beats (8));
    ASSERT_NE (threeFour, nullptr);
    // The numerator is set after the insert; 3.9 s falls before beat 8, which is at 4 s.
    threeFour->numerator = 3;
    EXPECT_EQ (tempo.getTimeSigAt (secs (3.9)).numerator.get(), 4);
    EXPECT_EQ (tempo.getTimeSigAt (secs (4.0)).numerator.get(), 3);
    EXPECT_EQ (tempo.getTimeSigAt (secs (4.0)).getStringTimeSig(), "3/4");
    tempo.removeTimeSig (0);
    // The count stays at 2 because the first time signature, like the first tempo, is kept.
    EXPECT_EQ (tempo.getNumTimeSigs(), 2);
}

TEST (TempoSanitising, BrokenTempoTreesBecomeUsable)
{
    juce::ValueTree sequence (IDs::TEMPOSEQUENCE);
    auto addTempo = [&] (juce::var beat, juce::var bpm)
    {
        juce::ValueTree t (IDs::TEMPO);
        t.setProperty (IDs::startBeat, beat, nullptr);
        t.setProperty (IDs::bpm, bpm, nullptr);
        sequence.appendChild (t, nullptr);
    };

    // The children are out of order, one bpm is not a number, and one start is negative with zero
    // bpm. Sanitising is expected to sort them by start, move the negative start to 0, add a time
    // signature and raise every bpm to at least minBpm.
    addTempo (8.0, 60.0);
    addTempo (2.0, "not a number");
    addTempo (-4.0, 0.0);
    TempoSequence::sanitiseState (sequence);

    std::vector<double> starts;

    for (const auto& child : sequence)
        if (child.hasType (IDs::TEMPO))
            starts.push_back (static_cast<double> (child[IDs::startBeat]));

    ASSERT_EQ (starts.size(), 3u);
    EXPECT_DOUBLE_EQ (starts[0], 0.0);
    EXPECT_DOUBLE_EQ (starts[1], 2.0);
    EXPECT_DOUBLE_EQ (starts[2], 8.0);
    EXPECT_TRUE (sequence.getChildWithName (IDs::TIMESIG).isValid());

    for (const auto& child : sequence)
    {
        if (child.hasType (IDs::TEMPO))
        {
            EXPECT_GE (static_cast<double> (child[IDs::bpm]), TempoMap::minBpm);
        }
    }
}

TEST (TempoMapValue, ExtrapolatesBeforeTheStartAndAfterTheEnd)
{
    // The points are at beat 0 (120 bpm) and beat 4 (60 bpm, reached at 2 s). The first tempo
    // extends backwards, so beat -2 is at -1 s, and the last extends forwards, so beat 104 is at 2
    // + 100 = 102 s. The index clamps to 0 before the start; 2 s is where the second point begins,
    // giving index 1.
    TempoMap map ({ { 0.0, 120.0 }, { 4.0, 60.0 } });
    EXPECT_NEAR (map.toTime (beats (-2)).inSeconds(), -1.0, tolerance);
    EXPECT_NEAR (map.toBeats (secs (-1)).inBeats(), -2.0, tolerance);
    EXPECT_NEAR (map.toTime (beats (104)).inSeconds(), 102.0, tolerance);
    EXPECT_EQ (map.getPointIndexAt (beats (-5)), 0);
    EXPECT_EQ (map.getPointIndexAt (secs (2.0)), 1);
}
