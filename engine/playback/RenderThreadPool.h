#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace engine
{

/** A fixed set of worker threads that render the independent parts of a block (the tracks)
    beside the thread that asks for the block: the device thread, or an export.

    The asking thread hands out tasks through one atomic index that every participant takes from,
    itself included, so it never sits idle while there is work and never depends on a worker
    waking up in time: when the workers are slow it simply does more of the tasks. It then waits,
    spinning and yielding, only for tasks that a worker has already begun.

    Workers sleep on a futex-backed atomic between blocks. Nothing on the way from run() to the
    end of a block allocates or takes a lock.
*/
class RenderThreadPool
{
public:
    /** Work split into numbered tasks that may run at the same time, each on one thread. */
    struct Job
    {
        virtual ~Job() = default;
        virtual void runTask (int taskIndex) noexcept = 0;
    };

    /** numThreads counts the asking thread too: 1 means no workers (every task on the caller);
        0 or less means one per CPU this process may use (see AllowedCpus).
    */
    explicit RenderThreadPool (int numThreads = 0);
    ~RenderThreadPool();

    /** Message thread: the threads that render together, the asking one included. Workers that
        are running are replaced by the new number (waiting for a block in progress to finish).
    */
    void setNumThreads (int numThreads);

    /** The number of threads asked for (always at least 1). */
    int getNumThreads() const noexcept      { return numThreadsWanted; }

    /** Message thread: starts the workers when they are not running (none with one thread, but
        a later setNumThreads starts them).
    */
    void start();

    /** Message thread: ends the workers and waits for them. */
    void stop();

    /** Workers running now (0 before start() or with one thread). */
    int getNumWorkers() const noexcept      { return numWorkersRunning.load(); }

    /** Runs tasks 0 .. numTasks - 1 of the job, each exactly once, on the workers and the calling
        thread, and returns when every one has finished. When no workers run, or another thread's
        job has them, the caller runs all the tasks itself, in order.

        maxThreads (the caller included) limits how many threads take part: only that many
        workers less one are woken, and no other joins. 0 or less: every worker may.
    */
    void run (Job&, int numTasks, int maxThreads = 0) noexcept;

    /** How many workers ran at least one task of a job, at most, since the last reset. A job
        the caller ran alone counts 0.
    */
    int getMostWorkersInOneJob() const noexcept     { return mostWorkersInOneJob.load(); }
    void resetMostWorkersInOneJob() noexcept        { mostWorkersInOneJob = 0; }

    /** Real-time thread: asks the workers to take on the calling thread's scheduling policy and
        priority. Each worker tries at its next wake-up; where the system refuses, it carries on
        as it is, quietly.
    */
    void shareCallerPriority() noexcept;

    /** Message thread: writes one line to the log the first time a worker was refused the
        priority it asked for (a worker cannot log from where it asks: it is about to render).
    */
    void logRefusedPriorityOnce();

    /** One thread per CPU this process may use (see AllowedCpus): the device's, or an
        export's, and one worker for each other CPU.
    */
    static int getDefaultNumThreads();

private:
    static constexpr juce::uint32 openFlag = 1u << 31;

    int numThreadsWanted = 1;
    bool started = false;
    std::vector<std::thread> workers;
    std::atomic<int> numWorkersRunning { 0 };
    std::atomic<bool> stopping { false };

    // One job at a time: a second caller meanwhile runs its tasks alone.
    std::atomic<bool> busy { false };

    // The job on offer; written only while no worker is inside (see `gate`).
    std::atomic<Job*> currentJob { nullptr };
    std::atomic<int> numTasksOffered { 0 };
    std::atomic<int> nextTask { 0 };
    std::atomic<int> tasksFinished { 0 };
    std::atomic<juce::uint32> workersAllowed { 0 };
    std::atomic<int> workersTookPart { 0 }, mostWorkersInOneJob { 0 };

    // openFlag while workers may join the job, plus the number of workers inside it (never more
    // than workersAllowed).
    std::atomic<juce::uint32> gate { 0 };

    // Bumped for every job (and to stop): the word the sleeping workers wait on.
    std::atomic<juce::uint32> wakeCount { 0 };
    std::atomic<int> numSleeping { 0 };

    // Scheduling asked for by the device thread: policy and priority, plus a change count that
    // tells the workers to try again.
    std::atomic<int> wantedPolicy { 0 }, wantedPriority { 0 };
    std::atomic<juce::uint32> priorityRequests { 0 };
    std::atomic<int> refusedPriorityError { 0 };
    bool refusalLogged = false;

    void workerLoop (juce::uint32 wakeCountAtStart);
    void joinCurrentJob() noexcept;
    int takeTasks (Job&, int numTasks) noexcept;
    void waitForJobToFinish (int numTasks) noexcept;
    void applyWantedPriority (juce::uint32& requestsSeen) noexcept;
    void acquireExclusively() noexcept;

    JUCE_DECLARE_NON_COPYABLE (RenderThreadPool)
};

} // namespace engine
