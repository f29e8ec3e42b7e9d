// The test station: each projector checked as its port is plugged in.
#pragma once

#include "arguments.h"

namespace cli {

// Runs until stopped, or until invocation.count projectors are recorded.
int RunStation(const Invocation& invocation);

}  // namespace cli
