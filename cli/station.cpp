// The test station: waits for ports to be plugged in and runs the commands on
// each projector as it arrives, as `--com N` would, each port on a thread of
// its own so that a projector that does not answer holds up no other. Only
// this thread writes the records and decides what runs; a run's thread owns
// its port from open to close and hands its result back when it ends.
#include "station.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <list>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli.h"
#include "commands.h"
#include "link/uart_port.h"
#include "platform/console.h"
#include "platform/port_arrivals.h"
#include "platform/port_survey.h"
#include "runner.h"
#include "texts/log_lines.h"

namespace cli {
namespace {

using Clock = std::chrono::steady_clock;
using platform::console::Stream;

std::string ComName(unsigned number) {
    return "COM" + std::to_string(number);
}

// "2026-12-18T03:24:19.123Z".
std::string UtcTime(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto day = floor<days>(when);
    const year_month_day date(day);
    const hh_mm_ss time(floor<milliseconds>(when - day));
    char text[40];
    std::snprintf(
        text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
        static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
    return text;
}

// "4.6": seconds with one decimal.
std::string Seconds(Clock::duration took) {
    const auto tenths = std::chrono::duration_cast<std::chrono::milliseconds>(took).count() / 100;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

// One projector's run. The run's thread fills in what it did; this thread
// reads it only once done is set.
struct Run {
    unsigned number = 0;
    // What the system tells of the port: after the first request, so that the
    // walk through the process table does not delay it, or why the open failed.
    std::optional<platform::PortReport> adapter;
    std::atomic<bool> pulled{false};
    bool again = false;  // plugged in again before this run ended

    std::chrono::system_clock::time_point started;
    bool opened = false;
    std::vector<Outcome> outcomes;  // one per command sent, in order
    Clock::duration took{};
    int stoppedBy = 0;
    std::string traceFailure;
    std::atomic<bool> done{false};
    std::thread thread;
};

class Station {
  public:
    Station(const Invocation& invocation, platform::PortArrivals& arrivals)
        : invocation_(invocation), arrivals_(arrivals) {}

    ~Station() { JoinAll(); }
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    void Arrived(unsigned number);
    void Removed(unsigned number);
    // Writes the records of the runs that ended, and starts again those whose
    // port was plugged in again meanwhile.
    void Collect();
    // Waits for every run, each ending after the exchange under way, and
    // records them.
    void FinishAll();

    bool Accepting() const {
        return outputFailure_.empty() && platform::console::StopSignal() == 0 &&
               (!invocation_.count || started_ < *invocation_.count);
    }
    bool Busy() const { return !runs_.empty(); }
    int Status() const;

  private:
    void JoinAll() {
        for (Run& run : runs_) {
            if (run.thread.joinable()) {
                run.thread.join();
            }
        }
    }
    Run* Active(unsigned number);
    void Start(unsigned number);
    bool Refused(const Run& run);
    void Record(Run& run);
    std::string Line(const Run& run) const;
    Json Object(const Run& run) const;
    std::string Failure(const Run& run) const;
    void Summarise();

    const Invocation& invocation_;
    platform::PortArrivals& arrivals_;
    std::list<Run> runs_;  // under way, or ended and not yet recorded
    unsigned started_ = 0;
    unsigned passed_ = 0;
    unsigned failed_ = 0;
    bool someNotSaved_ = false;
    std::string outputFailure_;
};

void RunProjector(Run& run, const Invocation& invocation, platform::PortArrivals& arrivals) {
    const auto begin = Clock::now();
    run.started = std::chrono::system_clock::now();
    {
        TraceTaker trace(invocation.trace, ComName(run.number) + ": ");
        CUartPort port;
        // The port layer opens only a free line; why one was not free is
        // asked only then.
        run.opened = port.Open(run.number);
        if (!run.opened) {
            run.adapter = platform::SurveyPort(run.number);
        } else {
            trace.Text(log_lines::OpenTrace(static_cast<std::int32_t>(run.number)));
            for (const Step& step : invocation.steps) {
                if (run.pulled || platform::console::StopSignal() != 0 ||
                    !trace.Failure().empty()) {
                    break;
                }
                run.outcomes.push_back(Execute(port, step, trace));
                if (!run.adapter) {
                    run.adapter = platform::SurveyPort(run.number);
                }
                if (!run.outcomes.back().result.ok && invocation.stopOnFail) {
                    break;
                }
            }
            port.Close();
        }
        run.traceFailure = trace.Failure();
    }
    run.took = Clock::now() - begin;
    if (run.outcomes.size() < invocation.steps.size()) {
        run.stoppedBy = platform::console::StopSignal();
    }
    run.done = true;
    arrivals.Wake();
}

Run* Station::Active(unsigned number) {
    for (Run& run : runs_) {
        if (run.number == number) {
            return &run;
        }
    }
    return nullptr;
}

void Station::Arrived(unsigned number) {
    if (Run* run = Active(number)) {
        run->again = true;
        return;
    }
    if (Accepting()) {
        Start(number);
    }
}

void Station::Start(unsigned number) {
    ++started_;
    Run& run = runs_.emplace_back();
    run.number = number;
    run.thread =
        std::thread(RunProjector, std::ref(run), std::cref(invocation_), std::ref(arrivals_));
}

void Station::Removed(unsigned number) {
    if (Run* run = Active(number)) {
        run->pulled = true;
        run->again = false;
    }
}

void Station::Collect() {
    for (auto it = runs_.begin(); it != runs_.end();) {
        if (!it->done) {
            ++it;
            continue;
        }
        if (it->thread.joinable()) {
            it->thread.join();
        }
        Record(*it);
        const bool again = it->again;
        const unsigned number = it->number;
        it = runs_.erase(it);
        if (again) {
            Arrived(number);
        }
    }
}

void Station::FinishAll() {
    JoinAll();
    Collect();
    if (platform::console::StopSignal() != 0 && outputFailure_.empty()) {
        Summarise();
    }
}

// Why the run failed, in the runner's words; empty when it passed.
std::string Station::Failure(const Run& run) const {
    if (!run.opened) {
        return "not opened" + (run.adapter ? ": " + platform::OpenFailureLine(*run.adapter) : "");
    }
    std::string failure;
    for (std::size_t i = 0; i < run.outcomes.size() && failure.empty(); ++i) {
        if (!run.outcomes[i].result.ok) {
            const Step& step = invocation_.steps[i];
            failure = std::string(step.name) + ": " + TerminalLine(step, run.outcomes[i]);
        }
    }
    const std::string done =
        std::to_string(run.outcomes.size()) + "/" + std::to_string(invocation_.steps.size());
    if (run.pulled) {
        return failure.empty() ? "pulled out after " + done : failure + " (pulled out)";
    }
    if (!failure.empty()) {
        return failure;
    }
    if (!run.traceFailure.empty()) {
        return "stopped after " + done + ": " + run.traceFailure;
    }
    if (run.stoppedBy != 0) {
        return "stopped by signal " + std::to_string(run.stoppedBy) + " after " + done;
    }
    return {};
}

std::string Station::Line(const Run& run) const {
    const std::string failure = Failure(run);
    if (!failure.empty()) {
        return ComName(run.number) + " FAIL " + failure;
    }
    return ComName(run.number) + " PASS " + std::to_string(run.outcomes.size()) + "/" +
           std::to_string(invocation_.steps.size()) + " " + Seconds(run.took) + " s";
}

Json Station::Object(const Run& run) const {
    Json object;
    object["port"] = ComName(run.number);
    const platform::PortReport adapter = run.adapter.value_or(platform::PortReport{});
    object["by_id"] =
        adapter.byId.empty() ? Json() : Json(platform::ShownPath(adapter.byId.filename()));
    object["usb"] = adapter.usb ? Json{{"vendor", adapter.usb->vendorId},
                                       {"product", adapter.usb->productId},
                                       {"serial", adapter.usb->serial}}
                                : Json();
    object["started"] = UtcTime(run.started);
    Json commands = Json::array();
    for (std::size_t i = 0; i < run.outcomes.size(); ++i) {
        commands.push_back(CommandJson(invocation_.steps[i], run.outcomes[i]));
    }
    object["commands"] = std::move(commands);
    const std::string failure = Failure(run);
    object["result"] = failure.empty() ? "PASS" : "FAIL";
    object["reason"] = failure.empty() ? Json() : Json(failure);
    return object;
}

// A port held elsewhere or refused was never a projector's run: it is said
// once, with the listing's reason, and left alone; one gone again at once is
// not even that.
bool Station::Refused(const Run& run) {
    if (run.opened || (run.adapter && run.adapter->state == platform::PortState::kFree)) {
        return false;
    }
    --started_;
    if (run.adapter && !platform::ReasonWouldReachThePort(*run.adapter)) {
        Complain(platform::OpenFailureLine(*run.adapter) + "; not checked");
    }
    return true;
}

// A record that cannot be written stops the station from starting more; the
// runs under way still end, so no port is left half-used.
void Station::Record(Run& run) {
    if (Refused(run)) {
        return;
    }
    for (std::size_t i = 0; i < run.outcomes.size(); ++i) {
        if (!run.outcomes[i].notSaved.empty()) {
            someNotSaved_ = true;
            Complain(ComName(run.number) + ": the current " +
                     std::to_string(invocation_.steps[i].current) +
                     " was accepted but not saved: " + run.outcomes[i].notSaved);
        }
    }
    (Failure(run).empty() ? passed_ : failed_) += 1;
    if (!outputFailure_.empty()) {
        return;
    }
    // A trace that could not be kept ends the station as a record would.
    if (!run.traceFailure.empty()) {
        outputFailure_ = ComName(run.number) + ": " + run.traceFailure;
        Complain(outputFailure_ + "; no more projectors are started");
    }
    const std::string line = (invocation_.json ? JsonText(Object(run)) : Line(run)) + "\n";
    std::string why;
    if (!platform::console::Write(Stream::kOutput, line, why)) {
        outputFailure_ = "the record of " + ComName(run.number) +
                         " could not be written to standard output: " + why;
        Complain(outputFailure_ + "; no more projectors are started");
    }
}

// "12 projectors: 11 PASS, 1 FAIL", where the records go; JSON Lines stay
// JSON, so there it goes to standard error.
void Station::Summarise() {
    const unsigned total = passed_ + failed_;
    const std::string summary =
        std::to_string(total) + (total == 1 ? " projector: " : " projectors: ") +
        std::to_string(passed_) + " PASS, " + std::to_string(failed_) + " FAIL\n";
    std::string why;
    if (!platform::console::Write(invocation_.json ? Stream::kError : Stream::kOutput, summary,
                                  why) &&
        !invocation_.json) {
        outputFailure_ = "the summary could not be written to standard output: " + why;
    }
}

int Station::Status() const {
    if (!outputFailure_.empty()) {
        return kOutputFailed;
    }
    if (const int signal = platform::console::StopSignal()) {
        Complain("stopped by signal " + std::to_string(signal) + "; every port is closed");
        return 128 + signal;
    }
    if (failed_ > 0) {
        return kSomeFailed;
    }
    return someNotSaved_ ? kNotSaved : kAllAccepted;
}

}  // namespace

int RunStation(const Invocation& invocation) {
    platform::PortArrivals arrivals;
    std::string why;
    if (!arrivals.Start(why)) {
        Complain(why);
        return kNoPort;
    }
    Station station(invocation, arrivals);
    // Said once the watch is on, so that whoever waits for it may plug in.
    std::string present;
    for (const unsigned number : arrivals.Present()) {
        present += " " + ComName(number);
    }
    Complain("waiting for projectors to be plugged in" +
             (present.empty() || invocation.now
                  ? std::string()
                  : "; left alone as there already:" + present + " (--now checks them)"));
    if (invocation.now) {
        for (const unsigned number : arrivals.Present()) {
            station.Arrived(number);
        }
    }
    // Once nothing more is to start, only the runs under way are waited for;
    // after a stop they end at their next exchange's end.
    while (station.Accepting() || (station.Busy() && platform::console::StopSignal() == 0)) {
        for (const platform::PortEvent& event : arrivals.Wait()) {
            if (event.kind == platform::PortEvent::Kind::kArrival) {
                station.Arrived(event.number);
            } else {
                station.Removed(event.number);
            }
        }
        station.Collect();
    }
    station.FinishAll();
    return station.Status();
}

}  // namespace cli
