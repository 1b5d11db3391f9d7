#pragma once

#include "engine/time/TimeTypes.h"

#include <vector>

namespace engine
{

// Beats <-> seconds for a list of tempo points with constant tempo between points. An immutable
// value: the message thread builds one from the tempo sequence and may hand a copy to the audio
// thread. Before the first point and after the last, the nearest point's tempo continues.
class TempoMap
{
public:
    struct Point
    {
        double startBeat = 0.0;
        double bpm = 120.0;
    };

    TempoMap();                                     // 120 bpm throughout
    explicit TempoMap (std::vector<Point> pointsInOrder);

    TimePosition toTime (BeatPosition) const noexcept;
    BeatPosition toBeats (TimePosition) const noexcept;

    // The index (in the order given) of the point in force at a beat or time: the last one
    // starting at or before it (the first one before the start).
    int getPointIndexAt (BeatPosition) const noexcept;
    int getPointIndexAt (TimePosition) const noexcept;

    double getBpmAt (BeatPosition b) const noexcept         { return segments[(size_t) getPointIndexAt (b)].bpm; }
    int getNumPoints() const noexcept                       { return (int) segments.size(); }

    static constexpr double minBpm = 1.0;
    static constexpr double maxBpm = 1000.0;
    static double sanitiseBpm (double) noexcept;

private:
    struct Segment
    {
        double startBeat, startSeconds, bpm;
    };

    std::vector<Segment> segments;
};

} // namespace engine
