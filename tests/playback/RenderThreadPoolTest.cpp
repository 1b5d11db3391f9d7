// The render workers: every task of every job runs exactly once, whoever asks and however many
// threads there are, and a job finishes even when the workers are taken by another caller.

#include <gtest/gtest.h>

#include "engine/playback/RenderThreadPool.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include <sys/resource.h>

using namespace std::chrono_literals;

namespace
{
    constexpr int maxTasks = 64;

    // Counts how often each task ran and on how many distinct threads the job ran.
    struct CountingJob final : engine::RenderThreadPool::Job
    {
        std::array<std::atomic<int>, maxTasks> runs {};
        std::array<std::atomic<std::thread::id>, maxTasks> ranOn {};

        void runTask (int index) noexcept override
        {
            ranOn[(size_t) index] = std::this_thread::get_id();
            runs[(size_t) index].fetch_add (1);
        }

        bool eachRanOnce (int numTasks) const
        {
            for (int i = 0; i < maxTasks; ++i)
                if (runs[(size_t) i].load() != (i < numTasks ? 1 : 0))
                    return false;

            return true;
        }
    };

    // Tasks that each wait until `threads` tasks are running at once: they meet only when that
    // many threads take part together.
    struct MeetingJob final : engine::RenderThreadPool::Job
    {
        const int threads;
        std::atomic<int> arrived { 0 };
        std::atomic<int> gaveUp { 0 };

        explicit MeetingJob (int numThreads) : threads (numThreads) {}

        void runTask (int) noexcept override
        {
            arrived.fetch_add (1);

            // Bounded: a pool that runs tasks one after another gives up here and fails below.
            for (int i = 0; i < 20000 && arrived.load() < threads; ++i)
                std::this_thread::sleep_for (std::chrono::microseconds (500));

            if (arrived.load() < threads)
                gaveUp.fetch_add (1);
        }
    };

    // Tasks long enough that every worker woken finds one left.
    struct SlowCountingJob final : engine::RenderThreadPool::Job
    {
        CountingJob counting;

        void runTask (int index) noexcept override
        {
            std::this_thread::sleep_for (std::chrono::microseconds (100));
            counting.runTask (index);
        }

        std::vector<std::thread::id> threadsUsed (int numTasks) const
        {
            std::vector<std::thread::id> seen;

            for (int i = 0; i < numTasks; ++i)
                if (std::find (seen.begin(), seen.end(), counting.ranOn[(size_t) i].load()) == seen.end())
                    seen.push_back (counting.ranOn[(size_t) i].load());

            return seen;
        }

        int numThreads (int numTasks) const     { return (int) threadsUsed (numTasks).size(); }
    };

    bool waitFor (const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s)
    {
        for (const auto deadline = std::chrono::steady_clock::now() + timeout; ! condition();)
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;

            std::this_thread::sleep_for (1ms);
        }

        return true;
    }

    // Times the calling thread gave up its CPU of its own accord: each sleep, futex wait or other
    // blocking call (a preemption is not counted).
    long voluntarySwitchesOfThisThread()
    {
        rusage usage {};
        getrusage (RUSAGE_THREAD, &usage);
        return usage.ru_nvcsw;
    }

    struct PoolCase
    {
        int threads;
        int tasks;
    };

    class EveryTaskOnce : public ::testing::TestWithParam<PoolCase> {};
}

TEST_P (EveryTaskOnce, OverManyJobs)
{
    const auto param = GetParam();
    engine::RenderThreadPool pool (param.threads);
    pool.start();
    EXPECT_EQ (pool.getNumWorkers(), param.threads - 1);

    for (int job = 0; job < 500; ++job)
    {
        CountingJob counting;
        pool.run (counting, param.tasks);
        ASSERT_TRUE (counting.eachRanOnce (param.tasks)) << "job " << job;
    }
}

INSTANTIATE_TEST_SUITE_P (RenderThreadPool, EveryTaskOnce,
                          ::testing::Values (PoolCase { 1, 64 }, PoolCase { 2, 0 }, PoolCase { 2, 1 }, PoolCase { 2, 3 },
                                             PoolCase { 4, 64 }, PoolCase { 8, 7 }, PoolCase { 8, 64 }),
                          [] (const auto& testInfo) { return std::to_string (testInfo.param.threads) + "_threads_"
                                                           + std::to_string (testInfo.param.tasks) + "_tasks"; });

TEST (RenderThreadPool, OneThreadRunsEveryTaskInOrderOnTheCaller)
{
    engine::RenderThreadPool pool (1);
    pool.start();
    EXPECT_EQ (pool.getNumWorkers(), 0);

    struct OrderJob final : engine::RenderThreadPool::Job
    {
        std::vector<int> order;
        std::thread::id caller = std::this_thread::get_id();
        bool allOnCaller = true;

        void runTask (int index) noexcept override
        {
            order.push_back (index);
            allOnCaller = allOnCaller && std::this_thread::get_id() == caller;
        }
    } job;

    job.order.reserve (8);
    pool.run (job, 8);
    EXPECT_EQ (job.order, (std::vector<int> { 0, 1, 2, 3, 4, 5, 6, 7 }));
    EXPECT_TRUE (job.allOnCaller);
}

TEST (RenderThreadPool, TwoCallersAtOnceBothFinishTheirJobs)
{
    // The device thread and an export may ask at the same moment: one gets the workers, the
    // other renders alone; neither waits for the other.
    engine::RenderThreadPool pool (4);
    pool.start();
    std::atomic<bool> failed { false };

    auto caller = [&]
    {
        for (int job = 0; job < 300; ++job)
        {
            CountingJob counting;
            pool.run (counting, 40);

            if (! counting.eachRanOnce (40))
                failed = true;
        }
    };

    std::thread other (caller);
    caller();
    other.join();
    EXPECT_FALSE (failed.load());
}

TEST (RenderThreadPool, AJobInsideATaskRunsOnThatTasksThread)
{
    engine::RenderThreadPool pool (3);
    pool.start();

    struct OuterJob final : engine::RenderThreadPool::Job
    {
        engine::RenderThreadPool& pool;
        std::array<CountingJob, 6> inner;

        explicit OuterJob (engine::RenderThreadPool& p) : pool (p) {}

        void runTask (int index) noexcept override
        {
            pool.run (inner[(size_t) index], 5);
        }
    } outer (pool);

    pool.run (outer, 6);

    for (auto& inner : outer.inner)
        EXPECT_TRUE (inner.eachRanOnce (5));
}

TEST (RenderThreadPool, ChangingTheThreadCountWhileJobsRunLosesNoTask)
{
    engine::RenderThreadPool pool (4);
    pool.start();
    std::atomic<bool> done { false }, failed { false };

    std::thread renderer ([&]
    {
        while (! done.load())
        {
            CountingJob counting;
            pool.run (counting, 32);

            if (! counting.eachRanOnce (32))
                failed = true;
        }
    });

    for (const auto threads : { 1, 6, 2, 8, 1, 3 })
    {
        pool.setNumThreads (threads);
        EXPECT_EQ (pool.getNumWorkers(), threads - 1);
    }

    done = true;
    renderer.join();
    EXPECT_FALSE (failed.load());
}

TEST (RenderThreadPool, WorkersTakeTasksBesideTheCaller)
{
    // Tasks that each wait until every thread of the pool holds one can only all meet if the
    // workers really take tasks at the same time as the caller, right from the first job.
    constexpr int threads = 4;
    engine::RenderThreadPool pool (threads);
    pool.start();

    for (int round = 0; round < 3; ++round)
    {
        MeetingJob job (threads);
        pool.run (job, threads);
        EXPECT_EQ (job.gaveUp.load(), 0) << "round " << round;
    }
}

TEST (RenderThreadPool, AJobTakesNoMoreThreadsThanItAllows)
{
    // Tasks long enough that every worker woken would find one left: more threads than allowed
    // would show up among the threads a job ran on.
    engine::RenderThreadPool pool (8);
    pool.start();

    for (const int allowed : { 1, 2, 3, 0 })
    {
        pool.resetMostWorkersInOneJob();
        int mostThreads = 0;

        for (int job = 0; job < 50; ++job)
        {
            SlowCountingJob slow;
            pool.run (slow, 16, allowed);
            ASSERT_TRUE (slow.counting.eachRanOnce (16)) << "allowed " << allowed << ", job " << job;
            mostThreads = std::max (mostThreads, slow.numThreads (16));
        }

        const auto limit = allowed > 0 ? allowed : 8;
        EXPECT_LE (mostThreads, limit) << "allowed " << allowed;
        EXPECT_LE (pool.getMostWorkersInOneJob(), limit - 1) << "allowed " << allowed;
        EXPECT_EQ (pool.getMostWorkersInOneJob() + 1 >= mostThreads, true) << "allowed " << allowed;
    }
}

TEST (RenderThreadPool, ARealTimeCallerRunsEveryUnstartedTaskAndNeverSleepsInTheJoin)
{
    // The one worker is held inside the task it began until the caller has run every other task
    // and waited a while in the join for that one.
    constexpr int numTasks = 8;
    engine::RenderThreadPool pool (2);
    pool.start();

    struct HeldWorkerJob final : engine::RenderThreadPool::Job
    {
        const std::thread::id caller = std::this_thread::get_id();
        std::atomic<int> onCaller { 0 }, onWorker { 0 };
        std::atomic<bool> workerHolds { false }, released { false }, noWorkerCame { false };
        std::atomic<long> callerSwitchesAfterItsTasks { 0 };

        void runTask (int) noexcept override
        {
            if (std::this_thread::get_id() != caller)
            {
                onWorker.fetch_add (1);
                workerHolds = true;

                while (! released.load())
                    std::this_thread::sleep_for (1ms);

                return;
            }

            // The caller's first task waits for the worker to begin one, so that one is unfinished
            // while the caller joins.
            if (! waitFor ([this] { return workerHolds.load(); }))
                noWorkerCame = true;

            onCaller.fetch_add (1);
            callerSwitchesAfterItsTasks = voluntarySwitchesOfThisThread();
        }
    } job;

    std::thread releaser ([&job]
    {
        waitFor ([&job] { return job.onCaller.load() >= numTasks - 1; });
        std::this_thread::sleep_for (50ms);
        job.released = true;
    });

    pool.run (job, numTasks, 0, engine::RenderThreadPool::Caller::realTime);
    const auto callerSwitchesAfterJoin = voluntarySwitchesOfThisThread();
    releaser.join();

    ASSERT_FALSE (job.noWorkerCame.load());
    EXPECT_EQ (job.onWorker.load(), 1);
    EXPECT_EQ (job.onCaller.load(), numTasks - 1);
    EXPECT_EQ (callerSwitchesAfterJoin, job.callerSwitchesAfterItsTasks.load()) << "the caller slept while it waited";
}

namespace
{
    // Stands in for the system's scheduling call: refuses the first two workers that ask.
    struct RefusingScheduler
    {
        static inline std::atomic<int> calls { 0 };
        static inline std::array<std::atomic<std::thread::id>, 2> refused {};

        static int set (int, int) noexcept
        {
            const auto call = calls.fetch_add (1);

            if (call >= (int) refused.size())
                return 0;

            refused[(size_t) call] = std::this_thread::get_id();
            return EPERM;
        }

        static bool wasRefused (std::thread::id thread)
        {
            return std::any_of (refused.begin(), refused.end(), [thread] (const auto& id) { return id.load() == thread; });
        }
    };
}

TEST (RenderThreadPool, ARealTimeCallersWorkGoesOnlyToWorkersThatTookItsScheduling)
{
    constexpr int threads = 4;
    RefusingScheduler::calls = 0;
    engine::RenderThreadPool pool (threads, RefusingScheduler::set);
    pool.start();
    pool.shareCallerPriority();
    ASSERT_TRUE (waitFor ([&pool] { return RefusingScheduler::calls.load() == threads - 1 && pool.getNumRealTimeWorkers() == 1; }));

    pool.resetMostWorkersInOneJob();

    for (int job = 0; job < 50; ++job)
    {
        SlowCountingJob slow;
        pool.run (slow, 16, 0, engine::RenderThreadPool::Caller::realTime);
        ASSERT_TRUE (slow.counting.eachRanOnce (16)) << "job " << job;

        for (const auto thread : slow.threadsUsed (16))
            ASSERT_FALSE (RefusingScheduler::wasRefused (thread)) << "job " << job << " ran on a refused worker";
    }

    EXPECT_EQ (pool.getMostWorkersInOneJob(), 1);

    // An export takes every worker.
    MeetingJob exportJob (threads);
    pool.run (exportJob, threads);
    EXPECT_EQ (exportJob.gaveUp.load(), 0);
}
