#pragma once

#include "tests/playback/JackClock.h"
#include "tests/server/ServerTestFixture.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace orvanth::test
{
// Position notices (seconds) with the audio clock's time when they arrived, for a while.
inline std::vector<std::pair<double, float>> positionNoticesFor (ServerSession& session, const JackClock& clock,
                                                                 std::chrono::milliseconds window)
{
    std::vector<std::pair<double, float>> positions;
    const auto until = std::chrono::steady_clock::now() + window;

    while (std::chrono::steady_clock::now() < until)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (until - std::chrono::steady_clock::now());
        auto message = session.client.waitFor ("/daw/position/update", std::max (left, std::chrono::milliseconds (1)));

        if (message && message->floatAt (0))
            positions.emplace_back (clock.nowSeconds(), *message->floatAt (0));
    }

    return positions;
}

// The slope of position against arrival time (least squares): the timer's jitter on single
// notices averages out.
inline double secondsPerSecond (const std::vector<std::pair<double, float>>& positions)
{
    double sumT = 0, sumP = 0, sumTT = 0, sumTP = 0;
    const auto origin = positions.front().first;

    for (auto& [time, position] : positions)
    {
        const auto t = time - origin;
        sumT += t;
        sumP += position;
        sumTT += t * t;
        sumTP += t * position;
    }

    const auto n = (double) positions.size();
    return (n * sumTP - sumT * sumP) / (n * sumTT - sumT * sumT);
}
} // namespace orvanth::test
