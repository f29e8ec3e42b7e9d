// The runner: opens one port, sends each command as its button would, and
// prints the window's line for it (or a JSON object), keeping the link's byte
// trace off standard output.
#include "runner.h"

#include "cli/cli.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "link/projector_codes.h"
#include "link/uart_port.h"
#include "platform/console.h"
#include "platform/port_names.h"
#include "platform/port_survey.h"
#include "platform/printable.h"
#include "platform/profile.h"
#include "ui/current_setting.h"
#include "ui/log_lines.h"

namespace cli {
namespace {

using log_lines::Command;
using platform::console::CapturedStdout;

// What one command did: its result and the frames of its trace.
struct Outcome {
    log_lines::Result result;
    std::string versionText;  // escaped, for JSON
    std::vector<std::string> sent;
    std::vector<std::string> received;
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
void SaveCurrent(unsigned current) {
    const auto narrow = [](std::u16string_view text) { return log_lines::ToUtf8(text); };
    const auto file = platform::profile::SettingsFile(narrow(current_setting::kRegistryKey),
                                                      current_setting::kAppName);
    platform::profile::WriteInt(file, narrow(current_setting::kSection),
                                narrow(current_setting::kEntry), static_cast<int>(current));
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
                SaveCurrent(step.current);
            }
            break;
        }
        default:
            result.ok = port.Transact(PlainCode(step.command), nullptr, nullptr);
            break;
    }
}

std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The byte lists of the trace's SEND and RECV lines: "SEND[  3]: 2A-53-0D".
// Stale bytes dropped before the request trace as a RECV line followed by
// "INFO: Drop": they were not this command's reply.
void TakeFrames(const std::string& trace, Outcome& outcome) {
    const auto lines = Lines(trace);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const auto colon = line.find("]: ");
        const bool sent = line.starts_with("SEND[");
        const bool dropped = i + 1 < lines.size() && lines[i + 1].starts_with("INFO: Drop");
        if (colon != std::string_view::npos && (sent || (line.starts_with("RECV[") && !dropped))) {
            (sent ? outcome.sent : outcome.received).emplace_back(line.substr(colon + 3));
        }
    }
}

Outcome Execute(CUartPort& port, const Step& step, bool trace) {
    Outcome outcome;
    CapturedStdout capture(trace ? CapturedStdout::Echo::kToStderr : CapturedStdout::Echo::kNone);
    Send(port, step, outcome);
    TakeFrames(capture.Finish(), outcome);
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

void Print(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

bool OpenOne(CUartPort& port, unsigned number, bool trace) {
    CapturedStdout capture(trace ? CapturedStdout::Echo::kToStderr : CapturedStdout::Echo::kNone);
    if (!port.Open(number)) {
        return false;
    }
    std::printf("%s", log_lines::OpenTrace(static_cast<std::int32_t>(number)).c_str());
    return true;
}

// The port given, or the first of COM0 to COM254 that opens.
std::optional<unsigned> OpenPort(CUartPort& port, const Invocation& invocation) {
    if (invocation.com) {
        return OpenOne(port, *invocation.com, invocation.trace) ? invocation.com : std::nullopt;
    }
    for (unsigned n = 0; n <= platform::kHighestScannedCom && platform::console::StopSignal() == 0;
         ++n) {
        if (OpenOne(port, n, invocation.trace)) {
            return n;
        }
    }
    return std::nullopt;
}

// Says why the port given, or every port the scan found, could not be opened.
void ExplainNoPort(const Invocation& invocation) {
    const std::string folderProblem = platform::PortsFolderProblem();
    std::vector<platform::PortReport> reports;
    if (invocation.com) {
        if (auto report = platform::SurveyPort(*invocation.com)) {
            reports.push_back(std::move(*report));
        } else if (!folderProblem.empty()) {
            std::fprintf(stderr, "lumiforge-cli: COM%u: %s\n", *invocation.com,
                         folderProblem.c_str());
        } else {
            std::fprintf(stderr, "lumiforge-cli: COM%u stands for no device\n", *invocation.com);
        }
    } else {
        reports = platform::SurveyPorts();
        std::fprintf(stderr, "lumiforge-cli: no port of COM0 to COM%u could be opened\n",
                     platform::kHighestScannedCom);
        if (!folderProblem.empty()) {
            std::fprintf(stderr, "lumiforge-cli: %s\n", folderProblem.c_str());
        }
    }
    for (const auto& report : reports) {
        std::fprintf(stderr, "lumiforge-cli: %s\n", platform::OpenFailureLine(report).c_str());
    }
    std::fprintf(stderr, "lumiforge-cli: `lumiforge-cli ports` tells more\n");
}

}  // namespace

int RunCommands(const Invocation& invocation) {
    CUartPort port;
    if (!OpenPort(port, invocation)) {
        if (const int signal = platform::console::StopSignal()) {
            return 128 + signal;
        }
        ExplainNoPort(invocation);
        return kNoPort;
    }
    int status = kAllAccepted;
    for (const Step& step : invocation.steps) {
        if (platform::console::StopSignal() != 0) {
            break;
        }
        const Outcome outcome = Execute(port, step, invocation.trace);
        Print(invocation.json ? JsonLine(step, outcome)
                              : TerminalLine(log_lines::Line(step.command, outcome.result)));
        if (!outcome.result.ok) {
            status = kSomeFailed;
            if (invocation.stopOnFail) {
                break;
            }
        }
    }
    port.Close();
    if (const int signal = platform::console::StopSignal()) {
        std::fprintf(stderr, "lumiforge-cli: stopped by signal %d; the port is closed\n", signal);
        return 128 + signal;
    }
    return status;
}

}  // namespace cli
