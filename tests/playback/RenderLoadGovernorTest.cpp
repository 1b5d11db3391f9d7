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
    int play (engine::RenderLoadGovernor& governor, double work, double seconds, int maxThreads, int* changes = nullptr)
    {
        auto threads = governor.getThreads();

        for (int block = 0; block < (int) (seconds * secondsToBlocks); ++block)
        {
            const auto next = governor.blockRendered (work / threads, maxThreads);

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
