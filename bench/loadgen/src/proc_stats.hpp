#pragma once

#include <optional>
#include <sys/types.h>

namespace loadgen {

// CPU time (user + system, seconds) of a process, from /proc/<pid>/stat.
std::optional<double> processCpuSeconds(pid_t pid);

// Resident set size in KiB, from VmRSS in /proc/<pid>/status.
std::optional<long> processRssKib(pid_t pid);

// This process's own CPU time (user, system) in seconds.
struct OwnCpu {
    double user = 0;
    double system = 0;
};
OwnCpu ownCpu();

} // namespace loadgen
