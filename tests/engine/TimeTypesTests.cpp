/*
 * Fixes the strong typing of time values at compile time: no implicit conversion between seconds
 * and beats or between positions and durations, and only meaningful additions. It then checks
 * arithmetic, range behaviour and storage through a CachedValue at run time.
 */
#include "tests/engine/EngineTestSupport.h"

#include <type_traits>

using namespace orvanth::test;
using namespace engine;

// Seconds and beats, positions and lengths, never pass for one another.
static_assert (! std::is_convertible_v<BeatPosition, TimePosition>);
static_assert (! std::is_convertible_v<TimePosition, BeatPosition>);
static_assert (! std::is_convertible_v<TimeDuration, TimePosition>);
static_assert (! std::is_convertible_v<TimePosition, TimeDuration>);
static_assert (! std::is_convertible_v<BeatDuration, BeatPosition>);
// A bare double cannot build a position, so every value has to go through fromSeconds or
// fromBeats, as the secs and beats helpers do.
static_assert (! std::is_constructible_v<TimePosition, double>);
static_assert (! std::is_constructible_v<BeatPosition, double>);
static_assert (! std::is_convertible_v<double, TimeDuration>);

// Satisfied only when a + b is well formed, which lets static_assert test which additions exist.
template <typename A, typename B>
concept Addable = requires (A a, B b) { a + b; };

static_assert (Addable<TimePosition, TimeDuration>);
static_assert (! Addable<TimePosition, TimePosition>);
static_assert (! Addable<TimePosition, BeatDuration>);
static_assert (! Addable<BeatPosition, TimeDuration>);

TEST (TimeTypes, ArithmeticAndRanges)
{
    EXPECT_EQ (secs (2) + dur (1.5), secs (3.5));
    EXPECT_EQ (secs (5) - secs (2), dur (3));
    EXPECT_EQ (beats (4) + bdur (2) - bdur (1), beats (5));
    EXPECT_EQ (dur (2) * 3.0, dur (6));
    EXPECT_LT (secs (1), secs (2));

    TimeRange range (secs (2), dur (3));
    EXPECT_EQ (range.getEnd(), secs (5));
    EXPECT_TRUE (range.contains (secs (2)));
    // Ranges are half-open, start included and end excluded, so 2–5 does not overlap a range
    // starting at 5.
    EXPECT_FALSE (range.contains (secs (5)));
    EXPECT_TRUE (range.overlaps (TimeRange (secs (4.9), secs (9))));
    EXPECT_FALSE (range.overlaps (TimeRange (secs (5), secs (9))));

    // Reversed ends are put in order, giving 3 to 8 with a length of 5.
    TimeRange backwards (secs (8), secs (3));
    EXPECT_EQ (backwards.getStart(), secs (3));
    EXPECT_EQ (backwards.getLength(), dur (5));
    EXPECT_TRUE (TimeRange().isEmpty());

    EXPECT_EQ (toPosition (dur (4)), secs (4));
    EXPECT_EQ (toDuration (beats (4)), bdur (4));
}

TEST (TimeTypes, CachedValuesStoreTimesAsPlainNumbers)
{
    juce::ValueTree tree ("T");
    juce::CachedValue<TimePosition> position (tree, "p", nullptr);
    position = secs (1.25);
    EXPECT_DOUBLE_EQ (static_cast<double> (tree["p"]), 1.25);
    // The string "2.5" reads back as 2.5 s, so the cached value parses text properties too.
    tree.setProperty ("p", "2.5", nullptr);
    EXPECT_EQ (position.get(), secs (2.5));
}
