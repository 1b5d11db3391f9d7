/*
 * Works out how many CPUs the process may use from two sources: the CPU count in its Linux
 * affinity mask, and the tightest cgroup CPU quota. The quota is found by parsing
 * /proc/self/cgroup into hierarchy lines. For each line the code reads cpu.max (v2) or
 * cpu.cfs_quota_us (v1) in the group's folder and each folder above it. Each quota is turned into
 * whole CPUs, rounded up, and the smallest is kept. count combines the two sources and never
 * returns less than 1. Off Linux only the quota is read.
 */
#include "engine/util/AllowedCpus.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

#if defined (__linux__)
 #include <sched.h>
#endif

namespace engine
{

namespace
{
    std::string readFirstLine (const std::filesystem::path& file)
    {
        std::ifstream in (file);
        std::string line;
        // A missing or unreadable file gives an empty string, which the parsers below treat as no
        // value.
        std::getline (in, line);
        return line;
    }

    std::string readWhole (const std::filesystem::path& file)
    {
        std::ifstream in (file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::optional<long long> parseWholeNumber (const std::string& text)
    {
        std::istringstream in (text);
        long long value = 0;

        // Text that does not start with a number, such as an empty string, gives no value;
        // anything after the number is ignored.
        if (in >> value)
            return value;

        return std::nullopt;
    }

    std::optional<int> cpusForQuota (long long quota, long long period)
    {
        if (quota <= 0 || period <= 0)
            return std::nullopt;

        // Rounded up: a quota of 1.5 CPUs keeps two threads busy part of the time.
        return std::max (1, (int) std::ceil ((double) quota / (double) period));
    }

    void keepTightest (std::optional<int>& tightest, std::optional<int> candidate)
    {
        if (candidate && (! tightest || *candidate < *tightest))
            tightest = candidate;
    }

    // The group's folder and each one above it, up to the mount point.
    std::vector<std::filesystem::path> groupAndAncestors (const std::filesystem::path& mount, std::string groupPath)
    {
        std::vector<std::filesystem::path> folders;

        for (;;)
        {
            folders.push_back (mount / std::filesystem::path (groupPath).relative_path());

            // For mount /m and path /a/b this yields /m/a/b, /m/a and then the mount itself, after
            // cutting "/a" leaves an empty path; a path of "/" yields only the mount.
            if (groupPath.empty() || groupPath == "/")
                return folders;

            const auto slash = groupPath.find_last_of ('/');
            groupPath = slash == std::string::npos ? std::string() : groupPath.substr (0, slash);
        }
    }

    struct CgroupLine
    {
        std::string controllers, path;
        bool isUnified() const      { return controllers.empty(); }

        bool hasController (const std::string& name) const
        {
            // The controller field is comma-separated, so "cpu,cpuacct" holds both cpu and
            // cpuacct.
            std::istringstream list (controllers);

            for (std::string controller; std::getline (list, controller, ',');)
                if (controller == name)
                    return true;

            return false;
        }
    };

    std::vector<CgroupLine> parseProcSelfCgroup (const std::string& text)
    {
        // "hierarchy-id:controllers:path", one line per hierarchy; v2's has no controllers.
        std::vector<CgroupLine> lines;
        std::istringstream in (text);

        for (std::string line; std::getline (in, line);)
        {
            const auto first = line.find (':');
            const auto second = first == std::string::npos ? std::string::npos : line.find (':', first + 1);

            // Lines with fewer than two colons are skipped, and the path keeps any further colons.
            if (second != std::string::npos)
                lines.push_back ({ line.substr (first + 1, second - first - 1), line.substr (second + 1) });
        }

        return lines;
    }
}

int AllowedCpus::count() const noexcept
{
    // A non-positive mask count means unknown and is ignored.
    auto cpus = inAffinityMask > 0 ? inAffinityMask : 0;

    if (underQuota)
        cpus = cpus > 0 ? std::min (cpus, *underQuota) : *underQuota;

    return std::max (1, cpus);
}

std::string AllowedCpus::describe() const
{
    std::string text = std::to_string (count()) + " (affinity mask: "
                         + (inAffinityMask > 0 ? std::to_string (inAffinityMask) : std::string ("unknown"))
                         + ", cgroup quota: " + (underQuota ? std::to_string (*underQuota) : std::string ("none")) + ")";
    return text;
}

AllowedCpus AllowedCpus::ofThisProcess()
{
    AllowedCpus cpus;

   #if defined (__linux__)
    cpu_set_t mask;
    CPU_ZERO (&mask);

    // Pid 0 asks about the calling thread; if the call fails, inAffinityMask stays 0.
    if (sched_getaffinity (0, sizeof (mask), &mask) == 0)
        cpus.inAffinityMask = CPU_COUNT (&mask);
   #endif

    cpus.underQuota = readQuota ("/sys/fs/cgroup", readWhole ("/proc/self/cgroup"));
    return cpus;
}

std::optional<int> AllowedCpus::quotaFromCpuMax (const std::string& cpuMax)
{
    std::istringstream in (cpuMax);
    std::string quota;
    // This period is used when the text gives only the quota.
    long long period = 100000;

    if (! (in >> quota) || quota == "max")
        return std::nullopt;

    in >> period;

    // For example, "150000 100000" is 1.5 CPUs, rounded up to 2.
    if (const auto value = parseWholeNumber (quota))
        return cpusForQuota (*value, period);

    return std::nullopt;
}

std::optional<int> AllowedCpus::quotaFromCfs (const std::string& quotaMicroseconds, const std::string& periodMicroseconds)
{
    const auto quota = parseWholeNumber (quotaMicroseconds);
    const auto period = parseWholeNumber (periodMicroseconds);

    if (! quota || ! period)
        return std::nullopt;

    return cpusForQuota (*quota, *period);
}

std::optional<int> AllowedCpus::readQuota (const std::filesystem::path& cgroupRoot, const std::string& procSelfCgroup)
{
    std::optional<int> tightest;
    std::error_code error;

    for (const auto& line : parseProcSelfCgroup (procSelfCgroup))
    {
        if (line.isUnified())
        {
            // v2 alone is mounted at the root; beside v1 ("hybrid") it sits in "unified".
            const auto mount = std::filesystem::exists (cgroupRoot / "cgroup.controllers", error) ? cgroupRoot
                                                                                                   : cgroupRoot / "unified";

            for (const auto& folder : groupAndAncestors (mount, line.path))
                if (std::filesystem::exists (folder / "cpu.max", error))
                    keepTightest (tightest, quotaFromCpuMax (readFirstLine (folder / "cpu.max")));
        }
        else if (line.hasController ("cpu"))
        {
            // v1 mounts the cpu controller under one of these folder names depending on the
            // system, and every one that exists is read.
            for (const auto* mountName : { "cpu", "cpu,cpuacct", "cpuacct,cpu" })
                for (const auto& folder : groupAndAncestors (cgroupRoot / mountName, line.path))
                    if (std::filesystem::exists (folder / "cpu.cfs_quota_us", error))
                        keepTightest (tightest, quotaFromCfs (readFirstLine (folder / "cpu.cfs_quota_us"),
                                                              readFirstLine (folder / "cpu.cfs_period_us")));
        }
    }

    return tightest;
}

} // namespace engine
