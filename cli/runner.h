// Running the commands over one port, and the ports listing.
#pragma once

#include "arguments.h"

namespace cli {

int RunCommands(const Invocation& invocation);
int RunPorts();
int RunPin(unsigned from, unsigned to);

}  // namespace cli
