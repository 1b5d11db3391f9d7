#pragma once

// The resident memory of a process at its peak, from /proc (Linux), for bounds on what a request
// may cost.

#include <optional>

#include <sys/types.h>

namespace orvanth::test
{
// The process's peak resident memory in MB (VmHWM); nullopt where it cannot be read.
std::optional<double> peakResidentMb (pid_t pid);

// Starts the peak afresh from what the process holds now ("5" to its clear_refs); false where
// that is not allowed, and the peak so far stays.
bool restartPeak (pid_t pid);
} // namespace orvanth::test
