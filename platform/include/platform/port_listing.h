// How `lumiforge-cli ports` describes what the port survey found: each system
// has its own words for a port's device, state and adapter, and its own advice
// for the usual first-run failures. Every line comes escaped, ready for a
// terminal, and ends in "\n".
#pragma once

#include <string>
#include <vector>

#include "platform/port_survey.h"

namespace platform {

// The lines for one port: its number, device and state, then why it cannot be
// opened and what the system says about the adapter behind it.
std::string ListingLines(const PortReport& report);

// What follows the list: what the system tells about an adapter that is not
// there. namesReadable is false when PortsFolderProblem() stopped the survey,
// so that nothing is known about any port.
std::string ListingAdvice(const std::vector<PortReport>& reports, bool namesReadable);

// The line that says where COM<to> leads once PinPort made it; empty where
// nothing can be pinned.
std::string PinnedLine(unsigned to);

}  // namespace platform
