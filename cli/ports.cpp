// `lumiforge-cli ports`: every COM number that stands for something, with what
// the system tells about it, then the system's advice for the usual first-run
// failures; and `ports --pin`. The words for one port are the platform's.
#include <string>

#include "cli/cli.h"
#include "platform/port_listing.h"
#include "platform/port_survey.h"
#include "runner.h"

namespace cli {

int RunPorts(std::string& out) {
    if (const std::string problem = platform::PortsFolderProblem(); !problem.empty()) {
        // Nothing can be said about any number, nor whether an adapter is there.
        out += problem + "\n";
        out += platform::ListingAdvice({}, false);
        return kAllAccepted;
    }
    const auto reports = platform::SurveyPorts();
    for (const auto& report : reports) {
        out += platform::ListingLines(report);
    }
    if (reports.empty()) {
        out += "No COM number stands for a device.\n";
    }
    out += platform::ListingAdvice(reports, true);
    return kAllAccepted;
}

int RunPin(unsigned from, unsigned to, std::string& out) {
    std::string why;
    if (!platform::PinPort(from, to, why)) {
        Complain("cannot pin COM" + std::to_string(from) + " as COM" + std::to_string(to) + ": " +
                 why);
        return kSomeFailed;
    }
    out += platform::PinnedLine(to);
    return kAllAccepted;
}

}  // namespace cli
