// What /proc says about a running program: its proportional memory, the CPU
// time and the context switches of all its threads.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>

namespace bench {

struct ThreadTotals {
    std::uint64_t cpuNs = 0;        // time on a CPU, every thread
    std::uint64_t voluntary = 0;    // a thread blocked: each is a wake-up to come
    std::uint64_t involuntary = 0;  // a thread was preempted
};

struct Memory {
    std::uint64_t pssKib = 0;      // proportional: shared pages divided among their users
    std::uint64_t privateKib = 0;  // this program's alone, whoever else runs
};

// From /proc/<pid>/smaps_rollup; nothing when unreadable.
std::optional<Memory> MemoryOf(pid_t pid);

// Summed over /proc/<pid>/task/*/schedstat and status; nothing when unreadable.
std::optional<ThreadTotals> Totals(pid_t pid);

// Waits until the program has used no CPU time for quiet; false at deadline.
bool WaitUntilIdle(pid_t pid, std::chrono::milliseconds quiet,
                   std::chrono::steady_clock::time_point deadline);

}  // namespace bench
