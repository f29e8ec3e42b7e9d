// The ports listing on Windows: the device each COM name stands for, whether
// a serial driver lists it, the name the system shows for it, and where to
// look when no adapter is there.
#include "platform/port_listing.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/printable.h"
#include "system_text.h"

namespace platform {
namespace {

const char* StateWord(PortState state) {
    switch (state) {
        case PortState::kFree:
            return "free";
        case PortState::kHeld:
            return "in use";
        case PortState::kMissing:
            return "missing";
        case PortState::kNotSerial:
            return "not a serial device";
        case PortState::kRefused:
            return "refused";
    }
    return "";
}

// Every name here was chosen by a driver or an installer: a line end or an
// escape sequence in one would forge a line of the listing or drive the
// terminal.
std::string Shown(const std::wstring& text) {
    return printable::Escaped(system_text::Utf8(text.data(), text.size()));
}

std::string DeviceWords(const PortReport& report) {
    if (report.device.empty()) {
        return "(no device name)";
    }
    return Shown(report.device) + (report.listed ? "" : " (no serial driver lists it)");
}

bool Present(const PortReport& report) {
    return report.state == PortState::kFree || report.state == PortState::kHeld;
}

}  // namespace

std::string ListingLines(const PortReport& report) {
    char number[16];
    std::snprintf(number, sizeof number, "COM%-4u ", report.number);
    std::string out = number + DeviceWords(report) + "  " + StateWord(report.state) + "\n";
    if (const std::string why = WhyNotOpen(report); !why.empty()) {
        out += "        " + why + "\n";
    }
    if (!report.friendlyName.empty()) {
        out += "        " + Shown(report.friendlyName) + "\n";
    }
    return out;
}

std::string ListingAdvice(const std::vector<PortReport>& reports, bool namesReadable) {
    if (!namesReadable || std::any_of(reports.begin(), reports.end(), Present)) {
        return {};
    }
    return "No serial port is present: plug the adapter in. Device Manager shows it under "
           "Ports (COM & LPT) with its COM number; one under Other devices, or with a warning "
           "sign, still needs its driver.\n";
}

std::string PinnedLine(unsigned) {
    return {};
}

}  // namespace platform
