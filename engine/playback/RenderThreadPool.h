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
    waking up in time: when the workers are slow it simply does more of the tasks. It then waits
    only for tasks that a worker has already begun; the device thread only by spinning, and
    only beside workers that took its own (real-time) scheduling (see run()).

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

    /** Who asks for a job: that decides which workers may take part and how the asker waits. */
    enum class Caller
    {
        realTime,   // the device thread: only workers that took its scheduling, and no sleeping
        offline     // an export: every worker
    };

    /** How a worker takes on a scheduling policy and priority: 0, or the error that refused it.
        The system's own call unless a test stands in for it.
    */
    using SchedulingSetter = int (*) (int policy, int priority) noexcept;

    /** numThreads counts the asking thread too: 1 means no workers (every task on the caller);
        0 or less means one per CPU this process may use (see AllowedCpus).
    */
    explicit RenderThreadPool (int numThreads = 0, SchedulingSetter = nullptr);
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

    /** Workers that run with the scheduling last asked for through shareCallerPriority (all of
        them before any was asked): the ones a real-time caller's job may take.
    */
    int getNumRealTimeWorkers() const noexcept;

    /** Runs tasks 0 .. numTasks - 1 of the job, each exactly once, on the workers and the calling
        thread, and returns when every one has finished. When no workers run, or another thread's
        job has them, the caller runs all the tasks itself, in order.

        maxThreads (the caller included) limits how many threads take part: only that many
        workers less one are woken, and no other joins. 0 or less: every worker may.

        A real-time caller's job goes only to workers that took the scheduling it asked for
        (getNumRealTimeWorkers), and the caller never sleeps in it: once it has taken every task
        no worker began, it spins until the ones begun have finished.
    */
    void run (Job&, int numTasks, int maxThreads = 0, Caller = Caller::offline) noexcept;

    /** How many workers ran at least one task of a job, at most, since the last reset. A job
        the caller ran alone counts 0.
    */
    int getMostWorkersInOneJob() const noexcept     { return mostWorkersInOneJob.load(); }
    void resetMostWorkersInOneJob() noexcept        { mostWorkersInOneJob = 0; }

    /** Real-time thread: asks the workers to take on the calling thread's scheduling policy and
        priority. Each worker tries at once (they are woken for it); where the system refuses, it
        carries on as it is, quietly, and takes no real-time caller's work until a later request
        succeeds.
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
    static constexpr juce::uint32 realTimeFlag = 1u << 30;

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

    // openFlag while workers may join the job, realTimeFlag when it is a real-time caller's (so
    // a worker learns both at once), plus the number of workers inside it (never more than
    // workersAllowed).
    std::atomic<juce::uint32> gate { 0 };

    // Bumped for every job (and to stop): the word the sleeping workers wait on.
    std::atomic<juce::uint32> wakeCount { 0 };
    std::atomic<int> numSleeping { 0 };

    // Scheduling asked for by the device thread: policy (-1 before any ask) and priority, plus
    // a change count that tells the workers to try again.
    static constexpr int noPolicyAsked = -1;
    std::atomic<int> wantedPolicy { noPolicyAsked }, wantedPriority { 0 };
    std::atomic<juce::uint32> priorityRequests { 0 };
    std::atomic<int> refusedPriorityError { 0 };
    std::atomic<int> numWorkersRefused { 0 };
    bool refusalLogged = false;
    SchedulingSetter setScheduling;

    void workerLoop (juce::uint32 wakeCountAtStart);
    void joinCurrentJob (bool takesRealTimeWork) noexcept;
    int takeTasks (Job&, int numTasks) noexcept;
    void waitForJobToFinish (int numTasks, Caller) noexcept;
    void applyWantedPriority (juce::uint32& requestsSeen, bool& tookIt) noexcept;
    void acquireExclusively() noexcept;

    JUCE_DECLARE_NON_COPYABLE (RenderThreadPool)
};

} // namespace engine
