// How many threads render the device's blocks: more only while the callback takes over 40 % of
// the period, fewer only when the rest would stay under 30 %, and never a change back and forth
// for a load between the two.

#include <gtest/gtest.h>

#include "engine/playback/RenderLoadGovernor.h"

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    constexpr int secondsToBlocks = (int) (rate / blockSize);

    // Feeds `seconds` of blocks whose load is what `work` (in periods of one thread's time)
    // gives on the threads chosen, as a perfectly parallel render would.
    // Blocks the system stops halfway through: every `every`th block takes `load` of the period
    // whatever the threads (0: none).
    struct Stops
    {
        int every = 0;
        double load = 0.0;
    };

    int play (engine::RenderLoadGovernor& governor, double work, double seconds, int maxThreads, int* changes = nullptr,
              Stops stops = {})
    {
        auto threads = governor.getThreads();

        for (int block = 0; block < (int) (seconds * secondsToBlocks); ++block)
        {
            const auto stopped = stops.every > 0 && block % stops.every == stops.every - 1;
            const auto next = governor.blockRendered (stopped ? stops.load : work / threads, maxThreads);

            if (changes != nullptr && next != threads)
                ++*changes;

            threads = next;
        }

        return threads;
    }
}

TEST (RenderLoadGovernor, ThreadsFollowTheLoad)
{
    struct Case { double work; int maxThreads; int threads; };

    // work = one thread's share of the period; settled on the fewest threads under 40 %.
    for (const auto& c : { Case { 0.01, 8, 1 }, Case { 0.35, 8, 1 }, Case { 0.55, 8, 2 }, Case { 0.85, 8, 3 },
                           Case { 1.40, 8, 5 }, Case { 3.00, 8, 8 }, Case { 3.00, 2, 2 }, Case { 0.85, 1, 1 } })
    {
        engine::RenderLoadGovernor governor;
        governor.prepare (rate, blockSize, c.maxThreads);
        EXPECT_EQ (play (governor, c.work, 10.0, c.maxThreads), c.threads) << "work " << c.work;

        if (c.threads < c.maxThreads)
        {
            EXPECT_LT (c.work / c.threads, engine::RenderLoadGovernor::growAbove) << "work " << c.work;
        }
    }
}

// A block the system stopped halfway through says nothing of the work: threads more would not
// have made it shorter, so it must not bring more of them.
TEST (RenderLoadGovernor, BlocksStoppedHalfwayBringNoMoreThreads)
{
    struct Case { double work; Stops stops; int threads; };

    for (const auto& c : { Case { 0.30, { 8, 1.5 }, 1 }, Case { 0.55, { 8, 1.5 }, 2 }, Case { 0.85, { 5, 3.0 }, 3 },
                           Case { 0.85, { 3, 1.2 }, 3 }, Case { 0.05, { 4, 2.5 }, 1 } })
    {
        engine::RenderLoadGovernor governor;
        governor.prepare (rate, blockSize, 8);
        int changes = 0;
        EXPECT_EQ (play (governor, c.work, 30.0, 8, &changes, c.stops), c.threads) << "work " << c.work << ", a stop every " << c.stops.every;
        EXPECT_LE (changes, c.threads - 1) << "work " << c.work << ", a stop every " << c.stops.every;
    }

    // Threads taken for a heavier load go back once it falls, stops or no stops.
    engine::RenderLoadGovernor governor;
    governor.prepare (rate, blockSize, 8);
    ASSERT_EQ (play (governor, 2.0, 2.0, 8), 7);
    EXPECT_EQ (play (governor, 0.55, 30.0, 8, nullptr, { 6, 2.0 }), 2);
}

TEST (RenderLoadGovernor, GivesThreadsBackWhenTheLoadFallsAndOnlyThen)
{
    engine::RenderLoadGovernor governor;
    governor.prepare (rate, blockSize, 8);
    ASSERT_EQ (play (governor, 2.0, 2.0, 8), 7);

    // Less work: threads go one at a time, not within the first second, and stop where one
    // fewer would take the callback over 30 %; there it stays without flapping.
    int changes = 0;
    EXPECT_EQ (play (governor, 0.7, 0.5, 8), 7);
    EXPECT_EQ (play (governor, 0.7, 30.0, 8, &changes), 3);
    EXPECT_EQ (changes, 4);
    changes = 0;
    EXPECT_EQ (play (governor, 0.7, 30.0, 8, &changes), 3);
    EXPECT_EQ (changes, 0);

    // A stopped or light session ends on the device thread alone.
    EXPECT_EQ (play (governor, 0.05, 10.0, 8), 1);
}

TEST (RenderLoadGovernor, ANewLimitOnThePoolIsKeptAtOnce)
{
    engine::RenderLoadGovernor governor;
    governor.prepare (rate, blockSize, 8);
    ASSERT_EQ (play (governor, 2.0, 1.0, 8), 7);
    EXPECT_EQ (governor.blockRendered (0.3, 3), 3);
    EXPECT_EQ (play (governor, 2.0, 1.0, 3), 3);
}
