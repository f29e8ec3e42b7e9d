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
void PrintReport(const platform::PortReport& report) {
    const std::string why = platform::WhyNotOpen(report);
    std::printf("COM%-4u %s%s  %s\n", report.number, platform::ShownPath(report.device).c_str(),
                report.inPortsFolder ? " (ports folder)" : "", StateWord(report.state));
    if (!why.empty()) {
        std::printf("        %s\n", why.c_str());
    }
    if (!report.byId.empty()) {
        std::printf("        by-id %s\n", platform::ShownPath(report.byId.filename()).c_str());
    }
    if (report.usb) {
        std::printf("        %s\n", UsbLine(*report.usb).c_str());
    }
}

std::string Joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : ", ") + word;
    }
    return text;
}

void NoteNoAdapter() {
    const auto drivers = platform::LoadedUsbSerialDrivers();
    std::printf("No USB serial adapter is present. ");
    if (drivers.empty()) {
        std::printf(
            "No USB serial driver is loaded (the kernel loads ftdi_sio, ch341, cp210x or "
            "cdc_acm when an adapter is plugged in): plug it in, or try another cable or "
            "socket.\n");
    } else {
        std::printf("USB serial drivers loaded: %s.\n", Joined(drivers).c_str());
    }
}

// brltty takes CH340, CP210x and FTDI adapters for braille displays: the
// adapter appears and is gone again within seconds.
void NoteBrailleClaim(bool adapterPresent) {
    const platform::BrailleClaim claim = platform::LookForBrailleClaim();
    if (!claim.evidence.empty()) {
        std::printf("brltty has claimed a USB serial adapter; the kernel log says:\n");
        for (const std::string& line : claim.evidence) {
            std::printf("  %s\n", line.c_str());
        }
        std::printf(
            "Remove brltty (sudo apt-get remove brltty) or mask it (sudo systemctl mask "
            "brltty-udev.service), then plug the adapter in again.\n");
    } else if (claim.installed && !adapterPresent) {
        std::printf(
            "brltty is installed; it claims common CH340/CP210x/FTDI adapters as braille "
            "displays, so an adapter that appears and vanishes within seconds is likely "
            "its doing.%s\n",
            claim.logReadable ? " The kernel log names no such claim."
                              : " The kernel log cannot be read here; look with: "
                                "sudo dmesg | grep brltty");
    }
}

}  // namespace

int RunPorts() {
    if (const std::string problem = platform::PortsFolderProblem(); !problem.empty()) {
        // Nothing can be said about any number, nor whether an adapter is there.
        std::printf("%s\n", problem.c_str());
        NoteBrailleClaim(true);
        std::fflush(stdout);
        return kAllAccepted;
    }
    const auto reports = platform::SurveyPorts();
    bool adapterPresent = false;
    for (const auto& report : reports) {
        PrintReport(report);
        adapterPresent = adapterPresent || report.usb.has_value();
    }
    if (reports.empty()) {
        std::printf("No COM number stands for a device.\n");
    }
    if (!adapterPresent) {
        NoteNoAdapter();
    }
    NoteBrailleClaim(adapterPresent);
    std::fflush(stdout);
    return kAllAccepted;
}

int RunPin(unsigned from, unsigned to) {
    std::string why;
    if (!platform::PinPort(from, to, why)) {
        std::fprintf(stderr, "lumiforge-cli: cannot pin COM%u as COM%u: %s\n", from, to,
                     why.c_str());
        return kSomeFailed;
    }
    const auto entry = platform::PortsFolder() / platform::ComEntryName(to);
    std::error_code error;
    std::printf("COM%u -> %s\n", to,
                platform::ShownPath(std::filesystem::read_symlink(entry, error)).c_str());
    std::fflush(stdout);
    return kAllAccepted;
}

}  // namespace cli
