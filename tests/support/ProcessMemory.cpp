/*
 * Reads a process's memory, thread and descriptor figures from Linux /proc. Each number comes from
 * the first line of /proc/PID/status that starts with the key and a colon, and descriptors are
 * counted by walking /proc/PID/fd. If any piece cannot be read, the whole answer is nullopt, so a
 * process that has ended reads as gone rather than as zeros.
 */
#include "tests/support/ProcessMemory.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace orvanth::test
{
namespace
{
    // The number after "<key>:" in /proc/PID/status (kB for the memory lines).
    std::optional<long> statusValue (pid_t pid, const std::string& key)
    {
        std::ifstream status ("/proc/" + std::to_string (pid) + "/status");
        const auto prefix = key + ":";
        std::string line;

        // A status file that cannot be opened yields no lines, so a process that has gone gives
        // nullopt here.
        while (std::getline (status, line))
            if (line.rfind (prefix, 0) == 0)
                return std::stol (line.substr (prefix.size()));

        return std::nullopt;
    }
}

std::optional<double> peakResidentMb (pid_t pid)
{
    // VmHWM is in kB, so 2048 kB gives 2.0 MB.
    if (const auto kb = statusValue (pid, "VmHWM"))
        return (double) *kb / 1024.0;

    return std::nullopt;
}

bool restartPeak (pid_t pid)
{
    std::ofstream clear ("/proc/" + std::to_string (pid) + "/clear_refs");
    clear << "5";
    clear.flush();
    return clear.good();
}

std::optional<HeldResources> heldResources (pid_t pid)
{
    const auto locked = statusValue (pid, "VmLck");
    const auto threads = statusValue (pid, "Threads");

    if (! locked || ! threads)
        return std::nullopt;

    std::error_code error;
    std::filesystem::directory_iterator fds ("/proc/" + std::to_string (pid) + "/fd", error);

    if (error)
        return std::nullopt;

    HeldResources held;
    held.lockedKb = *locked;
    held.threads = (int) *threads;

    // An error while stepping to the next entry ends the count with nullopt rather than a partial
    // number.
    for (; fds != std::filesystem::directory_iterator(); fds.increment (error))
    {
        if (error)
            return std::nullopt;

        ++held.descriptors;
    }

    return held;
}
} // namespace orvanth::test
