// `lumiforge-cli ports`: every COM number that stands for something, with its
// device, stable name, USB adapter and state, then what the system says about
// the usual first-run failures; and `ports --pin`.
#include <cstdio>
#include <string>

#include "cli/cli.h"
#include "platform/port_names.h"
#include "platform/port_survey.h"
#include "runner.h"

namespace cli {
namespace {

const char* StateWord(platform::PortState state) {
    switch (state) {
        case platform::PortState::kFree:
            return "free";
        case platform::PortState::kHeld:
            return "held";
        case platform::PortState::kPermissionDenied:
            return "permission denied";
        case platform::PortState::kConsole:
            return "console";
        case platform::PortState::kTerminalInUse:
            return "terminal in use";
        case platform::PortState::kNotSerial:
            return "not a serial device";
        case platform::PortState::kStandardStream:
            return "standard stream";
        case platform::PortState::kStaleMark:
            return "stale exclusive mark";
        case platform::PortState::kProcUnreadable:
            return "/proc unreadable";
        case platform::PortState::kMissing:
            return "missing";
        case platform::PortState::kLoop:
            return "loop";
        case platform::PortState::kStale:
            return "stale";
    }
    return "";
}

std::string UsbLine(const platform::UsbAdapter& usb) {
    std::string line = "USB " + usb.vendorId + ":" + usb.productId;
    for (const std::string* part : {&usb.manufacturer, &usb.product}) {
        if (!part->empty()) {
            line += " " + *part;
        }
    }
    if (!usb.serial.empty()) {
        line += ", serial " + usb.serial;
    }
    if (!usb.driver.empty()) {
        line += ", driver " + usb.driver;
    }
    return line;
}

// Paths come escaped: a line end in one would forge a line of the listing.
void AddReport(std::string& out, const platform::PortReport& report) {
    const std::string why = platform::WhyNotOpen(report);
    char number[16];
    std::snprintf(number, sizeof number, "COM%-4u ", report.number);
    out += number + platform::ShownPath(report.device) +
           (report.inPortsFolder ? " (ports folder)" : "") + "  " + StateWord(report.state) + "\n";
    if (!why.empty()) {
        out += "        " + why + "\n";
    }
    if (!report.byId.empty()) {
        out += "        by-id " + platform::ShownPath(report.byId.filename()) + "\n";
    }
    if (report.usb) {
        out += "        " + UsbLine(*report.usb) + "\n";
    }
}

std::string Joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : ", ") + word;
    }
    return text;
}

void NoteNoAdapter(std::string& out) {
    const auto drivers = platform::LoadedUsbSerialDrivers();
    out += "No USB serial adapter is present. ";
    if (drivers.empty()) {
        out +=
            "No USB serial driver is loaded (the kernel loads ftdi_sio, ch341, cp210x or "
            "cdc_acm when an adapter is plugged in): plug it in, or try another cable or "
            "socket.\n";
    } else {
        out += "USB serial drivers loaded: " + Joined(drivers) + ".\n";
    }
}

// brltty takes CH340, CP210x and FTDI adapters for braille displays: the
// adapter appears and is gone again within seconds.
void NoteBrailleClaim(std::string& out, bool adapterPresent) {
    const platform::BrailleClaim claim = platform::LookForBrailleClaim();
    if (!claim.evidence.empty()) {
        out += "brltty has claimed a USB serial adapter; the kernel log says:\n";
        for (const std::string& line : claim.evidence) {
            out += "  " + line + "\n";
        }
        out +=
            "Remove brltty (sudo apt-get remove brltty) or mask it (sudo systemctl mask "
            "brltty-udev.service), then plug the adapter in again.\n";
    } else if (claim.installed && !adapterPresent) {
        out += std::string(
                   "brltty is installed; it claims common CH340/CP210x/FTDI adapters as braille "
                   "displays, so an adapter that appears and vanishes within seconds is likely "
                   "its doing.") +
               (claim.logReadable ? " The kernel log names no such claim."
                                  : " The kernel log cannot be read here; look with: "
                                    "sudo dmesg | grep brltty") +
               "\n";
    }
}

}  // namespace

int RunPorts(std::string& out) {
    if (const std::string problem = platform::PortsFolderProblem(); !problem.empty()) {
        // Nothing can be said about any number, nor whether an adapter is there.
        out += problem + "\n";
        NoteBrailleClaim(out, true);
        return kAllAccepted;
    }
    const auto reports = platform::SurveyPorts();
    bool adapterPresent = false;
    for (const auto& report : reports) {
        AddReport(out, report);
        adapterPresent = adapterPresent || report.usb.has_value();
    }
    if (reports.empty()) {
        out += "No COM number stands for a device.\n";
    }
    if (!adapterPresent) {
        NoteNoAdapter(out);
    }
    NoteBrailleClaim(out, adapterPresent);
    return kAllAccepted;
}

int RunPin(unsigned from, unsigned to, std::string& out) {
    std::string why;
    if (!platform::PinPort(from, to, why)) {
        Complain("cannot pin COM" + std::to_string(from) + " as COM" + std::to_string(to) + ": " +
                 why);
        return kSomeFailed;
    }
    const auto entry = platform::PortsFolder() / platform::ComEntryName(to);
    std::error_code error;
    out += "COM" + std::to_string(to) + " -> " +
           platform::ShownPath(std::filesystem::read_symlink(entry, error)) + "\n";
    return kAllAccepted;
}

}  // namespace cli
