// Measures what the operator waits for: one exchange with a prompt reply (the
// fixed 500 ms pause plus the line), one with no reply (the full 1.5 s wait),
// and a scan of COM0 to COM254 when no port is present.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>

#include "link/projector_codes.h"
#include "link/uart_port.h"
#include "platform/port_names.h"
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

}  // namespace
