#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace engine
{

/** How many CPUs this process may keep busy at once.

    The processors the machine has are not the ones we may use: `taskset` or a container narrows
    the affinity mask, and a control group's CPU quota caps the time all our threads together
    get. Starting more real-time threads than that only makes them take turns in the middle of
    a block. Read on the message thread (the quota lives in files).
*/
struct AllowedCpus
{
    int inAffinityMask = 0;            // 0 when the mask could not be read
    std::optional<int> underQuota;     // the cgroup quota rounded up, when one is set

    /** The smaller of the two that are known, at least 1. */
    int count() const noexcept;

    /** One line for the log: the count and where it came from. */
    std::string describe() const;

    static AllowedCpus ofThisProcess();

    /** The quota for a process whose /proc/self/cgroup reads `procSelfCgroup`, with the cgroup
        file systems mounted under `cgroupRoot` (normally /sys/fs/cgroup). The tightest quota of
        the process's group and the groups above it; none when no level sets one.
    */
    static std::optional<int> readQuota (const std::filesystem::path& cgroupRoot, const std::string& procSelfCgroup);

    /** "max 100000" or "150000 100000" (cgroup v2 cpu.max). */
    static std::optional<int> quotaFromCpuMax (const std::string& cpuMax);

    /** cpu.cfs_quota_us and cpu.cfs_period_us (cgroup v1); a quota of -1 sets none. */
    static std::optional<int> quotaFromCfs (const std::string& quotaMicroseconds, const std::string& periodMicroseconds);
};

} // namespace engine
