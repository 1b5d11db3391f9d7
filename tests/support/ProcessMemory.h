#pragma once

// What a process holds of the machine, from /proc (Linux): its resident memory at its peak, for
// bounds on what a request may cost, and the locked memory, descriptors and threads it holds now,
// for checking that something it let go of is really given back.

#include <optional>

#include <sys/types.h>

namespace orvanth::test
{
// The process's peak resident memory in MB (VmHWM); nullopt where it cannot be read.
std::optional<double> peakResidentMb (pid_t pid);

// Starts the peak afresh from what the process holds now ("5" to its clear_refs); false where
// that is not allowed, and the peak so far stays.
bool restartPeak (pid_t pid);

struct HeldResources
{
    long lockedKb = 0;      // VmLck
    int descriptors = 0;    // entries of /proc/PID/fd
    int threads = 0;

    bool operator== (const HeldResources&) const = default;
};

// What the process holds now; nullopt where it cannot be read (a process that has gone).
std::optional<HeldResources> heldResources (pid_t pid);
} // namespace orvanth::test
