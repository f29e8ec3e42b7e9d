// The runner: opens one port, sends each command as its button would, and
// prints the window's line for it (or a JSON object). The link's byte trace
// comes to the runner as frames, never onto standard output.
#include "runner.h"

#include "cli/cli.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "link/projector_codes.h"
#include "link/trace_sink.h"
#include "link/uart_port.h"
#include "platform/console.h"
#include "platform/port_names.h"
#include "platform/port_survey.h"
#include "platform/printable.h"
#include "platform/window_setting.h"
#include "texts/current_setting.h"
#include "texts/log_lines.h"

namespace cli {
namespace {

using log_lines::Command;
using platform::console::Stream;

// What one command did: its result and the frames of its trace.
struct Outcome {
    log_lines::Result result;
    std::string versionText;  // escaped, for JSON
    std::vector<std::string> sent;
    std::vector<std::string> received;
    std::string notSaved;  // why an accepted current was not saved
};

// Takes the link's trace: each frame into the outcome of the command under
// way, and with --trace the trace's text onto standard error as it comes.
class TraceTaker : public trace::Sink {
  public:
    explicit TraceTaker(bool echo) : echo_(echo) { trace::SetSink(this); }
    ~TraceTaker() override { trace::SetSink(nullptr); }
    TraceTaker(const TraceTaker&) = delete;
    TraceTaker& operator=(const TraceTaker&) = delete;

    void Into(Outcome* outcome) { outcome_ = outcome; }

    // Stale input was no reply to this command, and what the line did not take
    // was never sent.
    void Frame(trace::FrameKind kind, std::span<const BYTE> bytes) override {
        if (outcome_ == nullptr) {
            return;
        }
        if (kind == trace::FrameKind::kSent) {
            outcome_->sent.push_back(trace::ByteList(bytes));
        } else if (kind == trace::FrameKind::kReceived) {
            outcome_->received.push_back(trace::ByteList(bytes));
        }
    }

    void Text(std::string_view lines) override {
        if (echo_ && failure_.empty()) {
            std::string why;
            if (!platform::console::Write(Stream::kError, lines, why)) {
                failure_ = "the trace could not be written to standard error: " + why;
            }
        }
    }

    // Why the trace could not be written; empty while it could.
    const std::string& Failure() const { return failure_; }

  private:
    bool echo_;
    Outcome* outcome_ = nullptr;
    std::string failure_;
};

BYTE PlainCode(Command command) {
    switch (command) {
        case Command::kPowerOn:
            return projector::kPowerOn;
        case Command::kPowerDown:
            return projector::kPowerDown;
        case Command::kLedOn:
            return projector::kLedOn;
        case Command::kLedOff:
            return projector::kLedOff;
        case Command::kResetWorkTime:
            return projector::kResetWorkTime;
        default:
            return projector::kRefreshHdmi;
    }
}

std::u16string Widened(std::string_view ascii) {
    return {ascii.begin(), ascii.end()};
}

// Saved only after the projector accepted the value, as the window does.
// Empty when saved, else why not: the store's own line, escaped already.
std::string SaveCurrent(unsigned current) {
    const std::string registryKey = log_lines::ToUtf8(current_setting::kRegistryKey);
    const std::string section = log_lines::ToUtf8(current_setting::kSection);
    const std::string entry = log_lines::ToUtf8(current_setting::kEntry);
    std::string why;
    if (!platform::profile::SaveWindowSetting(
            {registryKey, current_setting::kAppName, section, entry}, static_cast<int>(current),
            why)) {
        return why;
    }
    return {};
}

void Send(CUartPort& port, const Step& step, Outcome& outcome) {
    log_lines::Result& result = outcome.result;
    switch (step.command) {
        case Command::kLedStatus:
            result.ok = port.GetLedState(result.ledOn);
            break;
        case Command::kTemperature: {
            std::int16_t temperature = 0;
            result.ok = port.GetTemperature(&temperature);
            result.value = temperature;
            break;
        }
        case Command::kWorkTime: {
            std::uint16_t hours = 0;
            result.ok = port.GetWorkTime(&hours);
            result.value = hours;
            break;
        }
        case Command::kVersion: {
            char text[256] = {};
            result.ok = port.GetVersion(text);
            outcome.versionText = printable::Escaped(text);
            result.version = Widened(outcome.versionText);
            break;
        }
        case Command::kSetCurrent: {
            const auto current = static_cast<std::uint16_t>(step.current);
            port.SetLedCurrent(current, current, current);
            result.ok = port.Transact(projector::kLedCurrentCommit, nullptr, nullptr);
            result.value = step.current;
            if (result.ok) {
                outcome.notSaved = SaveCurrent(step.current);
            }
            break;
        }
        default:
            result.ok = port.Transact(PlainCode(step.command), nullptr, nullptr);
            break;
    }
}

Outcome Execute(CUartPort& port, const Step& step, TraceTaker& trace) {
    Outcome outcome;
    trace.Into(&outcome);
    Send(port, step, outcome);
    trace.Into(nullptr);
    return outcome;
}

// The window's line for a terminal: line ends become "\n", and the version
// line's break after its label a tab, so that every command gives one line.
std::string TerminalLine(const std::u16string& line) {
    std::string text = log_lines::ToUtf8(line);
    if (text.ends_with("\r\n")) {
        text.resize(text.size() - 2);
    }
    for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) {
        text.replace(at, 2, "\t");
    }
    return text + "\n";
}

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string JsonList(const std::vector<std::string>& items) {
    std::string out = "[";
    for (const std::string& item : items) {
        out += (out.size() > 1 ? "," : "") + JsonString(item);
    }
    return out + "]";
}

std::string JsonValue(const Step& step, const Outcome& outcome) {
    const log_lines::Result& result = outcome.result;
    if (!result.ok) {
        return "null";
    }
    switch (step.command) {
        case Command::kLedStatus:
            return JsonString(result.ledOn ? "on" : "off");
        case Command::kTemperature:
        case Command::kWorkTime:
        case Command::kSetCurrent:
            return std::to_string(result.value);
        case Command::kVersion:
            return JsonString(outcome.versionText);
        default:
            return "null";
    }
}

std::string JsonLine(const Step& step, const Outcome& outcome) {
    return "{\"command\":" + JsonString(step.name) +
           ",\"ok\":" + (outcome.result.ok ? "true" : "false") +
           ",\"value\":" + JsonValue(step, outcome) + ",\"sent\":" + JsonList(outcome.sent) +
           ",\"received\":" + JsonList(outcome.received) + "}\n";
}

bool OpenOne(CUartPort& port, unsigned number, TraceTaker& trace) {
    if (!port.Open(number)) {
        return false;
    }
    trace.Text(log_lines::OpenTrace(static_cast<std::int32_t>(number)));
    return true;
}

// The port given, or the first of COM0 to COM254 that opens.
std::optional<unsigned> OpenPort(CUartPort& port, const Invocation& invocation, TraceTaker& trace) {
    if (invocation.com) {
        return OpenOne(port, *invocation.com, trace) ? invocation.com : std::nullopt;
    }
    for (unsigned n = 0; n <= platform::kHighestScannedCom && platform::console::StopSignal() == 0;
         ++n) {
        if (OpenOne(port, n, trace)) {
            return n;
        }
    }
    return std::nullopt;
}

// Says why the port given, or every port the scan found, could not be opened;
// nothing when standard error is one of those ports' line.
void ExplainNoPort(const Invocation& invocation) {
    const std::string folderProblem = platform::PortsFolderProblem();
    std::vector<platform::PortReport> reports =
        invocation.com ? std::vector<platform::PortReport>{} : platform::SurveyPorts();
    if (invocation.com) {
        if (auto report = platform::SurveyPort(*invocation.com)) {
            reports.push_back(std::move(*report));
        }
    }
    if (std::any_of(reports.begin(), reports.end(), platform::ReasonWouldReachThePort)) {
        return;
    }
    if (invocation.com) {
        const std::string com = "COM" + std::to_string(*invocation.com);
        if (reports.empty() && !folderProblem.empty()) {
            Complain(com + ": " + folderProblem);
        } else if (reports.empty()) {
            Complain(com + " stands for no device");
        }
    } else {
        Complain("no port of COM0 to COM" + std::to_string(platform::kHighestScannedCom) +
                 " could be opened");
        if (!folderProblem.empty()) {
            Complain(folderProblem);
        }
    }
    for (const auto& report : reports) {
        Complain(platform::OpenFailureLine(report));
    }
    Complain("`lumiforge-cli ports` tells more");
}

}  // namespace

void Complain(const std::string& line) {
    std::string ignored;
    platform::console::Write(Stream::kError, "lumiforge-cli: " + line + "\n", ignored);
}

int RunCommands(const Invocation& invocation) {
    TraceTaker trace(invocation.trace);
    CUartPort port;
    if (!OpenPort(port, invocation, trace)) {
        if (const int signal = platform::console::StopSignal()) {
            return 128 + signal;
        }
        ExplainNoPort(invocation);
        return kNoPort;
    }
    bool someFailed = false;
    bool someNotSaved = false;
    std::string outputFailure;
    for (const Step& step : invocation.steps) {
        if (platform::console::StopSignal() != 0) {
            break;
        }
        // The open line of the trace may already have failed: then no command
        // is sent whose trace could not be kept either.
        if (!trace.Failure().empty()) {
            outputFailure = trace.Failure();
            break;
        }
        const Outcome outcome = Execute(port, step, trace);
        if (!outcome.notSaved.empty()) {
            someNotSaved = true;
            Complain("the current " + std::to_string(step.current) +
                     " was accepted but not saved: " + outcome.notSaved);
        }
        const std::string line = invocation.json
                                     ? JsonLine(step, outcome)
                                     : TerminalLine(log_lines::Line(step.command, outcome.result));
        std::string why;
        if (!platform::console::Write(Stream::kOutput, line, why)) {
            outputFailure = "the result of " + std::string(step.name) +
                            " could not be written to standard output: " + why;
        } else if (!trace.Failure().empty()) {
            outputFailure = trace.Failure();
        }
        if (!outputFailure.empty()) {
            break;
        }
        if (!outcome.result.ok) {
            someFailed = true;
            if (invocation.stopOnFail) {
                break;
            }
        }
    }
    port.Close();
    // A record that is not complete matters most to whoever reads it, also
    // when the failed write raised SIGPIPE.
    if (!outputFailure.empty()) {
        Complain(outputFailure + "; the port is closed");
        return kOutputFailed;
    }
    if (const int signal = platform::console::StopSignal()) {
        Complain("stopped by signal " + std::to_string(signal) + "; the port is closed");
        return 128 + signal;
    }
    if (someFailed) {
        return kSomeFailed;
    }
    return someNotSaved ? kNotSaved : kAllAccepted;
}

}  // namespace cli
