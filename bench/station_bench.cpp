// Measures the test station as an operator meets it: `lumiforge-cli station`
// as a process, with simulators as the projectors plugged in, all in a private
// config folder.
//  - A port's arrival to the station's first request: from the moment the
//    simulator's entry appears in the ports folder (this process watches the
//    folder with inotify) to the moment the simulator has the first request
//    frame (its "sim: got" line, read from its output as it comes). Both ends
//    are stamped by this process's one thread, waiting in one poll, so each
//    carries the same wake-up delay. Target: 10 ms at most.
//  - The station idle, no port arriving, over 10 s: its CPU time and the
//    context switches of all its threads, fresh and after a projector came
//    and went. Target: none of either.
//  - Where the arrival's time goes, in this process: the walks through the
//    process table that the station makes between the event and the first
//    frame (the watcher's look at a new terminal, the survey, the open).
//  - 20 projectors plugged in within a second, against one alone with the same
//    commands: the 20 must all be recorded within twice one's time. A run is
//    mostly the link's wait before it reads each reply (half a second), so the
//    20 share the CPU while they wait; plugged in all at once and spread over
//    0.9 s.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "link/uart_port.h"
#include "platform/port_names.h"
#include "platform/port_survey.h"
#include "proc_stats.h"
#include "support/scoped_config_home.h"
#include "support/sim_process.h"

namespace {

namespace fs = std::filesystem;
using bench::Clock;

// Past the numbers that name the machine's own serial devices.
constexpr unsigned kFirstPort = 100;
constexpr int kProjectors = 20;
constexpr auto kIdleSpan = std::chrono::seconds(10);
constexpr auto kFailsafe = std::chrono::seconds(60);

constexpr double kArrivalTargetMs = 10;
constexpr double kRatioTarget = 2;

// One projector's check as a station would run it: nine commands.
const std::vector<std::string> kCommands = {"power-on",  "led-on",    "led-status",  "temperature",
                                            "work-time", "version",   "set-current", "128",
                                            "led-off",   "power-down"};

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The station's walks through the process table cost in proportion to this.
long ProcessCount() {
    long count = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        count += name.find_first_not_of("0123456789") == std::string::npos ? 1 : 0;
    }
    return count;
}

// A station and its projectors, every line each prints and every entry that
// appears in the ports folder stamped as this thread learns of it.
class Scene {
  public:
    Scene() : inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        fs::create_directories(platform::PortsFolder());
        ::inotify_add_watch(inotify_, platform::PortsFolder().c_str(), IN_CREATE | IN_MOVED_TO);
    }
    ~Scene() {
        sims_.clear();
        station_.reset();
        ::close(inotify_);
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    void StartStation() {
        std::vector<std::string> args{"station"};
        args.insert(args.end(), kCommands.begin(), kCommands.end());
        station_ = std::make_unique<Watched>(LUMIFORGE_CLI_PATH, args);
    }
    pid_t StationPid() const { return station_->child.Pid(); }

    void Plug(unsigned com) {
        sims_[com] = std::make_unique<Watched>(
            LUMIFORGE_SIM_PATH, std::vector<std::string>{"--com", std::to_string(com)});
    }
    void Pull(unsigned com) { sims_.erase(com); }

    std::optional<Clock::time_point> Entered(unsigned com) const {
        const auto it = entered_.find(com);
        return it == entered_.end() ? std::nullopt : std::optional(it->second);
    }
    // When the simulator first had a frame.
    std::optional<Clock::time_point> FirstRequest(unsigned com) const {
        return FirstLine(*sims_.at(com), "sim: got ");
    }
    // The station's record of the port, "COM<n> PASS ..." or "COM<n> FAIL ...".
    const bench::OutputLine* Record(unsigned com) const {
        const std::string start = platform::ComEntryName(com) + " ";
        for (const auto& line : station_->lines) {
            if (line.text.starts_with(start)) {
                return &line;
            }
        }
        return nullptr;
    }

    // Waits until done holds, taking in what arrives meanwhile.
    bool WaitFor(const std::function<bool()>& done, Clock::duration limit = kFailsafe) {
        const auto deadline = Clock::now() + limit;
        while (!done()) {
            const auto left = deadline - Clock::now();
            if (left <= Clock::duration::zero()) {
                return false;
            }
            Pump(std::chrono::ceil<std::chrono::milliseconds>(left));
        }
        return true;
    }

    // Takes in what arrives until then; at least what is there already.
    void PumpUntil(Clock::time_point until) {
        do {
            Pump(std::chrono::ceil<std::chrono::milliseconds>(
                std::max(until - Clock::now(), Clock::duration::zero())));
        } while (Clock::now() < until);
    }

  private:
    struct Watched {
        Watched(const std::string& path, std::vector<std::string> args)
            : child(path, std::move(args)) {}
        bench::ChildProcess child;
        std::vector<bench::OutputLine> lines;
        bool ended = false;
    };

    static std::optional<Clock::time_point> FirstLine(const Watched& watched,
                                                      const std::string& start) {
        for (const auto& line : watched.lines) {
            if (line.text.starts_with(start)) {
                return line.arrived;
            }
        }
        return std::nullopt;
    }

    // One poll over the folder and every program's output.
    void Pump(std::chrono::milliseconds limit) {
        std::vector<pollfd> fds{{inotify_, POLLIN, 0}};
        std::vector<Watched*> owners{nullptr};
        const auto add = [&](Watched& watched) {
            if (!watched.ended) {
                fds.push_back({watched.child.OutputFd(), POLLIN, 0});
                owners.push_back(&watched);
            }
        };
        if (station_) {
            add(*station_);
        }
        for (auto& [com, sim] : sims_) {
            add(*sim);
        }
        const int timeout = static_cast<int>(std::min<long>(limit.count(), 1000));
        if (::poll(fds.data(), fds.size(), timeout) <= 0) {
            return;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            TakeEntries();
        }
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            for (auto& line : owners[i]->child.TakeLines()) {
                owners[i]->lines.push_back(std::move(line));
            }
            owners[i]->ended = (fds[i].revents & (POLLHUP | POLLERR)) != 0;
        }
    }

    void TakeEntries() {
        const auto now = Clock::now();
        alignas(inotify_event) char buffer[16 * 1024];
        for (ssize_t got; (got = ::read(inotify_, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0) {
                    if (const auto com = platform::ParseComName(event->name)) {
                        entered_.try_emplace(*com, now);
                    }
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    test_support::ScopedConfigHome home_;
    int inotify_;
    std::unique_ptr<Watched> station_;
    std::map<unsigned, std::unique_ptr<Watched>> sims_;
    std::map<unsigned, Clock::time_point> entered_;
};

// The station settled: it has used no CPU for a while.
bool Settle(const Scene& scene, std::chrono::milliseconds quiet) {
    return bench::WaitUntilIdle(scene.StationPid(), quiet, Clock::now() + kFailsafe);
}

// One projector plugged in, checked and pulled out again; the time from its
// entry to its record, or nothing when the station did not record it.
std::optional<Clock::duration> CheckOne(Scene& scene, unsigned com) {
    scene.Plug(com);
    if (!scene.WaitFor([&] { return scene.Entered(com) && scene.Record(com); })) {
        return std::nullopt;
    }
    const auto took = scene.Record(com)->arrived - *scene.Entered(com);
    scene.Pull(com);
    return took;
}

void BM_ArrivalToFirstRequest(benchmark::State& state) {
    Scene scene;
    scene.StartStation();
    unsigned com = kFirstPort;
    // The first one also tells that the station is watching.
    if (!Settle(scene, std::chrono::milliseconds(200)) || !CheckOne(scene, com++)) {
        state.SkipWithError("the station did not check a first projector");
        return;
    }
    std::vector<double> latencies;
    for (auto _ : state) {
        // A station sits idle between projectors.
        Settle(scene, std::chrono::milliseconds(50));
        const unsigned port = com++;
        scene.Plug(port);
        if (!scene.WaitFor([&] { return scene.Entered(port) && scene.FirstRequest(port); })) {
            state.SkipWithError("no request reached the simulator");
            return;
        }
        const double ms = Milliseconds(*scene.FirstRequest(port) - *scene.Entered(port));
        latencies.push_back(ms);
        state.SetIterationTime(ms / 1e3);
        // Pulled out at once: the rest of the run is not measured here.
        scene.Pull(port);
        if (!scene.WaitFor([&] { return scene.Record(port) != nullptr; })) {
            state.SkipWithError("the station recorded no result");
            return;
        }
    }
    state.counters["median_ms"] = Median(latencies);
    state.counters["max_ms"] = *std::max_element(latencies.begin(), latencies.end());
    state.counters["target_max_ms"] = kArrivalTargetMs;
    state.counters["processes"] = static_cast<double>(ProcessCount());
}

// Arg 0: a fresh station; 1: one that has checked a projector, pulled out since.
void BM_Idle(benchmark::State& state) {
    Scene scene;
    scene.StartStation();
    if (state.range(0) == 1 &&
        (!Settle(scene, std::chrono::milliseconds(200)) || !CheckOne(scene, kFirstPort))) {
        state.SkipWithError("the station did not check the projector");
        return;
    }
    if (!Settle(scene, std::chrono::milliseconds(500))) {
        state.SkipWithError("the station never went quiet");
        return;
    }
    for (auto _ : state) {
        const auto before = bench::Totals(scene.StationPid());
        std::this_thread::sleep_for(kIdleSpan);
        const auto after = bench::Totals(scene.StationPid());
        if (!before || !after) {
            state.SkipWithError("the station's /proc entries went away");
            return;
        }
        state.counters["cpu_ms"] = static_cast<double>(after->cpuNs - before->cpuNs) / 1e6;
        state.counters["wake_ups"] = static_cast<double>(after->voluntary - before->voluntary +
                                                         after->involuntary - before->involuntary);
        state.counters["target_cpu_ms"] = 0;
        state.counters["target_wake_ups"] = 0;
    }
}

double MillisecondsOf(const std::function<void()>& step) {
    constexpr int kRounds = 20;
    std::vector<double> times;
    for (int i = 0; i < kRounds; ++i) {
        const auto start = Clock::now();
        step();
        times.push_back(Milliseconds(Clock::now() - start));
    }
    return Median(times);
}

// Between a port's event and its first frame the station walks the process
// table six times: the watcher asks whether the new terminal is some session's
// (one walk over every process's stat), the survey asks that again and who
// holds the line (a walk over every process's descriptors), and the open asks
// both again before its lock and who holds the line once more after it.
void BM_ArrivalSteps(benchmark::State& state) {
    test_support::ScopedConfigHome home;
    test_support::SimProcess sim;
    struct stat st {};
    if (::stat(sim.DevicePath().c_str(), &st) != 0) {
        state.SkipWithError("the simulator's terminal is not there");
        return;
    }
    const unsigned com = sim.ComNumber();
    double terminalWalk = 0;
    double holdersWalk = 0;
    double survey = 0;
    double open = 0;
    for (auto _ : state) {
        terminalWalk = MillisecondsOf([&] { platform::IsControllingTerminal(st.st_rdev); });
        holdersWalk = MillisecondsOf([&] { platform::IsHeldElsewhere(st.st_rdev); });
        survey = MillisecondsOf([&] { platform::SurveyPort(com); });
        open = MillisecondsOf([&] {
            CUartPort port;
            port.Open(com);
            port.Close();
        });
    }
    state.counters["session_walk_ms"] = terminalWalk;
    state.counters["holders_walk_ms"] = holdersWalk;
    state.counters["survey_ms"] = survey;
    state.counters["open_ms"] = open;
    state.counters["walks_ms"] = 3 * terminalWalk + 3 * holdersWalk;
    state.counters["processes"] = static_cast<double>(ProcessCount());
}

// Arg: the span the 20 are plugged in over, ms.
void BM_TwentyAgainstOne(benchmark::State& state) {
    const auto plugSpan = std::chrono::milliseconds(state.range(0));
    for (auto _ : state) {
        Scene scene;
        scene.StartStation();
        unsigned com = kFirstPort;
        if (!Settle(scene, std::chrono::milliseconds(200))) {
            state.SkipWithError("the station never went quiet");
            return;
        }
        std::vector<double> alone;
        for (int i = 0; i < 3; ++i) {
            const auto took = CheckOne(scene, com++);
            if (!took) {
                state.SkipWithError("the station did not check a projector alone");
                return;
            }
            alone.push_back(Milliseconds(*took));
            Settle(scene, std::chrono::milliseconds(50));
        }

        const unsigned first = com;
        const auto plugStart = Clock::now();
        for (int i = 0; i < kProjectors; ++i) {
            // Entries are stamped as they come, also while plugging.
            scene.PumpUntil(plugStart + plugSpan * i / (kProjectors - 1));
            scene.Plug(com++);
        }
        const auto allIn = [&] {
            for (unsigned n = first; n < com; ++n) {
                if (!scene.Entered(n) || !scene.Record(n)) {
                    return false;
                }
            }
            return true;
        };
        if (!scene.WaitFor(allIn)) {
            state.SkipWithError("not all 20 projectors were recorded");
            return;
        }
        Clock::time_point firstIn = *scene.Entered(first);
        Clock::time_point lastIn = firstIn;
        Clock::time_point lastRecord = scene.Record(first)->arrived;
        int failed = 0;
        // Each arrival waits for those before it on the station's one thread.
        double slowestFirstRequest = 0;
        for (unsigned n = first; n < com; ++n) {
            if (const auto request = scene.FirstRequest(n)) {
                slowestFirstRequest =
                    std::max(slowestFirstRequest, Milliseconds(*request - *scene.Entered(n)));
            }
            firstIn = std::min(firstIn, *scene.Entered(n));
            lastIn = std::max(lastIn, *scene.Entered(n));
            lastRecord = std::max(lastRecord, scene.Record(n)->arrived);
            failed += scene.Record(n)->text.find(" PASS ") == std::string::npos ? 1 : 0;
        }
        const double oneMs = Median(alone);
        const double twentyMs = Milliseconds(lastRecord - firstIn);
        state.SetIterationTime(twentyMs / 1e3);
        state.counters["one_ms"] = oneMs;
        state.counters["twenty_ms"] = twentyMs;
        state.counters["plugged_within_ms"] = Milliseconds(lastIn - firstIn);
        state.counters["ratio"] = twentyMs / oneMs;
        state.counters["target_max_ratio"] = kRatioTarget;
        state.counters["failed"] = failed;
        state.counters["slowest_first_request_ms"] = slowestFirstRequest;
    }
}

BENCHMARK(BM_ArrivalToFirstRequest)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArrivalSteps)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Idle)->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_TwentyAgainstOne)
    ->Arg(0)
    ->Arg(900)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
