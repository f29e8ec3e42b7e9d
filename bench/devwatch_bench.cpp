// Measures how ports coming and going reach the operator: from a simulator's
// entry appearing in the ports folder to its Detected line in the running
// window, and what the window's thread costs while nothing changes (its
// wake-ups and CPU time over 10 s, with the watcher running and a port open,
// beside the terminals other programs ended meanwhile, each of which may wake it).
// Then the watcher alone under churn: its CPU share while entries come and go
// 100 times a second among 300 processes, and one look's CPU time with 30 and
// with 300 processes on the machine, which should not differ.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QEventLoop>
#include <QTimer>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/app.h"
#include "platform/commctrl.h"
#include "platform/port_names.h"
#include "platform/port_watcher.h"
#include "res/resource.h"
#include "support/dialog_driver.h"
#include "support/pty_pair.h"
#include "support/scoped_config_home.h"
#include "support/sim_process.h"
#include "texts/log_lines.h"
#include "ui/lumiforge_dlg.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Two-digit numbers, so each Detected line names its own port.
constexpr unsigned kFirstPort = 10;
constexpr unsigned kLastPort = 99;
constexpr auto kIdleSpan = std::chrono::seconds(10);
// Qt's own threads finish their start-up work (fonts, the platform) in the
// first moments of the event loop; the span is counted after that.
constexpr auto kSettleSpan = std::chrono::seconds(1);

void RunEventLoopFor(std::chrono::milliseconds span) {
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
}

// A dialog as the program makes it, with the COM namespace in private folders.
struct Window {
    Window() {
        fs::create_directories(devices);
        platform::SetDeviceRootForTesting(devices);
        const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
        InitCommonControlsEx(&controls);
        app.SetRegistryKey(u"Tarvesk Projector");
    }
    ~Window() { platform::SetDeviceRootForTesting({}); }

    std::string Log() { return test_support::TextOf(dlg.GetDlgItem(IDC_LOG)); }

    struct QtFirst {
        QtFirst() { test_support::EnsureQtApplication(); }
    } qt;
    test_support::ScopedConfigHome home;
    fs::path devices = home.path() / "dev";
    CWinApp app{u"lumiforge"};
    CLumiforgeDlg dlg;
};

// As the simulator enters itself: a fresh link renamed into place.
void EnterPort(unsigned n, const fs::path& target) {
    const fs::path folder = platform::PortsFolder();
    const fs::path temporary = folder / ".entering";
    fs::create_symlink(target, temporary);
    fs::rename(temporary, folder / platform::ComEntryName(n));
}

void BM_EntryToDetectedLine(benchmark::State& state) {
    Window window;
    test_support::PtyPair device;
    fs::create_directories(platform::PortsFolder());
    unsigned n = kFirstPort;
    test_support::RunModal(window.dlg, [&] {
        for (auto _ : state) {
            if (n > kLastPort) {
                state.SkipWithError("out of two-digit port numbers");
                break;
            }
            const std::string line =
                log_lines::ToUtf8(log_lines::DetectedLine(static_cast<std::int32_t>(n)));
            const auto start = Clock::now();
            EnterPort(n++, device.SlavePath());
            if (!test_support::WaitFor([&] { return window.Log().ends_with(line); })) {
                state.SkipWithError("no Detected line");
                break;
            }
            state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        }
    });
}

// The calling thread's voluntary context switches: each one a time it slept
// and was woken.
long WakeUps() {
    std::ifstream status("/proc/thread-self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("voluntary_ctxt_switches:")) {
            return std::stol(line.substr(line.find(':') + 1));
        }
    }
    return -1;
}

double ThreadCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 +
           usage.ru_stime.tv_sec * 1e3 + usage.ru_stime.tv_usec / 1e3;
}

// Counts what changes meanwhile in the terminals' folder, where other programs
// on the machine make and end terminals: the only thing that should wake the
// watcher (with the simulator's terminal open, it watches that folder).
class ForeignChanges {
  public:
    ForeignChanges() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        inotify_add_watch(fd_, "/dev/pts", IN_DELETE | IN_MOVED_FROM);
    }
    ~ForeignChanges() { ::close(fd_); }
    ForeignChanges(const ForeignChanges&) = delete;
    ForeignChanges& operator=(const ForeignChanges&) = delete;

    long Take() const {
        long count = 0;
        alignas(inotify_event) char buffer[16 * 1024];
        for (ssize_t got; (got = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                count += (event->mask & (IN_DELETE | IN_MOVED_FROM)) != 0 ? 1 : 0;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return count;
    }

  private:
    int fd_;
};

void BM_IdleWithAPortOpen(benchmark::State& state) {
    Window window;
    test_support::SimProcess sim;
    test_support::RunModal(window.dlg, [&] {
        window.dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_OPEN_COM, BN_CLICKED), 0);
        if (!window.Log().ends_with("Open:\t\t[DONE]\r\n")) {
            state.SkipWithError("the simulator's port did not open");
            return;
        }
        RunEventLoopFor(kSettleSpan);
        for (auto _ : state) {
            const ForeignChanges foreign;
            const long wakeUpsBefore = WakeUps();
            const double cpuBefore = ThreadCpuMs();
            RunEventLoopFor(kIdleSpan);
            // The timer that ends the span wakes the thread once itself.
            state.counters["wake_ups"] = static_cast<double>(WakeUps() - wakeUpsBefore - 1);
            state.counters["cpu_ms"] = ThreadCpuMs() - cpuBefore;
            state.counters["terminals_ended_elsewhere"] = static_cast<double>(foreign.Take());
        }
    });
}

// Processes that sleep until the object goes, so the machine runs at least a
// given number of them.
class Crowd {
  public:
    explicit Crowd(long atLeast) {
        for (long n = Count(); n < atLeast; ++n) {
            const pid_t child = ::fork();
            if (child == 0) {
                ::pause();
                ::_exit(0);
            }
            if (child > 0) {
                children_.push_back(child);
            }
        }
    }
    ~Crowd() {
        for (const pid_t child : children_) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    }
    Crowd(const Crowd&) = delete;
    Crowd& operator=(const Crowd&) = delete;

    static long Count() {
        long count = 0;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            count += name.find_first_not_of("0123456789") == std::string::npos ? 1 : 0;
        }
        return count;
    }

  private:
    std::vector<pid_t> children_;
};

// Entries made and removed in turn, each leading to one of a few terminals.
class Churn {
  public:
    Churn() { fs::create_directories(platform::PortsFolder()); }

    void Step() {
        const unsigned n = kFirstPort + step_ / 2 % kPorts;
        const fs::path entry = platform::PortsFolder() / platform::ComEntryName(n);
        if (step_ % 2 == 0) {
            fs::create_symlink(devices_[step_ / 2 % devices_.size()].SlavePath(), entry);
        } else {
            fs::remove(entry);
        }
        ++step_;
    }

    static constexpr int kDevices = 4;

  private:
    static constexpr unsigned kPorts = 50;
    test_support::ScopedConfigHome home_;
    std::array<test_support::PtyPair, kDevices> devices_;
    unsigned step_ = 0;
};

void BM_WatcherUnderChurn(benchmark::State& state) {
    constexpr int kChangesPerSecond = 100;
    constexpr auto kSpan = std::chrono::seconds(5);
    const Crowd crowd(state.range(0));
    Churn churn;
    platform::PortWatcher watcher;
    if (!watcher.Start()) {
        state.SkipWithError("no watcher");
        return;
    }
    for (auto _ : state) {
        std::atomic<bool> done{false};
        std::atomic<long> reported{0};
        double cpuMs = 0;
        std::thread follower([&] {
            const double before = ThreadCpuMs();
            while (!done) {
                pollfd fd{watcher.Descriptor(), POLLIN, 0};
                if (::poll(&fd, 1, 50) > 0) {
                    reported += static_cast<long>(watcher.TakeChanges().size());
                }
            }
            cpuMs = ThreadCpuMs() - before;
        });
        const auto start = Clock::now();
        for (int i = 0; Clock::now() - start < kSpan; ++i) {
            std::this_thread::sleep_until(
                start + i * std::chrono::microseconds(1'000'000 / kChangesPerSecond));
            churn.Step();
        }
        done = true;
        follower.join();
        const double spanMs =
            std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        state.counters["cpu_percent"] = 100.0 * cpuMs / spanMs;
        state.counters["changes_reported"] = static_cast<double>(reported);
        state.counters["processes"] = static_cast<double>(Crowd::Count());
    }
}

// One change, then the look that reports it; the CPU time of the look alone.
// The first look at each terminal reads the process table once (is it some
// session's terminal?); that is counted apart, as first_look_us.
void BM_OneLook(benchmark::State& state) {
    const Crowd crowd(state.range(0));
    Churn churn;
    platform::PortWatcher watcher;
    if (!watcher.Start()) {
        state.SkipWithError("no watcher");
        return;
    }
    const auto look = [&]() -> double {
        churn.Step();
        pollfd fd{watcher.Descriptor(), POLLIN, 0};
        if (::poll(&fd, 1, 5000) <= 0) {
            return -1;
        }
        const double before = ThreadCpuMs();
        benchmark::DoNotOptimize(watcher.TakeChanges());
        return ThreadCpuMs() - before;
    };
    double firstLooks = 0;
    for (int i = 0; i < 2 * Churn::kDevices; i += 2) {
        firstLooks += look() + look();  // an arrival and a removal
    }
    for (auto _ : state) {
        const double ms = look();
        if (ms < 0) {
            state.SkipWithError("no news");
            break;
        }
        state.SetIterationTime(ms / 1e3);
    }
    state.counters["processes"] = static_cast<double>(Crowd::Count());
    state.counters["first_look_us"] = firstLooks * 1e3 / Churn::kDevices;
}

BENCHMARK(BM_EntryToDetectedLine)
    ->Iterations(kLastPort - kFirstPort + 1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleWithAPortOpen)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_WatcherUnderChurn)->Arg(300)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_OneLook)
    ->Arg(30)
    ->Arg(300)
    ->Arg(1000)  // where the machine already runs more than 30
    ->Iterations(400)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
