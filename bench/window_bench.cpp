// Measures the lumiforge window against its floor, a bare Qt 6 dialog with the
// same 24 widgets, both on one private Xvfb and in the same run: start-up from
// the fork to the window mapped (and on to its first paint on the screen),
// in interleaved rounds, proportional memory once it is shown
// and settled, an idle port-open window over 10 s, and a button press to the
// paint of its log line. Nothing in the programs is changed for it: the window
// is seen through the X server, the exchange through the byte trace.
#include <benchmark/benchmark.h>
#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "platform/resources.h"
#include "proc_stats.h"
#include "res/resource.h"
#include "support/scoped_config_home.h"
#include "support/sim_process.h"
#include "x_session.h"

namespace {

using bench::ChildProcess;
using bench::Clock;
using bench::Rect;
using bench::XEvent;
using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr auto kShowDeadline = std::chrono::seconds(20);
constexpr auto kSettleQuiet = std::chrono::milliseconds(300);
constexpr auto kStill = std::chrono::milliseconds(100);
constexpr auto kIdleSpan = std::chrono::seconds(10);
constexpr auto kReplyDeadline = std::chrono::seconds(10);
constexpr unsigned kSimCom = 0;  // no built-in device stands for COM0

constexpr double kStartUpLimit = 1.05;
constexpr double kMemoryLimit = 1.15;
constexpr double kPressOverheadLimitMs = 20.0;

bench::XSession* g_x = nullptr;

// Every figure of the run, for the summary at its end.
struct Figures {
    std::vector<double> floorStartMs, appStartMs;
    std::vector<double> floorPaintMs, appPaintMs;
    std::vector<double> floorPssKib, appPssKib;
    std::vector<double> floorPrivateKib, appPrivateKib;
    std::vector<double> exchangeMs, overheadMs, pressMs;
    std::optional<bench::ThreadTotals> appIdle, floorIdle;
} g_figures;

double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double Min(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

double Max(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// Collects the program's output lines and the screen's events until a
// condition holds.
class Observer {
  public:
    explicit Observer(ChildProcess* program) : program_(program) {}

    bool WaitFor(const std::function<bool()>& done, Clock::time_point deadline) {
        while (!done()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                return false;
            }
            pollfd fds[2] = {{g_x->Fd(), POLLIN, 0},
                             {program_ ? program_->OutputFd() : -1, POLLIN, 0}};
            ::poll(fds, 2, static_cast<int>(std::min<long>(left.count(), 50)));
            Take();
        }
        return true;
    }

    // Lines first: the program prints before it draws, so in one batch the
    // drawing is never stamped before the line that preceded it.
    void Take() {
        if (program_ != nullptr) {
            for (auto& line : program_->TakeLines()) {
                lines.push_back(std::move(line));
            }
        }
        for (auto& event : g_x->TakeEvents()) {
            events.push_back(event);
        }
    }

    // Waits until the screen has been still for span (say, the root window
    // repainted where the last program's window was), then forgets it all.
    void WaitUntilStill(std::chrono::milliseconds span, Clock::time_point deadline) {
        Clear();
        while (Clock::now() < deadline) {
            pollfd fd{g_x->Fd(), POLLIN, 0};
            if (::poll(&fd, 1, static_cast<int>(span.count())) == 0) {
                Clear();
                return;
            }
            Clear();
        }
    }

    void Clear() {
        Take();
        events.clear();
        lines.clear();
    }

    const bench::OutputLine* FindLine(std::string_view prefix) const {
        for (const auto& line : lines) {
            if (line.text.starts_with(prefix)) {
                return &line;
            }
        }
        return nullptr;
    }

    const XEvent* FindDrawing(const Rect& area, Clock::time_point after) const {
        for (const auto& event : events) {
            if (event.kind == XEvent::Kind::kDrawn && event.arrived >= after &&
                event.area.Intersects(area)) {
                return &event;
            }
        }
        return nullptr;
    }

    std::vector<XEvent> events;
    std::vector<bench::OutputLine> lines;

  private:
    ChildProcess* program_;
};

struct ShownWindow {
    xcb_window_t window = 0;
    Rect place;
    Clock::time_point mapped;
    Clock::time_point painted;
};

// The first drawing inside a newly mapped top-level window: its pixels are on
// the screen.
std::optional<ShownWindow> WaitUntilShown(Observer& observer) {
    std::optional<ShownWindow> shown;
    bool painted = false;
    std::size_t next = 0;  // events in order of arrival: a drawing counts only after the map
    observer.WaitFor(
        [&] {
            for (; next < observer.events.size(); ++next) {
                const XEvent& event = observer.events[next];
                if (!shown && event.kind == XEvent::Kind::kMapped) {
                    if (const auto place = g_x->Geometry(event.window)) {
                        shown = ShownWindow{event.window, *place, event.arrived, {}};
                    }
                } else if (shown && event.kind == XEvent::Kind::kDrawn &&
                           event.area.Intersects(shown->place)) {
                    shown->painted = event.arrived;
                    painted = true;
                    return true;
                }
            }
            return false;
        },
        Clock::now() + kShowDeadline);
    if (!painted) {
        return std::nullopt;
    }
    return shown;
}

// A control of the main dialog, placed by its template scaled to the window.
Rect ControlPlace(const ShownWindow& window, int controlId) {
    const auto* dialog = platform::resources::FindDialog(IDD_LUMIFORGE_DIALOG);
    for (const auto& item : dialog->items) {
        if (item.id == controlId) {
            const auto& w = window.place;
            return {w.x + item.x * w.width / dialog->cx, w.y + item.y * w.height / dialog->cy,
                    item.cx * w.width / dialog->cx, item.cy * w.height / dialog->cy};
        }
    }
    return {};
}

void ClickControl(const ShownWindow& window, int controlId) {
    const Rect place = ControlPlace(window, controlId);
    g_x->Click(place.x + place.width / 2, place.y + place.height / 2);
}

struct StartFigures {
    double startMs;  // fork to the window mapped
    double paintMs;  // fork to its first paint: the map alone is no picture, Qt draws after it
    double pssKib;
    double privateKib;
};

// Starts the program, waits for its window and for it to settle; nothing on failure.
std::optional<StartFigures> MeasureStart(const std::string& path, benchmark::State& state) {
    Observer observer(nullptr);
    observer.WaitUntilStill(kStill, Clock::now() + kShowDeadline);
    const auto start = Clock::now();
    ChildProcess program(path);
    const auto shown = WaitUntilShown(observer);
    if (!shown) {
        state.SkipWithError(("no window from " + path).c_str());
        return std::nullopt;
    }
    bench::WaitUntilIdle(program.Pid(), kSettleQuiet, Clock::now() + kShowDeadline);
    const auto memory = bench::MemoryOf(program.Pid());
    if (!memory) {
        state.SkipWithError("cannot read smaps_rollup");
        return std::nullopt;
    }
    return StartFigures{
        Milliseconds(shown->mapped - start).count(), Milliseconds(shown->painted - start).count(),
        static_cast<double>(memory->pssKib), static_cast<double>(memory->privateKib)};
}

// One start of each per repetition, in alternating order, so drift hits both.
// The settings store is made by the first start of all and found by every
// later one, as on an operator's machine.
void BM_StartUpAndMemory(benchmark::State& state) {
    static int round = 0;
    static test_support::ScopedConfigHome home;
    for (auto _ : state) {
        std::optional<StartFigures> floor, app;
        if (round++ % 2 == 0) {
            floor = MeasureStart(LUMIFORGE_FLOOR_PATH, state);
            app = MeasureStart(LUMIFORGE_PATH, state);
        } else {
            app = MeasureStart(LUMIFORGE_PATH, state);
            floor = MeasureStart(LUMIFORGE_FLOOR_PATH, state);
        }
        if (!floor || !app) {
            return;
        }
        state.SetIterationTime(app->startMs / 1000.0);
        g_figures.floorStartMs.push_back(floor->startMs);
        g_figures.appStartMs.push_back(app->startMs);
        g_figures.floorPaintMs.push_back(floor->paintMs);
        g_figures.appPaintMs.push_back(app->paintMs);
        g_figures.floorPssKib.push_back(floor->pssKib);
        g_figures.appPssKib.push_back(app->pssKib);
        g_figures.floorPrivateKib.push_back(floor->privateKib);
        g_figures.appPrivateKib.push_back(app->privateKib);
        state.counters["floor_ms"] = floor->startMs;
        state.counters["lumiforge_ms"] = app->startMs;
        state.counters["floor_paint_ms"] = floor->paintMs;
        state.counters["lumiforge_paint_ms"] = app->paintMs;
        state.counters["floor_pss_MiB"] = floor->pssKib / 1024;
        state.counters["lumiforge_pss_MiB"] = app->pssKib / 1024;
    }
}

// lumiforge against the simulator with its port opened by a click on Open COM.
class OpenWindow {
  public:
    explicit OpenWindow(benchmark::State& state)
        : sim_({"--com", std::to_string(kSimCom)}), app_(LUMIFORGE_PATH), observer_(&app_) {
        const auto shown = WaitUntilShown(observer_);
        if (!shown) {
            state.SkipWithError("no lumiforge window");
            return;
        }
        shown_ = *shown;
        ClickControl(shown_, IDC_OPEN_COM);
        if (!observer_.WaitFor([this] { return observer_.FindLine("INFO: [COM") != nullptr; },
                               Clock::now() + kReplyDeadline)) {
            state.SkipWithError("Open COM did not open the simulator's port");
            return;
        }
        ready_ = bench::WaitUntilIdle(app_.Pid(), kSettleQuiet, Clock::now() + kShowDeadline);
        if (!ready_) {
            state.SkipWithError("lumiforge did not settle after Open COM");
        }
    }

    bool Ready() const { return ready_; }
    pid_t Pid() const { return app_.Pid(); }
    const ShownWindow& Window() const { return shown_; }
    Observer& Watch() { return observer_; }

  private:
    test_support::ScopedConfigHome home_;
    test_support::SimProcess sim_;
    ChildProcess app_;
    Observer observer_;
    ShownWindow shown_;
    bool ready_ = false;
};

std::optional<bench::ThreadTotals> Growth(const bench::ThreadTotals& before, pid_t pid) {
    const auto after = bench::Totals(pid);
    if (!after) {
        return std::nullopt;
    }
    return bench::ThreadTotals{after->cpuNs - before.cpuNs, after->voluntary - before.voluntary,
                               after->involuntary - before.involuntary};
}

// Both windows idle side by side for the same 10 s; the floor shows what Qt
// itself does when nothing happens.
void BM_IdleWithPortOpen(benchmark::State& state) {
    for (auto _ : state) {
        OpenWindow open(state);
        if (!open.Ready()) {
            return;
        }
        Observer floorObserver(nullptr);
        ChildProcess floor(LUMIFORGE_FLOOR_PATH);
        if (!WaitUntilShown(floorObserver) ||
            !bench::WaitUntilIdle(floor.Pid(), kSettleQuiet, Clock::now() + kShowDeadline)) {
            state.SkipWithError("the floor did not show and settle");
            return;
        }
        const auto appBefore = bench::Totals(open.Pid());
        const auto floorBefore = bench::Totals(floor.Pid());
        std::this_thread::sleep_for(kIdleSpan);
        if (!appBefore || !floorBefore) {
            state.SkipWithError("cannot read /proc");
            return;
        }
        g_figures.appIdle = Growth(*appBefore, open.Pid());
        g_figures.floorIdle = Growth(*floorBefore, floor.Pid());
        if (!g_figures.appIdle || !g_figures.floorIdle) {
            state.SkipWithError("a program ended while idle");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(kIdleSpan).count());
        state.counters["cpu_ms"] = static_cast<double>(g_figures.appIdle->cpuNs) / 1e6;
        state.counters["wakeups"] = static_cast<double>(g_figures.appIdle->voluntary);
        state.counters["preempted"] = static_cast<double>(g_figures.appIdle->involuntary);
        state.counters["floor_cpu_ms"] = static_cast<double>(g_figures.floorIdle->cpuNs) / 1e6;
        state.counters["floor_wakeups"] = static_cast<double>(g_figures.floorIdle->voluntary);
    }
}

// Power On pressed with the mouse: the time before its frame leaves, the
// exchange itself (frame sent to reply read, from the trace), and the time
// from the reply to the log view's repaint on the screen.
void BM_ButtonToLogLine(benchmark::State& state) {
    OpenWindow open(state);
    if (!open.Ready()) {
        return;
    }
    Observer& watch = open.Watch();
    const Rect log = ControlPlace(open.Window(), IDC_LOG);
    for (auto _ : state) {
        watch.Clear();
        const auto pressed = Clock::now();
        ClickControl(open.Window(), IDC_POWER_ON);
        const XEvent* painted = nullptr;
        const bench::OutputLine* sent = nullptr;
        const bench::OutputLine* replied = nullptr;
        const bool seen = watch.WaitFor(
            [&] {
                sent = watch.FindLine("SEND[");
                replied = watch.FindLine("RECV[");
                painted = replied ? watch.FindDrawing(log, replied->arrived) : nullptr;
                return painted != nullptr;
            },
            Clock::now() + kReplyDeadline);
        if (!seen || sent == nullptr) {
            state.SkipWithError("no log line after Power On");
            return;
        }
        const double exchange = Milliseconds(replied->arrived - sent->arrived).count();
        const double overhead = Milliseconds(sent->arrived - pressed).count() +
                                Milliseconds(painted->arrived - replied->arrived).count();
        const double total = Milliseconds(painted->arrived - pressed).count();
        state.SetIterationTime(total / 1000.0);
        g_figures.exchangeMs.push_back(exchange);
        g_figures.overheadMs.push_back(overhead);
        g_figures.pressMs.push_back(total);
        bench::WaitUntilIdle(open.Pid(), kSettleQuiet, Clock::now() + kShowDeadline);
    }
    state.counters["exchange_ms"] = Median(g_figures.exchangeMs);
    state.counters["overhead_ms"] = Median(g_figures.overheadMs);
    state.counters["overhead_max_ms"] = Max(g_figures.overheadMs);
}

BENCHMARK(BM_StartUpAndMemory)
    ->Iterations(1)
    ->Repetitions(20)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleWithPortOpen)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ButtonToLogLine)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

const char* Verdict(bool within) {
    return within ? "within" : "OVER";
}

// Medians and their ratio against the limit (none when limit is 0), and the
// best of each, which the machine's other load disturbs least.
void PrintRatio(const char* what, const char* unit, const std::vector<double>& floor,
                const std::vector<double>& app, double limit) {
    const double ratio = Median(app) / Median(floor);
    std::printf("  %-25s floor %.1f %s, lumiforge %.1f %s, ratio %.3f", what, Median(floor), unit,
                Median(app), unit, ratio);
    if (limit > 0) {
        std::printf(" (limit %.2f): %s", limit, Verdict(ratio <= limit));
    }
    std::printf("; best %.1f against %.1f, ratio %.3f\n", Min(floor), Min(app),
                Min(app) / Min(floor));
}

void PrintSummary() {
    std::printf("\nthe window against its floor (medians of one run, on one Xvfb)\n");
    if (!g_figures.appStartMs.empty()) {
        PrintRatio("start-up to window mapped", "ms", g_figures.floorStartMs, g_figures.appStartMs,
                   kStartUpLimit);
        PrintRatio("start-up to first paint", "ms", g_figures.floorPaintMs, g_figures.appPaintMs,
                   0);
        PrintRatio("PSS once shown", "KiB", g_figures.floorPssKib, g_figures.appPssKib,
                   kMemoryLimit);
        PrintRatio("private memory (USS)", "KiB", g_figures.floorPrivateKib,
                   g_figures.appPrivateKib, 0);
    }
    if (g_figures.appIdle && g_figures.floorIdle) {
        const auto& app = *g_figures.appIdle;
        const auto& floor = *g_figures.floorIdle;
        std::printf(
            "  %-25s lumiforge %.3f ms CPU, %llu wake-ups "
            "(floor %.3f ms, %llu): %s\n",
            "idle 10 s, port open", static_cast<double>(app.cpuNs) / 1e6,
            static_cast<unsigned long long>(app.voluntary), static_cast<double>(floor.cpuNs) / 1e6,
            static_cast<unsigned long long>(floor.voluntary),
            Verdict(app.cpuNs == 0 && app.voluntary == 0));
    }
    if (!g_figures.overheadMs.empty()) {
        std::printf(
            "  %-25s %.1f ms = exchange %.1f ms + %.1f ms "
            "(worst %.1f ms; limit %.0f ms): %s\n",
            "Power On to its log line", Median(g_figures.pressMs), Median(g_figures.exchangeMs),
            Median(g_figures.overheadMs), Max(g_figures.overheadMs), kPressOverheadLimitMs,
            Verdict(Max(g_figures.overheadMs) <= kPressOverheadLimitMs));
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The programs run on a private virtual screen: no window manager and no
    // desktop to add their own time, and nothing on the user's display.
    bench::XSession x;
    g_x = &x;
    ::setenv("DISPLAY", x.Display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintSummary();
    return 0;
}
