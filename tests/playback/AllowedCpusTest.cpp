// How many CPUs the render threads may count on: the affinity mask and the control group's CPU
// quota, the tightest of them, never less than one.

#include <gtest/gtest.h>

#include "engine/util/AllowedCpus.h"
#include "tests/support/TemporaryFolder.h"

#include <sched.h>

using orvanth::test::TemporaryFolder;

// The quota is divided by the period and rounded up: 150000 / 100000 = 1.5 gives 2, and 50000 /
// 100000 = 0.5 gives 1. "max" means no limit and gives nullopt, as do empty or unreadable text. A
// quota alone is expected to read as 4.
TEST (AllowedCpus, QuotaFilesReadAsWholeCpusRoundedUp)
{
    struct Case { const char* cpuMax; std::optional<int> cpus; };

    for (const auto& c : { Case { "max 100000", std::nullopt }, Case { "200000 100000", 2 },
                           Case { "150000 100000", 2 }, Case { "50000 100000", 1 }, Case { "400000", 4 },
                           Case { "", std::nullopt }, Case { "garbage", std::nullopt } })
        EXPECT_EQ (engine::AllowedCpus::quotaFromCpuMax (c.cpuMax), c.cpus) << "'" << c.cpuMax << "'";

    // The cgroup v1 quota and period come from two files. A quota of -1 is no limit, and 250000 /
    // 100000 = 2.5 gives 3. An empty period gives nullopt.
    struct CfsCase { const char* quota; const char* period; std::optional<int> cpus; };

    for (const auto& c : { CfsCase { "-1", "100000", std::nullopt }, CfsCase { "300000", "100000", 3 },
                           CfsCase { "250000", "100000", 3 }, CfsCase { "100000", "", std::nullopt } })
        EXPECT_EQ (engine::AllowedCpus::quotaFromCfs (c.quota, c.period), c.cpus) << c.quota << " / " << c.period;
}

TEST (AllowedCpus, TheTightestQuotaOfTheGroupAndThoseAboveItCounts)
{
    // cgroup v2 alone: the parent allows 3 CPUs, the process's own group none of its own.
    TemporaryFolder v2 ("orvanth-cgroup-v2");
    v2.writeFile ("cgroup.controllers", "cpu memory\n");
    v2.writeFile ("app/cpu.max", "300000 100000\n");
    v2.writeFile ("app/session/cpu.max", "max 100000\n");
    // The group comes from the "0::" line. Its own cpu.max is "max", so the parent app's 300000 /
    // 100000 = 3 applies. A group with no files along its path gives nullopt.
    EXPECT_EQ (engine::AllowedCpus::readQuota (v2.path(), "0::/app/session\n"), 3);
    EXPECT_EQ (engine::AllowedCpus::readQuota (v2.path(), "0::/elsewhere\n"), std::nullopt);

    // v1 beside an empty unified hierarchy ("hybrid"): the cpu controller's own files count.
    TemporaryFolder hybrid ("orvanth-cgroup-v1");
    hybrid.writeFile ("unified/cgroup.procs", "");
    hybrid.writeFile ("cpu,cpuacct/box/cpu.cfs_quota_us", "150000\n");
    hybrid.writeFile ("cpu,cpuacct/box/cpu.cfs_period_us", "100000\n");
    hybrid.writeFile ("cpu,cpuacct/cpu.cfs_quota_us", "-1\n");
    hybrid.writeFile ("cpu,cpuacct/cpu.cfs_period_us", "100000\n");
    // The "cpu,cpuacct:/box" line leads into that controller's folder. There box's 150000 / 100000
    // rounds up to 2, and the root's -1 adds no limit.
    EXPECT_EQ (engine::AllowedCpus::readQuota (hybrid.path(), "4:memory:/x\n2:cpu,cpuacct:/box\n0::/box\n"), 2);
    // At the root only -1 is found, so no quota applies.
    EXPECT_EQ (engine::AllowedCpus::readQuota (hybrid.path(), "2:cpu,cpuacct:/\n0::/\n"), std::nullopt);
}

TEST (AllowedCpus, CountIsTheSmallerOfMaskAndQuotaAndAtLeastOne)
{
    struct Case { int mask; std::optional<int> quota; int count; };

    // A mask of 0 counts as unknown rather than as a limit: alone it gives the floor of 1, and
    // beside a quota of 3 it gives 3.
    for (const auto& c : { Case { 8, std::nullopt, 8 }, Case { 8, 2, 2 }, Case { 2, 6, 2 },
                           Case { 0, std::nullopt, 1 }, Case { 0, 3, 3 } })
        EXPECT_EQ ((engine::AllowedCpus { c.mask, c.quota }.count()), c.count) << c.mask;
}

TEST (AllowedCpus, ThisProcessCountsItsAffinityMask)
{
    cpu_set_t mask;
    CPU_ZERO (&mask);
    // sched_getaffinity with pid 0 reads the calling thread's mask, the same one the library is
    // expected to count.
    ASSERT_EQ (sched_getaffinity (0, sizeof (mask), &mask), 0);

    const auto cpus = engine::AllowedCpus::ofThisProcess();
    EXPECT_EQ (cpus.inAffinityMask, CPU_COUNT (&mask));
    EXPECT_GE (cpus.count(), 1);
    // The quota may only lower the count below the mask, never raise it.
    EXPECT_LE (cpus.count(), CPU_COUNT (&mask));
}
