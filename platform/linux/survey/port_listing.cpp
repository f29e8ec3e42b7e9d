// The ports listing on Linux: the device each COM number leads to, its stable
// by-id name and USB adapter, and what the kernel says about an adapter that
// is missing (no driver loaded, or brltty took it).
#include "platform/port_listing.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/port_names.h"

namespace platform {
namespace {

// With no default label, a compiler can warn when a new PortState is left out here; the empty
// string after the switch covers values outside the enumeration.
const char* StateWord(PortState state) {
    switch (state) {
        case PortState::kFree:
            return "free";
        case PortState::kHeld:
            return "held";
        case PortState::kPermissionDenied:
            return "permission denied";
        case PortState::kConsole:
            return "console";
        case PortState::kTerminalInUse:
            return "terminal in use";
        case PortState::kNotSerial:
            return "not a serial device";
        case PortState::kStandardStream:
            return "standard stream";
        case PortState::kStaleMark:
            return "stale exclusive mark";
        case PortState::kProcUnreadable:
            return "/proc unreadable";
        case PortState::kMissing:
            return "missing";
        case PortState::kLoop:
            return "loop";
        case PortState::kStale:
            return "stale";
    }
    return "";
}

// Empty parts take their separators with them: with a product but no maker or serial it reads "USB
// 1234:5678 Product, driver ch341". The survey has already escaped these strings, so they are
// added as they are.
std::string UsbLine(const UsbAdapter& usb) {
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

std::string Joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : ", ") + word;
    }
    return text;
}

// Called only when no surveyed port has an adapter. No loaded driver points to the plug, cable or
// socket; otherwise the loaded ones are named, so the user can see whether the adapter's own is
// among them.
void NoteNoAdapter(std::string& out) {
    const auto drivers = LoadedUsbSerialDrivers();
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
    // This looks at the kernel log afresh on each call. Logged evidence is shown even while an
    // adapter is present; the mere fact that brltty is installed is mentioned only when none is.
    const BrailleClaim claim = LookForBrailleClaim();
    if (!claim.evidence.empty()) {
        out += "brltty has claimed a USB serial adapter; the kernel log says:\n";
        for (const std::string& line : claim.evidence) {
            out += "  " + line + "\n";
        }
        out +=
            "Remove brltty (sudo apt-get remove brltty) or mask it (sudo systemctl mask "
            "brltty-udev.service), then plug the adapter in again.\n";
    } else if (claim.installed && !adapterPresent) {
        // The std::string is needed because two character pointers cannot be joined with +. The
        // ending tells a log that was read and names no claim from one that could not be read,
        // which proves nothing.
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

// Paths come escaped: a line end in one would forge a line of the listing.
std::string ListingLines(const PortReport& report) {
    // Empty for a free port, which then gets no reason line.
    const std::string why = WhyNotOpen(report);
    // Room for the longest case: "COM", ten digits of a 32-bit number, a space and the terminator
    // make 15. Up to four digits the prefix is 8 wide, the same as the indent of the lines below
    // it.
    char number[16];
    std::snprintf(number, sizeof number, "COM%-4u ", report.number);
    std::string out = number + ShownPath(report.device) +
                      (report.inPortsFolder ? " (ports folder)" : "") + "  " +
                      StateWord(report.state) + "\n";
    if (!why.empty()) {
        out += "        " + why + "\n";
    }
    if (!report.byId.empty()) {
        // The file name is enough, since the survey takes these names from a single by-id folder.
        out += "        by-id " + ShownPath(report.byId.filename()) + "\n";
    }
    if (report.usb) {
        out += "        " + UsbLine(*report.usb) + "\n";
    }
    return out;
}

// The advice rests on the whole survey: one port with a USB adapter is enough to leave out both
// the no-adapter note and the guess about an installed brltty.
std::string ListingAdvice(const std::vector<PortReport>& reports, bool namesReadable) {
    std::string out;
    if (!namesReadable) {
        // Whether an adapter is there cannot be told.
        NoteBrailleClaim(out, true);
        // Passing true above holds back that guess, so only a claim found in the kernel log is
        // reported, and the no-adapter note is skipped because an empty survey would prove
        // nothing.
        return out;
    }
    bool adapterPresent = false;
    for (const auto& report : reports) {
        adapterPresent = adapterPresent || report.usb.has_value();
    }
    if (!adapterPresent) {
        NoteNoAdapter(out);
    }
    NoteBrailleClaim(out, adapterPresent);
    return out;
}

// The link is read back from the ports folder, so the line shows what is really on disk. If that
// read fails, the error code keeps it from throwing and nothing follows the arrow.
std::string PinnedLine(unsigned to) {
    std::error_code error;
    return ComEntryName(to) + " -> " +
           ShownPath(std::filesystem::read_symlink(PortsFolder() / ComEntryName(to), error)) + "\n";
}

}  // namespace platform
