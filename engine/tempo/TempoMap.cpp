/*
 * Converts between beat and second positions by turning tempo points into segments, each storing
 * where it starts in both beats and seconds. The constructor adds up seconds point by point, so a
 * lookup is a binary search for the segment in force followed by one linear step at that segment's
 * tempo. With no points given, the map still has one segment at beat 0 and 120 bpm.
 */
#include "engine/tempo/TempoMap.h"

#include <algorithm>
#include <cmath>

namespace engine
{

double TempoMap::sanitiseBpm (double bpm) noexcept
{
    // NaN and infinities fall back to 120 bpm. Other values are clamped, e.g. 2000 becomes 1000.
    if (! std::isfinite (bpm))
        return 120.0;

    return std::clamp (bpm, minBpm, maxBpm);
}

TempoMap::TempoMap() : TempoMap (std::vector<Point> { Point {} }) {}

TempoMap::TempoMap (std::vector<Point> points)
{
    if (points.empty())
        points.push_back ({});

    segments.reserve (points.size());

    for (auto& p : points)
    {
        auto startBeat = std::isfinite (p.startBeat) ? p.startBeat : 0.0;
        auto bpm = sanitiseBpm (p.bpm);

        if (segments.empty())
        {
            // The first tempo reaches back to beat 0.
            segments.push_back ({ startBeat, startBeat * 60.0 / bpm, bpm });
            continue;
        }

        auto& previous = segments.back();
        startBeat = std::max (startBeat, previous.startBeat);  // points out of order count from the one before
        // With points {0, 120} and {4, 60}, the second segment starts at 0 + 4 * 60 / 120 = 2 s.
        segments.push_back ({ startBeat, previous.startSeconds + (startBeat - previous.startBeat) * 60.0 / previous.bpm, bpm });
    }
}

int TempoMap::getPointIndexAt (BeatPosition beat) const noexcept
{
    auto b = beat.inBeats();
    auto it = std::upper_bound (segments.begin(), segments.end(), b,
                                [] (double value, const Segment& s) { return value < s.startBeat; });
    // Anything before the first segment maps to index 0, so the first tempo also reaches
    // backwards.
    return it == segments.begin() ? 0 : (int) (it - segments.begin()) - 1;
}

int TempoMap::getPointIndexAt (TimePosition time) const noexcept
{
    auto t = time.inSeconds();
    auto it = std::upper_bound (segments.begin(), segments.end(), t,
                                [] (double value, const Segment& s) { return value < s.startSeconds; });
    return it == segments.begin() ? 0 : (int) (it - segments.begin()) - 1;
}

TimePosition TempoMap::toTime (BeatPosition beat) const noexcept
{
    auto& s = segments[(size_t) getPointIndexAt (beat)];
    // Continuing the example, beat 6 falls in the 60 bpm segment: 2 + (6 - 4) * 60 / 60 = 4 s.
    // toBeats (4 s) gives back 4 + (4 - 2) * 60 / 60 = 6.
    return TimePosition::fromSeconds (s.startSeconds + (beat.inBeats() - s.startBeat) * 60.0 / s.bpm);
}

BeatPosition TempoMap::toBeats (TimePosition time) const noexcept
{
    auto& s = segments[(size_t) getPointIndexAt (time)];
    return BeatPosition::fromBeats (s.startBeat + (time.inSeconds() - s.startSeconds) * s.bpm / 60.0);
}

} // namespace engine
