// Measures what the operator waits for: one exchange with a prompt reply (the
// fixed 500 ms pause plus the line), one with no reply (the full 1.5 s wait),
// a scan of COM0 to COM254 when no port is present, and when every port is
// refused on a machine with 300 processes; and the refusal of a line that
// another of those processes has open.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "link/projector_codes.h"
#include "link/uart_port.h"
#include "platform/port_names.h"
#include "support/pty_pair.h"
#include "support/scoped_config_home.h"
#include "support/sim_process.h"

namespace {

constexpr std::uint32_t kHighestPort = 254;

// The byte trace would drown the report; the benchmark measures with it on, as
// the operator runs, but sends it to /dev/null.
void RunExchanges(benchmark::State& state, std::vector<std::string> simArgs, bool expectReply) {
    test_support::ScopedConfigHome home;
    test_support::SimProcess sim(std::move(simArgs));
    CUartPort port;
    if (!port.Open(sim.ComNumber())) {
        state.SkipWithError("cannot open the simulator's port");
        return;
    }
    for (auto _ : state) {
        const bool ok = port.Transact(projector::kPowerOn, nullptr, nullptr);
        if (ok != expectReply) {
            state.SkipWithError("unexpected exchange result");
            return;
        }
    }
}

void BM_ExchangePromptReply(benchmark::State& state) {
    RunExchanges(state, {}, true);
}
void BM_ExchangeNoReply(benchmark::State& state) {
    RunExchanges(state, {"--no-reply"}, false);
}

void BM_ScanNoPortPresent(benchmark::State& state) {
    test_support::ScopedConfigHome home;
    // Built-in names resolve under an empty folder, so no host device is touched.
    const auto emptyDev = home.path() / "dev";
    std::filesystem::create_directories(emptyDev);
    platform::SetDeviceRootForTesting(emptyDev);
    CUartPort port;
    for (auto _ : state) {
        for (std::uint32_t n = 0; n <= kHighestPort; ++n) {
            if (port.Open(n)) {
                state.SkipWithError("a port was found");
                break;
            }
        }
    }
    platform::SetDeviceRootForTesting({});
}

// Sleeping processes, each with its standard input open on a file: ending with
// the object. Every one is a folder of descriptors that a look for the
// processes holding a line walks through.
class Sleepers {
  public:
    Sleepers() = default;
    ~Sleepers() {
        for (const pid_t pid : pids_) {
            ::kill(pid, SIGKILL);
        }
        for (const pid_t pid : pids_) {
            ::waitpid(pid, nullptr, 0);
        }
    }
    Sleepers(const Sleepers&) = delete;
    Sleepers& operator=(const Sleepers&) = delete;

    bool Start(const std::filesystem::path& input) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDWR | O_NOCTTY,
                                         0);
        char* const argv[] = {const_cast<char*>("sleep"), const_cast<char*>("3600"), nullptr};
        pid_t pid = -1;
        const bool ok = ::posix_spawn(&pid, "/bin/sleep", &actions, nullptr, argv, environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        if (ok) {
            pids_.push_back(pid);
        }
        return ok;
    }

  private:
    std::vector<pid_t> pids_;
};

// A machine with 300 processes, on which every number that stands for
// something is refused: entries to devices that are no serial line, to a
// console, to nothing, and, where nodes can be made, the 31 UART ports with no
// chip that most PCs have as ttyS1 to ttyS31 (here under a number no host
// device uses, listed in the test's own driver table). Nothing here needs a
// walk through /proc; were one made for every number, the scan would take
// seconds.
void BM_ScanFailedAmong300Processes(benchmark::State& state) {
    constexpr int kProcesses = 300;
    test_support::ScopedConfigHome home;
    const auto dev = home.path() / "dev";
    std::filesystem::create_directories(dev);
    platform::SetDeviceRootForTesting(dev);
    test_support::PtyPair console;
    const dev_t number = console.DeviceNumber();
    const auto consoles = home.path() / "consoles";
    std::ofstream(consoles) << "pts0 -W- (EC p) " << major(number) << ":" << minor(number) << "\n";
    platform::SetConsoleListForTesting(consoles);
    home.LinkPort(1, console.SlavePath());
    home.LinkPort(3, "/dev/null");
    home.LinkPort(4, "/dev/zero");
    home.LinkPort(5, home.path() / "unplugged");
    std::ofstream(home.path() / "file") << "not a device\n";
    home.LinkPort(6, home.path() / "file");
    constexpr unsigned kUartMajor = 188;
    constexpr unsigned kFirstUartMinor = 400;
    const auto drivers = home.path() / "drivers";
    std::ofstream(drivers) << "serial /dev/ttyS " << kUartMajor << " " << kFirstUartMinor << "-"
                           << kFirstUartMinor + 30 << " serial\n";
    platform::SetTtyDriverTableForTesting(drivers);
    const auto sys = home.path() / "sys";
    platform::SetSysfsRootForTesting(sys);
    for (unsigned k = 0; k <= 30; ++k) {
        const dev_t uart = makedev(kUartMajor, kFirstUartMinor + k);
        const auto node = dev / ("ttyS" + std::to_string(k + 1));
        if (::mknod(node.c_str(), S_IFCHR | 0600, uart) != 0) {
            break;  // making nodes needs root
        }
        const auto folder = sys / "dev" / "char" /
                            (std::to_string(major(uart)) + ":" + std::to_string(minor(uart)));
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "type") << "0\n";
    }
    Sleepers sleepers;
    bool started = true;
    for (int k = 0; k < kProcesses && started; ++k) {
        started = sleepers.Start("/dev/null");
    }
    CUartPort port;
    for (auto _ : state) {
        if (!started) {
            state.SkipWithError("cannot start the sleeping processes");
            break;
        }
        for (std::uint32_t n = 0; n <= kHighestPort; ++n) {
            if (port.Open(n)) {
                state.SkipWithError("a port was opened");
                break;
            }
        }
    }
    platform::SetConsoleListForTesting({});
    platform::SetDeviceRootForTesting({});
    platform::SetTtyDriverTableForTesting({});
    platform::SetSysfsRootForTesting({});
}

// One line another program has open (ModemManager probing, a terminal program
// left running), among 300 processes: refused before it is opened, which takes
// a look through the processes' descriptors.
void BM_OpenHeldPortAmong300Processes(benchmark::State& state) {
    constexpr int kProcesses = 300;
    test_support::ScopedConfigHome home;
    test_support::PtyPair line;
    home.LinkPort(1, line.SlavePath());
    Sleepers sleepers;
    bool started = true;
    for (int k = 1; k < kProcesses && started; ++k) {
        started = sleepers.Start("/dev/null");
    }
    // Started last, so that the look finds it only after all the others.
    started = started && sleepers.Start(line.SlavePath());
    CUartPort port;
    for (auto _ : state) {
        if (!started) {
            state.SkipWithError("cannot start the sleeping processes");
            break;
        }
        if (port.Open(1)) {
            state.SkipWithError("a held port was opened");
            break;
        }
    }
}

double Min(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}
double Max(const std::vector<double>& v) {
    return *std::max_element(v.begin(), v.end());
}

// Each run is repeated and reported by its median, with the extremes beside it.
benchmark::internal::Benchmark* Repeated(benchmark::internal::Benchmark* b, int repetitions) {
    return b->Repetitions(repetitions)
        ->ComputeStatistics("min", Min)
        ->ComputeStatistics("max", Max)
        ->ReportAggregatesOnly(true)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
}

// One exchange per repetition: the simulator starts afresh outside the timing.
BENCHMARK(BM_ExchangePromptReply)->Apply([](auto* b) { Repeated(b->Iterations(1), 20); });
BENCHMARK(BM_ExchangeNoReply)->Apply([](auto* b) { Repeated(b->Iterations(1), 10); });
BENCHMARK(BM_ScanNoPortPresent)->Apply([](auto* b) { Repeated(b, 20); });
BENCHMARK(BM_ScanFailedAmong300Processes)->Apply([](auto* b) { Repeated(b, 20); });
BENCHMARK(BM_OpenHeldPortAmong300Processes)->Apply([](auto* b) { Repeated(b, 10); });

}  // namespace
