// The runner's command line, parsed and checked in full before any port is
// touched.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "texts/log_lines.h"

namespace cli {

struct Step {
    std::string_view name;  // as typed: "led-status"
    log_lines::Command command;
    unsigned current = 0;  // set-current only
};

struct Invocation {
    enum class Mode { kRun, kStation, kPorts, kPin, kHelp };
    Mode mode = Mode::kRun;
    std::optional<unsigned> com;  // nothing: scan as Open COM does
    bool json = false;
    bool trace = false;
    bool stopOnFail = false;
    std::vector<Step> steps;
    // station only: run the ports there at the start too, and end after
    // this many projectors (none: until stopped).
    bool now = false;
    std::optional<unsigned> count;
    unsigned pinFrom = 0;
    unsigned pinTo = 0;
};

// The invocation, or nothing with error set to the one line that says why.
std::optional<Invocation> ParseArguments(const std::vector<std::string_view>& args,
                                         std::string& error);

// The whole of --help, with the lines that differ between systems.
std::string UsageText();

}  // namespace cli
