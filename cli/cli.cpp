// The runner's entry: arguments checked in full, then the one thing asked for.
#include "cli/cli.h"

#include <cstdio>
#include <string>
#include <vector>

#include "arguments.h"
#include "platform/console.h"
#include "runner.h"

namespace cli {

int Main(int argc, const char* const* argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    std::string error;
    const auto invocation = ParseArguments(args, error);
    if (!invocation) {
        std::fprintf(stderr, "lumiforge-cli: %s (see lumiforge-cli --help)\n", error.c_str());
        return kUsage;
    }
    switch (invocation->mode) {
        case Invocation::Mode::kHelp:
            std::fputs(kUsageText, stdout);
            return kAllAccepted;
        case Invocation::Mode::kPorts:
            return RunPorts();
        case Invocation::Mode::kPin:
            return RunPin(invocation->pinFrom, invocation->pinTo);
        case Invocation::Mode::kRun:
            break;
    }
    platform::console::CatchStopSignals();
    return RunCommands(*invocation);
}

}  // namespace cli
