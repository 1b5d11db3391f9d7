// How many threads render the device's blocks: more only while the callback takes over 40 % of
// the period for more than a moment (or is late), fewer when the rest would stay under 30 % or
// a try shows they stay under 40 %, and never a change back and forth for a steady load.

#include <gtest/gtest.h>

#include "engine/playback/RenderLoadGovernor.h"

#include <string>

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
            const auto next = governor.blockRendered (stopped ? stops.load : work / threads, blockSize, maxThreads);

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
                           Case { 1.40, 8, 4 }, Case { 3.00, 8, 8 }, Case { 3.00, 2, 2 }, Case { 0.85, 1, 1 } })
    {
        engine::RenderLoadGovernor governor;
        governor.prepare (rate, c.maxThreads);
        EXPECT_EQ (play (governor, c.work, 10.0, c.maxThreads), c.threads) << "work " << c.work;

        if (c.threads < c.maxThreads)
        {
            EXPECT_LT (c.work / c.threads, engine::RenderLoadGovernor::growAbove) << "work " << c.work;
        }
    }
}

// A callback inside its period is on time: it takes one more thread only when a load over the
// limit lasts, and one at a time. One over the period takes at once as many as bring it near 30 %.
TEST (RenderLoadGovernor, InsideThePeriodOnlyALastingLoadBringsAThread)
{
    struct Case { double work, seconds; int threads; };

    for (const auto& c : { Case { 0.75, 0.3, 1 }, Case { 0.95, 0.3, 1 }, Case { 0.75, 0.6, 2 }, Case { 0.95, 0.6, 2 },
                           Case { 0.95, 1.1, 3 }, Case { 1.2, 0.06, 5 }, Case { 2.0, 0.06, 7 } })
    {
        engine::RenderLoadGovernor governor;
        governor.prepare (rate, 8);
        EXPECT_EQ (play (governor, c.work, c.seconds, 8), c.threads) << "work " << c.work << " for " << c.seconds << " s";
    }
}

// The first notes of a chord cost more while their envelopes are in attack: 0.2 s at well over
// the limit, inside the period, must bring no thread, wherever it falls among the runs judged.
TEST (RenderLoadGovernor, ABurstInsideThePeriodBringsNoThread)
{
    for (const auto steadyBefore : { 0.0, 0.1, 0.25, 0.4, 0.45, 1.0 })
    {
        for (const auto burst : { 0.6, 0.9 })
        {
            engine::RenderLoadGovernor governor;
            governor.prepare (rate, 8);
            int changes = 0;
            play (governor, 0.3, steadyBefore, 8, &changes);
            play (governor, burst, 0.2, 8, &changes);
            EXPECT_EQ (play (governor, 0.3, 5.0, 8, &changes), 1) << "burst " << burst << " after " << steadyBefore << " s";
            EXPECT_EQ (changes, 0) << "burst " << burst << " after " << steadyBefore << " s";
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
        governor.prepare (rate, 8);
        int changes = 0;
        EXPECT_EQ (play (governor, c.work, 30.0, 8, &changes, c.stops), c.threads) << "work " << c.work << ", a stop every " << c.stops.every;
        // Growing, and at most one try of one fewer (there and back).
        EXPECT_LE (changes, c.threads + 1) << "work " << c.work << ", a stop every " << c.stops.every;
    }

    // Threads taken for a heavier load go back once it falls, stops or no stops.
    engine::RenderLoadGovernor governor;
    governor.prepare (rate, 8);
    ASSERT_EQ (play (governor, 2.0, 2.0, 8), 6);
    EXPECT_EQ (play (governor, 0.55, 30.0, 8, nullptr, { 6, 2.0 }), 2);
}

// Threads rarely share the work perfectly: when a second thread saves little (one thread 30 %,
// two 22 %), a load that took two threads for a moment must go back to one, although the mean
// of two, doubled, looks like too much for one.
TEST (RenderLoadGovernor, GoesBackToOneThreadThatCarriesTheLoadWhateverTheEstimate)
{
    struct Case { double loneLoad, pairLoad; int threads; };

    for (const auto& c : { Case { 0.30, 0.22, 1 }, Case { 0.36, 0.25, 1 }, Case { 0.55, 0.29, 2 } })
    {
        engine::RenderLoadGovernor governor;
        governor.prepare (rate, 8);
        ASSERT_EQ (play (governor, 0.55, 0.6, 8), 2);    // a heavy start takes a second thread
        auto threads = governor.getThreads();
        int changes = 0;

        for (int block = 0; block < 60 * secondsToBlocks; ++block)
        {
            const auto load = threads == 1 ? c.loneLoad : threads == 2 ? c.pairLoad : c.pairLoad * 2.0 / threads;
            const auto next = governor.blockRendered (load, blockSize, 8);
            changes += next != threads ? 1 : 0;
            threads = next;
        }

        EXPECT_EQ (threads, c.threads) << "one thread " << c.loneLoad << ", two " << c.pairLoad;
        EXPECT_LE (changes, 4) << "one thread " << c.loneLoad << ", two " << c.pairLoad;
    }
}

TEST (RenderLoadGovernor, GivesThreadsBackWhenTheLoadFallsAndOnlyThen)
{
    engine::RenderLoadGovernor governor;
    governor.prepare (rate, 8);
    ASSERT_EQ (play (governor, 2.0, 2.0, 8), 6);

    // Less work: threads go one at a time, a second apart, and stop at the fewest that keep the
    // callback under 40 %; there it stays without flapping.
    int changes = 0;
    EXPECT_GE (play (governor, 0.7, 0.5, 8), 5);
    EXPECT_EQ (play (governor, 0.7, 30.0, 8, &changes), 2);
    EXPECT_LE (changes, 4);
    changes = 0;
    EXPECT_EQ (play (governor, 0.7, 30.0, 8, &changes), 2);
    EXPECT_EQ (changes, 0);

    // A stopped or light session ends on the device thread alone.
    EXPECT_EQ (play (governor, 0.05, 10.0, 8), 1);
}

TEST (RenderLoadGovernor, ANewLimitOnThePoolIsKeptAtOnce)
{
    engine::RenderLoadGovernor governor;
    governor.prepare (rate, 8);
    ASSERT_EQ (play (governor, 2.0, 1.0, 8), 7);
    EXPECT_EQ (governor.blockRendered (0.3, blockSize, 3), 3);
    EXPECT_EQ (play (governor, 2.0, 1.0, 3), 3);
}

// The runs it judges are measured in time: whatever the block length, and when it changes under
// a playing edit (a JACK server changing its period), a load over the limit brings a thread
// after the same time, and a burst brings none.
TEST (RenderLoadGovernor, RunsLastTheSameTimeWhateverTheBlockLength)
{
    struct Case { int blockBefore, blockAfter; double work, seconds; int threads; };

    for (const auto& c : { Case { 64, 64, 0.95, 0.3, 1 },     Case { 64, 64, 0.95, 0.6, 2 },
                           Case { 2048, 2048, 0.95, 0.3, 1 }, Case { 2048, 2048, 0.95, 0.6, 2 },
                           Case { 256, 2048, 0.95, 0.3, 1 },  Case { 256, 2048, 0.95, 0.6, 2 },
                           Case { 2048, 64, 0.95, 0.3, 1 },   Case { 2048, 64, 0.95, 0.6, 2 } })
    {
        SCOPED_TRACE ("blocks of " + std::to_string (c.blockBefore) + " then " + std::to_string (c.blockAfter)
                      + ", work " + std::to_string (c.work) + " for " + std::to_string (c.seconds) + " s");
        engine::RenderLoadGovernor governor;
        governor.prepare (rate, 8);

        // Half the time at one block length, the rest at the other.
        int threads = governor.getThreads();
        long long played = 0;
        const auto total = (long long) (c.seconds * rate);

        while (played < total)
        {
            const auto block = played < total / 2 ? c.blockBefore : c.blockAfter;
            threads = governor.blockRendered (c.work / threads, block, 8);
            played += block;
        }

        EXPECT_EQ (threads, c.threads);
    }
}
