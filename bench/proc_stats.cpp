// Reads /proc for one program and all its threads.
#include "proc_stats.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

namespace bench {
namespace {

// Turns the text files under /proc/<pid> into numbers, opening them afresh on each call and
// keeping nothing in between. The two small readers give one number or nothing, and a single
// missing number makes the whole result of MemoryOf or Totals nothing, so a caller never gets a
// partial sum. WaitUntilIdle is built on Totals: it samples the CPU time repeatedly and looks for
// a stretch without growth.
std::filesystem::path ProcPath(pid_t pid) {
    return std::filesystem::path("/proc") / std::to_string(pid);
}

// The number after "key:" on the line that starts with it.
std::optional<std::uint64_t> FieldOf(const std::filesystem::path& file, std::string_view key) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        // The colon must follow the key at once, so "Pss" takes "Pss:" and passes over longer
        // names such as "Pss_Anon:".
        if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':') {
            // stoull skips the blanks before the number and stops at the unit after it.
            return std::stoull(line.substr(key.size() + 1));
        }
    }
    return std::nullopt;
}

std::optional<std::uint64_t> FirstNumberOf(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::uint64_t value = 0;
    if (in >> value) {
        return value;
    }
    return std::nullopt;
}

}  // namespace

std::optional<Memory> MemoryOf(pid_t pid) {
    const auto rollup = ProcPath(pid) / "smaps_rollup";
    const auto pss = FieldOf(rollup, "Pss");
    const auto clean = FieldOf(rollup, "Private_Clean");
    const auto dirty = FieldOf(rollup, "Private_Dirty");
    if (!pss || !clean || !dirty) {
        return std::nullopt;
    }
    return Memory{*pss, *clean + *dirty};
}

std::optional<ThreadTotals> Totals(pid_t pid) {
    std::error_code error;
    // With the error code, a process that is gone gives nothing here instead of an exception.
    std::filesystem::directory_iterator tasks(ProcPath(pid) / "task", error);
    if (error) {
        return std::nullopt;
    }
    ThreadTotals totals;
    for (const auto& task : tasks) {
        const auto cpu = FirstNumberOf(task.path() / "schedstat");
        const auto voluntary = FieldOf(task.path() / "status", "voluntary_ctxt_switches");
        const auto involuntary = FieldOf(task.path() / "status", "nonvoluntary_ctxt_switches");
        // A thread that ends between the listing and these reads also lands here.
        if (!cpu || !voluntary || !involuntary) {
            return std::nullopt;
        }
        totals.cpuNs += *cpu;
        totals.voluntary += *voluntary;
        totals.involuntary += *involuntary;
    }
    return totals;
}

bool WaitUntilIdle(pid_t pid, std::chrono::milliseconds quiet,
                   std::chrono::steady_clock::time_point deadline) {
    constexpr std::chrono::milliseconds kStep{25};
    auto last = Totals(pid);
    auto quietSince = std::chrono::steady_clock::now();
    while (last && std::chrono::steady_clock::now() < deadline) {
        // With quiet at 200 ms, eight unchanged samples are enough. The deadline is checked only
        // before each sleep, so the return can come slightly after it.
        std::this_thread::sleep_for(kStep);
        const auto now = Totals(pid);
        if (!now) {
            return false;
        }
        // Only CPU time counts as activity; context switches alone do not restart the quiet span.
        if (now->cpuNs != last->cpuNs) {
            quietSince = std::chrono::steady_clock::now();
            last = now;
        } else if (std::chrono::steady_clock::now() - quietSince >= quiet) {
            return true;
        }
    }
    return false;
}

}  // namespace bench
