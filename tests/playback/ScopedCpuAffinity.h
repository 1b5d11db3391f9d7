#pragma once

#include <sched.h>

namespace orvanth::test
{
// Narrows this thread's CPUs (and so those of the threads it starts) to the first `count` it
// may use now, as `taskset` or a container would; the old mask comes back at the end.
class ScopedCpuAffinity
{
public:
    explicit ScopedCpuAffinity (int count)
    {
        CPU_ZERO (&previous);

        if (sched_getaffinity (0, sizeof (previous), &previous) != 0)
            return;

        cpu_set_t narrowed;
        CPU_ZERO (&narrowed);

        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
            if (CPU_ISSET (cpu, &previous))
            {
                CPU_SET (cpu, &narrowed);
                ++taken;
            }

        applied = sched_setaffinity (0, sizeof (narrowed), &narrowed) == 0;
        numCpus = CPU_COUNT (&narrowed);
    }

    ~ScopedCpuAffinity()
    {
        if (applied)
            sched_setaffinity (0, sizeof (previous), &previous);
    }

    bool isApplied() const noexcept     { return applied; }
    int getNumCpus() const noexcept     { return numCpus; }

private:
    cpu_set_t previous;
    bool applied = false;
    int numCpus = 0;
};
} // namespace orvanth::test
