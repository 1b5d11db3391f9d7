/*
 * Defines positions and durations in seconds and in beats, ordered ranges of them, and a clip
 * placement made of a range and an offset. Each type wraps one double that is set only through
 * named factories such as fromSeconds and fromBeats, so a plain number never converts implicitly.
 * Position minus position gives a duration, and position plus duration gives a position; two
 * positions cannot be added. Comparisons are defaulted and compare the one stored number. The juce
 * VariantConverter specialisations store each type in a ValueTree as its bare number, with no unit
 * recorded.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <compare>

namespace engine
{

// Seconds and beats are separate types so that a seconds value can never be handed to a
// function that expects beats (or a position where a length is expected) without an explicit
// conversion through the tempo sequence.

struct TimeDuration
{
    // A default-constructed value is zero.
    constexpr TimeDuration() = default;
    // This is the only way to make a non-zero value. The double is stored as given, NaN and
    // infinities included.
    static constexpr TimeDuration fromSeconds (double s) noexcept  { TimeDuration d; d.seconds = s; return d; }
    constexpr double inSeconds() const noexcept                    { return seconds; }

    constexpr TimeDuration operator+ (TimeDuration o) const noexcept { return fromSeconds (seconds + o.seconds); }
    constexpr TimeDuration operator- (TimeDuration o) const noexcept { return fromSeconds (seconds - o.seconds); }
    // Durations can be negated; positions have no unary minus.
    constexpr TimeDuration operator-() const noexcept                { return fromSeconds (-seconds); }
    constexpr TimeDuration operator* (double f) const noexcept       { return fromSeconds (seconds * f); }
    constexpr TimeDuration operator/ (double f) const noexcept       { return fromSeconds (seconds / f); }
    TimeDuration& operator+= (TimeDuration o) noexcept               { seconds += o.seconds; return *this; }
    TimeDuration& operator-= (TimeDuration o) noexcept               { seconds -= o.seconds; return *this; }

    // The defaulted comparison works on the one double, so with a NaN stored every ordering test
    // is false.
    constexpr auto operator<=> (const TimeDuration&) const = default;

private:
    double seconds = 0.0;
};

struct TimePosition
{
    constexpr TimePosition() = default;
    static constexpr TimePosition fromSeconds (double s) noexcept  { TimePosition p; p.seconds = s; return p; }
    constexpr double inSeconds() const noexcept                    { return seconds; }

    constexpr TimePosition operator+ (TimeDuration d) const noexcept { return fromSeconds (seconds + d.inSeconds()); }
    constexpr TimePosition operator- (TimeDuration d) const noexcept { return fromSeconds (seconds - d.inSeconds()); }
    // Subtracting positions gives the distance between them: 5 s minus 2 s is a 3 s duration.
    constexpr TimeDuration operator- (TimePosition o) const noexcept { return TimeDuration::fromSeconds (seconds - o.seconds); }
    TimePosition& operator+= (TimeDuration d) noexcept               { seconds += d.inSeconds(); return *this; }
    TimePosition& operator-= (TimeDuration d) noexcept               { seconds -= d.inSeconds(); return *this; }

    constexpr auto operator<=> (const TimePosition&) const = default;

private:
    double seconds = 0.0;
};

struct BeatDuration
{
    constexpr BeatDuration() = default;
    static constexpr BeatDuration fromBeats (double b) noexcept    { BeatDuration d; d.beats = b; return d; }
    constexpr double inBeats() const noexcept                      { return beats; }

    constexpr BeatDuration operator+ (BeatDuration o) const noexcept { return fromBeats (beats + o.beats); }
    constexpr BeatDuration operator- (BeatDuration o) const noexcept { return fromBeats (beats - o.beats); }
    constexpr BeatDuration operator-() const noexcept                { return fromBeats (-beats); }
    constexpr BeatDuration operator* (double f) const noexcept       { return fromBeats (beats * f); }
    constexpr BeatDuration operator/ (double f) const noexcept       { return fromBeats (beats / f); }
    BeatDuration& operator+= (BeatDuration o) noexcept               { beats += o.beats; return *this; }
    BeatDuration& operator-= (BeatDuration o) noexcept               { beats -= o.beats; return *this; }

    constexpr auto operator<=> (const BeatDuration&) const = default;

private:
    double beats = 0.0;
};

struct BeatPosition
{
    constexpr BeatPosition() = default;
    static constexpr BeatPosition fromBeats (double b) noexcept    { BeatPosition p; p.beats = b; return p; }
    constexpr double inBeats() const noexcept                      { return beats; }

    constexpr BeatPosition operator+ (BeatDuration d) const noexcept { return fromBeats (beats + d.inBeats()); }
    constexpr BeatPosition operator- (BeatDuration d) const noexcept { return fromBeats (beats - d.inBeats()); }
    // Beat positions follow the same scheme: beat 6 minus beat 4 is a 2-beat duration.
    constexpr BeatDuration operator- (BeatPosition o) const noexcept { return BeatDuration::fromBeats (beats - o.beats); }
    BeatPosition& operator+= (BeatDuration d) noexcept               { beats += d.inBeats(); return *this; }
    BeatPosition& operator-= (BeatDuration d) noexcept               { beats -= d.inBeats(); return *this; }

    constexpr auto operator<=> (const BeatPosition&) const = default;

private:
    double beats = 0.0;
};

// Explicit moves between a position and the distance from zero.
constexpr TimePosition toPosition (TimeDuration d) noexcept { return TimePosition::fromSeconds (d.inSeconds()); }
// These keep the number and change only the type: the position 3 s becomes a 3 s duration.
constexpr TimeDuration toDuration (TimePosition p) noexcept { return TimeDuration::fromSeconds (p.inSeconds()); }
constexpr BeatPosition toPosition (BeatDuration d) noexcept { return BeatPosition::fromBeats (d.inBeats()); }
constexpr BeatDuration toDuration (BeatPosition p) noexcept { return BeatDuration::fromBeats (p.inBeats()); }

// A span of time. The start never lies after the end: a range given the other way round is
// stored in order, so a length is never negative.
struct TimeRange
{
    constexpr TimeRange() = default;
    // Either argument order gives the same range: (5 s, 2 s) is stored as start 2 s, end 5 s.
    // Equal ends give an empty range.
    constexpr TimeRange (TimePosition s, TimePosition e) noexcept : start (s < e ? s : e), end (s < e ? e : s) {}
    // A negative length gives a range that ends at s: (4 s, -1 s) becomes 3 s to 4 s.
    constexpr TimeRange (TimePosition s, TimeDuration length) noexcept : TimeRange (s, s + length) {}

    static constexpr TimeRange between (TimePosition a, TimePosition b) noexcept { return { a, b }; }

    constexpr TimePosition getStart() const noexcept  { return start; }
    constexpr TimePosition getEnd() const noexcept    { return end; }
    constexpr TimeDuration getLength() const noexcept { return end - start; }
    // A zero-length range is empty. A range holding a NaN is also empty, because the less-than
    // test fails.
    constexpr bool isEmpty() const noexcept           { return ! (start < end); }

    // The range is half-open: 2-5 s contains 2 s but not 5 s.
    constexpr bool contains (TimePosition t) const noexcept      { return start <= t && t < end; }
    // Ranges that only touch do not overlap: 0-2 s and 2-4 s give false.
    constexpr bool overlaps (const TimeRange& o) const noexcept  { return start < o.end && o.start < end; }

    // These go through the ordering constructor, so a start past the end swaps the two: 2-5 s with
    // start 6 s becomes 5-6 s.
    constexpr TimeRange withStart (TimePosition s) const noexcept     { return { s, end }; }
    constexpr TimeRange withEnd (TimePosition e) const noexcept       { return { start, e }; }
    // A negative length reaches back from the start: 2-5 s with length -1 s becomes 1-2 s.
    constexpr TimeRange withLength (TimeDuration l) const noexcept    { return { start, start + l }; }
    // The length is kept: 2-5 s moved to 10 s becomes 10-13 s.
    constexpr TimeRange movedToStartAt (TimePosition s) const noexcept { return { s, s + getLength() }; }

    constexpr bool operator== (const TimeRange&) const = default;

private:
    TimePosition start, end;
};

struct BeatRange
{
    constexpr BeatRange() = default;
    // Same ordering rule as TimeRange, in beats: (beat 8, beat 4) is stored as 4 to 8.
    constexpr BeatRange (BeatPosition s, BeatPosition e) noexcept : start (s < e ? s : e), end (s < e ? e : s) {}
    constexpr BeatRange (BeatPosition s, BeatDuration length) noexcept : BeatRange (s, s + length) {}

    constexpr BeatPosition getStart() const noexcept  { return start; }
    constexpr BeatPosition getEnd() const noexcept    { return end; }
    constexpr BeatDuration getLength() const noexcept { return end - start; }
    constexpr bool isEmpty() const noexcept           { return ! (start < end); }
    // Half-open as in TimeRange: beats 4-8 contain 4 but not 8.
    constexpr bool contains (BeatPosition b) const noexcept { return start <= b && b < end; }

    constexpr bool operator== (const BeatRange&) const = default;

private:
    BeatPosition start, end;
};

// Where a clip sits on its track: its time range, and how far into its source it begins.
struct ClipPosition
{
    TimeRange time;
    // The offset is held as given, with no check of its sign or against the range.
    TimeDuration offset;

    constexpr TimePosition getStart() const noexcept  { return time.getStart(); }
    constexpr TimePosition getEnd() const noexcept    { return time.getEnd(); }
    constexpr TimeDuration getLength() const noexcept { return time.getLength(); }
    constexpr TimeDuration getOffset() const noexcept { return offset; }

    // Two placements are equal only when both the range and the offset match.
    constexpr bool operator== (const ClipPosition&) const = default;
};

} // namespace engine

// Lets juce::CachedValue hold the time types directly (stored in the tree as plain numbers).
namespace juce
{
template <> struct VariantConverter<engine::TimePosition>
{
    // The tree holds only the number. The same property read through the BeatPosition converter
    // would be taken as beats, so the CachedValue's type decides the unit.
    static engine::TimePosition fromVar (const var& v)        { return engine::TimePosition::fromSeconds (static_cast<double> (v)); }
    static var toVar (const engine::TimePosition& t)          { return t.inSeconds(); }
};

template <> struct VariantConverter<engine::TimeDuration>
{
    static engine::TimeDuration fromVar (const var& v)        { return engine::TimeDuration::fromSeconds (static_cast<double> (v)); }
    static var toVar (const engine::TimeDuration& t)          { return t.inSeconds(); }
};

template <> struct VariantConverter<engine::BeatPosition>
{
    // A beat position is stored as its beat count, with nothing to tell it apart from seconds in
    // the tree.
    static engine::BeatPosition fromVar (const var& v)        { return engine::BeatPosition::fromBeats (static_cast<double> (v)); }
    static var toVar (const engine::BeatPosition& b)          { return b.inBeats(); }
};

template <> struct VariantConverter<engine::BeatDuration>
{
    static engine::BeatDuration fromVar (const var& v)        { return engine::BeatDuration::fromBeats (static_cast<double> (v)); }
    static var toVar (const engine::BeatDuration& b)          { return b.inBeats(); }
};
} // namespace juce
