// The runner: opens one port, sends each command as its button would, and
// prints the window's line for it (or a JSON object). The link's byte trace
// comes to the runner as frames, never onto standard output.
#include "runner.h"

#include "cli/cli.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "link/uart_port.h"
#include "platform/console.h"
#include "platform/port_names.h"
#include "platform/port_survey.h"
#include "texts/log_lines.h"

namespace cli {
namespace {

using platform::console::Stream;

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
        const std::string line =
            (invocation.json ? JsonText(CommandJson(step, outcome)) : TerminalLine(step, outcome)) +
            "\n";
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
