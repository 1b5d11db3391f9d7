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
    // Waiting for the last tasks of a block: a few pauses first (a task is usually about to
    // end), then yields, and only after a long wait short sleeps, so that a thread of high
    // priority never starves a worker that shares its core.
    constexpr int spinsBeforeYielding = 64;
    constexpr int yieldsBeforeSleeping = 4096;
    constexpr int sleepMicroseconds = 20;

    void pause() noexcept
    {
       #if defined (__x86_64__) || defined (__i386__)
        _mm_pause();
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

    // Sleeping on a word until it changes, and waking every sleeper: the kernel's futex where
    // there is one (waking costs no lock), the standard atomic wait elsewhere.
    void sleepWhileUnchanged (std::atomic<juce::uint32>& word, juce::uint32 seen) noexcept
    {
       #if JUCE_LINUX
        static_assert (sizeof (std::atomic<juce::uint32>) == sizeof (juce::uint32));
        syscall (SYS_futex, reinterpret_cast<juce::uint32*> (&word), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
       #else
        word.wait (seen);
       #endif
    }

    void wakeSleepers (std::atomic<juce::uint32>& word, int howMany) noexcept
    {
       #if JUCE_LINUX
        syscall (SYS_futex, reinterpret_cast<juce::uint32*> (&word), FUTEX_WAKE_PRIVATE, howMany, nullptr, nullptr, 0);
       #else
        juce::ignoreUnused (howMany);
        word.notify_all();
       #endif
    }

    void wakeAllSleepers (std::atomic<juce::uint32>& word) noexcept
    {
        wakeSleepers (word, INT_MAX);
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
RenderThreadPool::RenderThreadPool (int numThreads)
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
void RenderThreadPool::run (Job& job, int numTasks, int maxThreads) noexcept
{
    if (numTasks <= 0)
        return;

    const auto numWorkers = numWorkersRunning.load();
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
    gate = openFlag;

    // A worker counts itself as sleeping before it checks the word, so either it sees the new
    // count or we see it asleep; a system call is spent only when someone sleeps. Only as many
    // are woken as may help: each thread more is one more that can be stopped mid-block.
    wakeCount.fetch_add (1);

    if (numSleeping.load() > 0)
        wakeSleepers (wakeCount, numHelpers);

    takeTasks (job, numTasks);
    waitForJobToFinish (numTasks);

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

void RenderThreadPool::waitForJobToFinish (int numTasks) noexcept
{
    // Close the gate: a worker that wakes late finds it shut and goes back to sleep. Those
    // already inside are at most finishing a task or finding none left.
    gate.fetch_and (~openFlag);

    for (int attempts = 0; tasksFinished.load() < numTasks || gate.load() != 0;)
        backOff (attempts);
}

void RenderThreadPool::joinCurrentJob() noexcept
{
    auto state = gate.load();

    do
    {
        // Shut, or as many helpers inside as the job allows: another worker woke first.
        if ((state & openFlag) == 0 || (state & ~openFlag) >= workersAllowed.load())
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
   #endif
}

void RenderThreadPool::applyWantedPriority (juce::uint32& requestsSeen) noexcept
{
    const auto requests = priorityRequests.load();

    if (requests == requestsSeen)
        return;

    requestsSeen = requests;

   #if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    sched_param parameters {};
    parameters.sched_priority = wantedPriority.load();

    // Refused without the right to real-time scheduling: the worker keeps its own, and the
    // message thread says so once (see logRefusedPriorityOnce).
    if (const auto error = pthread_setschedparam (pthread_self(), wantedPolicy.load(), &parameters); error != 0)
    {
        int none = 0;
        refusedPriorityError.compare_exchange_strong (none, error);
    }
   #endif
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
                                  + "; the workers render at their own priority");
}

void RenderThreadPool::workerLoop (juce::uint32 seen)
{
    juce::FloatVectorOperations::disableDenormalisedNumberSupport();

    juce::uint32 requestsSeen = 0;

    for (;;)
    {
        numSleeping.fetch_add (1);

        while (wakeCount.load() == seen && ! stopping.load())
            sleepWhileUnchanged (wakeCount, seen);

        numSleeping.fetch_sub (1);
        seen = wakeCount.load();

        if (stopping.load())
            return;

        applyWantedPriority (requestsSeen);
        joinCurrentJob();
    }
}

} // namespace engine
