// Measures what a test station waits for per call of the runner:
// `lumiforge-cli --com N temperature` against the simulator, start to exit,
// beside the same exchange made in this process. The difference is the cost of
// starting and ending the program, which must stay within 20 ms.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "link/uart_port.h"
#include "support/scoped_config_home.h"
#include "support/sim_process.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The exchange alone, as the runner makes it once its port is open.
double MedianExchangeMs(unsigned com, int count) {
    CUartPort port;
    if (!port.Open(com)) {
        return -1;
    }
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        std::int16_t temperature = 0;
        const auto start = Clock::now();
        port.GetTemperature(&temperature);
        times.push_back(Milliseconds(Clock::now() - start));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Runs the program with its output thrown away; true when it exited with 0.
bool RunCli(const std::string& com) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string program = LUMIFORGE_CLI_PATH;
    std::string comOption = "--com";
    std::string comNumber = com;
    std::string command = "temperature";
    char* argv[] = {program.data(), comOption.data(), comNumber.data(), command.data(), nullptr};
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return error == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

void BM_CliTemperature(benchmark::State& state) {
    test_support::ScopedConfigHome home;
    test_support::SimProcess sim;
    const double exchangeMs = MedianExchangeMs(sim.ComNumber(), 5);
    if (exchangeMs < 0) {
        state.SkipWithError("cannot open the simulator's port");
        return;
    }
    const std::string com = std::to_string(sim.ComNumber());
    double totalMs = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!RunCli(com)) {
            state.SkipWithError("lumiforge-cli failed");
            return;
        }
        totalMs += Milliseconds(Clock::now() - start);
    }
    state.counters["exchange_ms"] = exchangeMs;
    state.counters["startup_exit_ms"] =
        totalMs / static_cast<double>(state.iterations()) - exchangeMs;
}

double Min(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}
double Max(const std::vector<double>& v) {
    return *std::max_element(v.begin(), v.end());
}

BENCHMARK(BM_CliTemperature)
    ->Iterations(5)
    ->Repetitions(5)
    ->ComputeStatistics("min", Min)
    ->ComputeStatistics("max", Max)
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
