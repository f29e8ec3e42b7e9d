// Running the commands over one port, and the ports listing.
#pragma once

#include <string>

#include "arguments.h"

namespace cli {

int RunCommands(const Invocation& invocation);
// The listing, or the pinned entry, goes into out; a failure is complained of.
int RunPorts(std::string& out);
int RunPin(unsigned from, unsigned to, std::string& out);

// One line on standard error, "lumiforge-cli: " before it; a failure to write
// it has nowhere to go.
void Complain(const std::string& line);

}  // namespace cli
