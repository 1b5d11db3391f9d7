#include "engine/playback/RenderThreadPool.h"

#include "engine/util/AllowedCpus.h"
#include "logging/DAWLogger.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
 #include <pthread.h>
 #include <sched.h>
#endif

#if JUCE_LINUX
 #include <climits>
 #include <linux/futex.h>
 #include <sys/syscall.h>
 #include <unistd.h>
#endif

#if defined (__x86_64__) || defined (__i386__)
 #include <immintrin.h>
#endif

namespace engine
{

namespace
{
    // Waiting at ordinary priority (an export's last tasks, the message thread): a few pauses
    // first (a task is usually about to end), then yields, and only after a long wait short
    // sleeps, so that the waiter never starves a worker that shares its core.
    constexpr int spinsBeforeYielding = 64;
    constexpr int yieldsBeforeSleeping = 4096;
    constexpr int sleepMicroseconds = 20;

    // Tells the CPU that this is a wait loop; no system call.
    void pause() noexcept
    {
       #if defined (__x86_64__) || defined (__i386__)
        _mm_pause();
       #elif defined (__aarch64__) || defined (__arm__)
        __asm__ __volatile__ ("yield");
       #endif
    }

    void backOff (int& attempts) noexcept
    {
        ++attempts;

        if (attempts < spinsBeforeYielding)
            pause();
        else if (attempts < spinsBeforeYielding + yieldsBeforeSleeping)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for (std::chrono::microseconds (sleepMicroseconds));
    }

    // Which jobs a sleeping worker is woken for: one that took the device thread's scheduling
    // for both kinds, one that was refused it only for an export's.
    constexpr juce::uint32 wakesForRealTimeJobs = 1u;
    constexpr juce::uint32 wakesForOfflineJobs = 2u;

    // Sleeping on a word until it changes, and waking the sleepers of a kind: the kernel's futex
    // where there is one (waking costs no lock), the standard atomic wait elsewhere (which wakes
    // every sleeper; the gate still keeps out those that may not join).
    void sleepWhileUnchanged (std::atomic<juce::uint32>& word, juce::uint32 seen, juce::uint32 wakesFor) noexcept
    {
       #if JUCE_LINUX
        static_assert (sizeof (std::atomic<juce::uint32>) == sizeof (juce::uint32));
        syscall (SYS_futex, reinterpret_cast<juce::uint32*> (&word), FUTEX_WAIT_BITSET_PRIVATE, seen, nullptr, nullptr, wakesFor);
       #else
        juce::ignoreUnused (wakesFor);
        word.wait (seen);
       #endif
    }

    void wakeSleepers (std::atomic<juce::uint32>& word, int howMany, juce::uint32 wakesFor) noexcept
    {
       #if JUCE_LINUX
        syscall (SYS_futex, reinterpret_cast<juce::uint32*> (&word), FUTEX_WAKE_BITSET_PRIVATE, howMany, nullptr, nullptr, wakesFor);
       #else
        juce::ignoreUnused (howMany, wakesFor);
        word.notify_all();
       #endif
    }

    void wakeAllSleepers (std::atomic<juce::uint32>& word) noexcept
    {
        wakeSleepers (word, INT_MAX, wakesForRealTimeJobs | wakesForOfflineJobs);
    }

    int takeSchedulingOfTheSystem (int policy, int priority) noexcept
    {
       #if JUCE_LINUX || JUCE_MAC || JUCE_BSD
        sched_param parameters {};
        parameters.sched_priority = priority;
        return pthread_setschedparam (pthread_self(), policy, &parameters);
       #else
        juce::ignoreUnused (policy, priority);
        return 0;
       #endif
    }

    // Named by the thread that starts it, so the name is there as soon as start() returns.
    void nameThread (std::thread& thread, int workerIndex)
    {
       #if JUCE_LINUX
        const auto name = "Render worker " + std::to_string (workerIndex);
        pthread_setname_np (thread.native_handle(), name.substr (0, 15).c_str());
       #else
        juce::ignoreUnused (thread, workerIndex);
       #endif
    }
}

//==============================================================================
RenderThreadPool::RenderThreadPool (int numThreads, SchedulingSetter setter)
    : setScheduling (setter != nullptr ? setter : takeSchedulingOfTheSystem)
{
    numThreadsWanted = numThreads > 0 ? numThreads : getDefaultNumThreads();
}

RenderThreadPool::~RenderThreadPool()
{
    stop();
}

int RenderThreadPool::getDefaultNumThreads()
{
    return AllowedCpus::ofThisProcess().count();
}

void RenderThreadPool::setNumThreads (int numThreads)
{
    const auto wanted = numThreads > 0 ? numThreads : getDefaultNumThreads();

    if (wanted == numThreadsWanted)
        return;

    const bool wasStarted = started;
    stop();
    numThreadsWanted = wanted;

    if (wasStarted)
        start();
}

void RenderThreadPool::start()
{
    started = true;

    if (! workers.empty() || numThreadsWanted <= 1)
        return;

    stopping = false;
    workers.reserve ((size_t) (numThreadsWanted - 1));

    // A job offered before a new worker first looks must not pass it by: it starts from the
    // count as it is now.
    const auto wakeCountAtStart = wakeCount.load();

    for (int i = 0; i < numThreadsWanted - 1; ++i)
    {
        workers.emplace_back ([this, wakeCountAtStart] { workerLoop (wakeCountAtStart); });
        nameThread (workers.back(), i + 1);
    }

    numWorkersRunning = (int) workers.size();
}

void RenderThreadPool::stop()
{
    started = false;

    if (workers.empty())
        return;

    // A block in progress finishes first; later callers find no workers and render alone.
    acquireExclusively();
    numWorkersRunning = 0;
    stopping = true;
    wakeCount.fetch_add (1);
    wakeAllSleepers (wakeCount);

    for (auto& worker : workers)
        worker.join();

    workers.clear();
    numWorkersRefused = 0;
    stopping = false;
    busy = false;
}

void RenderThreadPool::acquireExclusively() noexcept
{
    for (int attempts = 0;;)
    {
        bool expected = false;

        if (busy.compare_exchange_weak (expected, true))
            return;

        backOff (attempts);
    }
}

//==============================================================================
int RenderThreadPool::getNumRealTimeWorkers() const noexcept
{
    return juce::jmax (0, numWorkersRunning.load() - numWorkersRefused.load());
}

void RenderThreadPool::run (Job& job, int numTasks, int maxThreads, Caller caller) noexcept
{
    if (numTasks <= 0)
        return;

    const bool realTime = caller == Caller::realTime;
    const auto numWorkers = realTime ? getNumRealTimeWorkers() : numWorkersRunning.load();
    const auto numHelpers = juce::jmin (numWorkers, numTasks - 1, maxThreads > 0 ? maxThreads - 1 : numWorkers);
    bool expected = false;

    if (numHelpers <= 0 || ! busy.compare_exchange_strong (expected, true))
    {
        for (int i = 0; i < numTasks; ++i)
            job.runTask (i);

        return;
    }

    // No worker is inside the gate now (the previous job closed it and waited for them), so the
    // job's fields may be written.
    currentJob = &job;
    numTasksOffered = numTasks;
    nextTask = 0;
    tasksFinished = 0;
    workersTookPart = 0;
    workersAllowed = (juce::uint32) numHelpers;
    gate = openFlag | (realTime ? realTimeFlag : 0u);

    // A worker counts itself as sleeping before it checks the word, so either it sees the new
    // count or we see it asleep; a system call is spent only when someone sleeps. Only as many
    // are woken as may help: each thread more is one more that can be stopped mid-block.
    wakeCount.fetch_add (1);

    if (numSleeping.load() > 0)
        wakeSleepers (wakeCount, numHelpers, realTime ? wakesForRealTimeJobs : wakesForOfflineJobs);

    takeTasks (job, numTasks);
    waitForJobToFinish (numTasks, caller);

    const auto tookPart = workersTookPart.load();

    if (tookPart > mostWorkersInOneJob.load())
        mostWorkersInOneJob = tookPart;

    currentJob = nullptr;
    busy = false;
}

int RenderThreadPool::takeTasks (Job& job, int numTasks) noexcept
{
    for (int taken = 0;; ++taken)
    {
        const auto task = nextTask.fetch_add (1);

        if (task >= numTasks)
            return taken;

        job.runTask (task);
        tasksFinished.fetch_add (1);
    }
}

void RenderThreadPool::waitForJobToFinish (int numTasks, Caller caller) noexcept
{
    // Close the gate: a worker that wakes late finds it shut and goes back to sleep. Those
    // already inside are at most finishing a task or finding none left.
    gate.fetch_and (~(openFlag | realTimeFlag));

    if (caller == Caller::realTime)
    {
        // Only workers that took this thread's own scheduling are inside. At a real-time
        // priority such a worker is never kept off its core by this thread's spinning (an equal
        // priority preempts no one, and the scheduler moves a waiting real-time thread only to a
        // core that runs something lower). Only a thread of higher priority can take the
        // worker's core, and then the task ends when that thread lets the core go, which no
        // sleep here would bring sooner. So a sleep or a yield would only add the time to wake
        // up again. (A device thread that got no real-time priority shares the ordinary time
        // slicing with its workers, which lets them in.)
        while (tasksFinished.load() < numTasks || gate.load() != 0)
            pause();

        return;
    }

    for (int attempts = 0; tasksFinished.load() < numTasks || gate.load() != 0;)
        backOff (attempts);
}

void RenderThreadPool::joinCurrentJob (bool takesRealTimeWork) noexcept
{
    auto state = gate.load();

    do
    {
        // Shut, or as many helpers inside as the job allows (another worker woke first), or a
        // real-time caller's job and this worker was refused its scheduling: a worker at a lower
        // priority than the caller could be held off its core while the caller spins for it.
        if ((state & openFlag) == 0 || (state & ~(openFlag | realTimeFlag)) >= workersAllowed.load()
             || ((state & realTimeFlag) != 0 && ! takesRealTimeWork))
            return;
    }
    while (! gate.compare_exchange_weak (state, state + 1));

    if (auto* job = currentJob.load())
        if (takeTasks (*job, numTasksOffered.load()) > 0)
            workersTookPart.fetch_add (1);

    gate.fetch_sub (1);
}

//==============================================================================
void RenderThreadPool::shareCallerPriority() noexcept
{
   #if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    int policy = 0;
    sched_param parameters {};

    if (pthread_getschedparam (pthread_self(), &policy, &parameters) != 0)
        return;

    if (policy == wantedPolicy.load() && parameters.sched_priority == wantedPriority.load())
        return;

    wantedPolicy = policy;
    wantedPriority = parameters.sched_priority;
    priorityRequests.fetch_add (1);

    // The workers try now, so each knows before the next job whether it may take real-time work.
    wakeCount.fetch_add (1);
    wakeAllSleepers (wakeCount);
   #endif
}

void RenderThreadPool::applyWantedPriority (juce::uint32& requestsSeen, bool& tookIt) noexcept
{
    const auto requests = priorityRequests.load();

    if (requests == requestsSeen)
        return;

    requestsSeen = requests;

    // Refused without the right to real-time scheduling: the worker keeps its own and renders
    // only exports, and the message thread says so once (see logRefusedPriorityOnce).
    const auto error = setScheduling (wantedPolicy.load(), wantedPriority.load());

    if (error != 0)
    {
        int none = 0;
        refusedPriorityError.compare_exchange_strong (none, error);
    }

    if (tookIt != (error == 0))
    {
        tookIt = error == 0;
        numWorkersRefused.fetch_add (tookIt ? -1 : 1);
    }
}

void RenderThreadPool::logRefusedPriorityOnce()
{
    const auto error = refusedPriorityError.load();

    if (error == 0 || refusalLogged)
        return;

    refusalLogged = true;
    DAWLogger::getInstance().log ("Render worker was refused the audio thread's priority (policy "
                                  + std::to_string (wantedPolicy.load()) + ", priority "
                                  + std::to_string (wantedPriority.load()) + "): " + std::strerror (error)
                                  + "; such a worker renders only exports");
}

void RenderThreadPool::workerLoop (juce::uint32 seen)
{
    juce::FloatVectorOperations::disableDenormalisedNumberSupport();

    // Before anything was asked, the workers share the (ordinary) scheduling of the thread
    // that started them.
    juce::uint32 requestsSeen = 0;
    bool tookWantedScheduling = true;
    applyWantedPriority (requestsSeen, tookWantedScheduling);

    for (;;)
    {
        numSleeping.fetch_add (1);

        while (wakeCount.load() == seen && ! stopping.load())
            sleepWhileUnchanged (wakeCount, seen, tookWantedScheduling ? (wakesForRealTimeJobs | wakesForOfflineJobs)
                                                                      : wakesForOfflineJobs);

        numSleeping.fetch_sub (1);
        seen = wakeCount.load();

        if (stopping.load())
            return;

        applyWantedPriority (requestsSeen, tookWantedScheduling);
        joinCurrentJob (tookWantedScheduling);
    }
}

} // namespace engine
