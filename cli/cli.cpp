// The runner's entry: arguments checked in full, then the one thing asked for.
#include "cli/cli.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "arguments.h"
#include "platform/console.h"
#include "runner.h"

namespace cli {
namespace {

// What went to standard output through its C stream (the help, `ports`)
// counts only once it has arrived.
int Flushed(int status) {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int error = errno;
    if (flushed && std::ferror(stdout) == 0) {
        return status;
    }
    const std::string why = !flushed && error != 0 ? std::strerror(error) : "a write failed";
    std::fprintf(stderr, "lumiforge-cli: standard output could not be written: %s\n", why.c_str());
    return kOutputFailed;
}

}  // namespace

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
            return Flushed(kAllAccepted);
        case Invocation::Mode::kPorts:
            return Flushed(RunPorts());
        case Invocation::Mode::kPin:
            return Flushed(RunPin(invocation->pinFrom, invocation->pinTo));
        case Invocation::Mode::kRun:
            break;
    }
    platform::console::CatchStopSignals();
    return RunCommands(*invocation);
}

}  // namespace cli
