/*
 * Tests a publisher that hands one reader the latest of a series of heap snapshots while a writer
 * keeps replacing them. acquire pins a snapshot for the reader, release drops the pin, and
 * collectGarbage frees superseded snapshots that nobody pins. Tracked objects count themselves and
 * overwrite a mark when destroyed, so the tests can see both leaks and reads of freed snapshots.
 */
#include <gtest/gtest.h>

#include "engine/playback/SnapshotPublisher.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
    // Counts live objects and marks destroyed ones, so a use after free shows even without ASan.
    struct Tracked
    {
        static inline std::atomic<int> alive { 0 };
        static constexpr int liveMark = 0x5a5a5a5a;

        explicit Tracked (int v) : value (v) { ++alive; }
        // Any value other than liveMark, seen through a held pointer, means the snapshot was
        // destroyed while the reader still used it.
        ~Tracked() { mark = 0; --alive; }

        int value;
        std::atomic<int> mark { liveMark };
    };
}

TEST (SnapshotPublisher, ReaderAlwaysSeesALiveSnapshotWhilePublishingGoesOn)
{
    {
        engine::SnapshotPublisher<Tracked> publisher;
        publisher.publish (std::make_unique<Tracked> (0));

        std::atomic<bool> stop { false };
        std::atomic<int> deadSeen { 0 }, lastValueSeen { 0 };

        std::thread reader ([&]
        {
            while (! stop.load())
            {
                auto* snapshot = publisher.acquire();

                for (int i = 0; i < 50; ++i)
                    if (snapshot->mark.load() != Tracked::liveMark)
                        ++deadSeen;

                lastValueSeen = snapshot->value;
            }

            publisher.release();
        });

        for (int i = 1; i <= 20000; ++i)
        {
            // Nothing calls collectGarbage inside this loop, so the bound below needs publish
            // itself to keep superseded snapshots from piling up.
            publisher.publish (std::make_unique<Tracked> (i));

            // Never more than the latest plus the one the reader holds, once collected.
            ASSERT_LE (publisher.getNumAlive(), 2u);
        }

        // On a loaded machine the reader may not have run yet; let it see the last snapshot.
        for (int wait = 0; wait < 5000 && lastValueSeen.load() == 0; ++wait)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        stop = true;
        reader.join();

        EXPECT_EQ (deadSeen.load(), 0);
        EXPECT_GT (lastValueSeen.load(), 0);

        publisher.collectGarbage();
        EXPECT_EQ (publisher.getNumAlive(), 1u);
        EXPECT_EQ (publisher.getLatest()->value, 20000);
    }

    EXPECT_EQ (Tracked::alive.load(), 0);
}

TEST (SnapshotPublisher, SnapshotHeldByTheReaderSurvivesCollection)
{
    engine::SnapshotPublisher<Tracked> publisher;
    publisher.publish (std::make_unique<Tracked> (1));

    auto* held = publisher.acquire();
    publisher.publish (std::make_unique<Tracked> (2));
    publisher.publish (std::make_unique<Tracked> (3));
    // Snapshot 2 is neither pinned nor the latest, so it is the one freed; 1 (pinned) and 3
    // (latest) make the count of 2.
    publisher.collectGarbage();

    EXPECT_EQ (held->mark.load(), Tracked::liveMark);
    EXPECT_EQ (held->value, 1);
    EXPECT_EQ (publisher.getNumAlive(), 2u);

    // The test expects this second acquire to move the reader's pin to 3, so the next collection
    // can free 1.
    EXPECT_EQ (publisher.acquire()->value, 3);
    publisher.collectGarbage();
    EXPECT_EQ (publisher.getNumAlive(), 1u);
}
