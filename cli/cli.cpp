// The runner's entry: arguments checked in full, then the one thing asked for.
#include "cli/cli.h"

#include <string>
#include <string_view>
#include <vector>

#include "arguments.h"
#include "platform/console.h"
#include "runner.h"
#include "station.h"

namespace cli {
namespace {

// What goes to standard output counts only once it has arrived; a reader
// gone is a failed write like any other.
int Shown(std::string_view text, int status) {
    std::string why;
    if (platform::console::Write(platform::console::Stream::kOutput, text, why)) {
        return status;
    }
    Complain("standard output could not be written: " + why);
    return kOutputFailed;
}

}  // namespace

int Main(int argc, const char* const* argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    std::string error;
    const auto invocation = ParseArguments(args, error);
    if (!invocation) {
        Complain(error + " (see lumiforge-cli --help)");
        return kUsage;
    }
    switch (invocation->mode) {
        case Invocation::Mode::kHelp:
            return Shown(UsageText(), kAllAccepted);
        case Invocation::Mode::kPorts: {
            std::string out;
            const int status = RunPorts(out);
            return Shown(out, status);
        }
        case Invocation::Mode::kPin: {
            std::string out;
            const int status = RunPin(invocation->pinFrom, invocation->pinTo, out);
            return Shown(out, status);
        }
        case Invocation::Mode::kRun:
        case Invocation::Mode::kStation:
            break;
    }
    platform::console::CatchStopSignals();
    if (invocation->mode == Invocation::Mode::kStation) {
        return RunStation(*invocation);
    }
    return RunCommands(*invocation);
}

}  // namespace cli
