// What each COM number stands for on this system and why one cannot be opened:
// the device, its stable name, the USB adapter behind it, and its state, read
// from the ports folder, /dev, sysfs and /proc without opening any device.
// Text that other processes, devices or the kernel chose (process names, USB
// strings, kernel-log lines) comes escaped as printable.h does, ready for a
// terminal; so do the paths and names inside every line made here. The paths
// in a PortReport are kept as they are, for use: escape them to show them.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/port_names.h"

namespace platform {

enum class PortState {
    kFree,              // nothing stands in the way of opening it
    kHeld,              // another process has it open
    kPermissionDenied,  // this user may not read and write it
    kConsole,           // a system console: never opened as a serial port
    kTerminalInUse,     // some session's controlling terminal
    kNotSerial,         // not a terminal device, or a pseudo-terminal's master side
    kStandardStream,    // this program's own standard input, output or error
    kStaleMark,         // free, but marked exclusive by a holder that has gone
    kProcUnreadable,    // /proc could not be read, so nothing can be told
    kMissing,           // a ports-folder entry whose device is gone
    kLoop,              // links that lead round in a circle, never to a device
    kStale,             // an entry made before the terminal it leads to (IsStaleEntry)
};

struct PortHolder {
    pid_t pid = 0;
    std::string name;  // the process's command name
};

struct UsbAdapter {
    std::string vendorId;  // "0403"
    std::string productId;
    std::string manufacturer;
    std::string product;
    std::string serial;
    std::string driver;  // the kernel driver of the serial interface, "ftdi_sio"
};

struct PortReport {
    unsigned number = 0;
    std::filesystem::path entry;  // the ports-folder entry or the built-in name
    bool inPortsFolder = false;
    std::filesystem::path device;  // where the entry leads, links followed
    std::filesystem::path byId;    // the /dev/serial/by-id link to it, if any
    std::optional<UsbAdapter> usb;
    PortState state = PortState::kFree;
    std::vector<PortHolder> holders;  // for kHeld
    // For kPermissionDenied: the device's owner and group; whether joining the
    // group would help (it may read and write the device, and is not root or
    // tty, which no user should join for a port); and whether this user is a
    // member by the group database while this login does not carry it yet.
    std::string owner;
    std::string group;
    bool groupGrantsAccess = false;
    bool inGroupButNotThisLogin = false;
    // For kStandardStream: which of standard input, output and error (bits
    // 1 << 0, 1 << 1, 1 << 2), as StandardStreamsOn gives them.
    unsigned standardStreams = 0;
    // For kStaleMark: whether this user's open clears the mark (root's does;
    // the kernel refuses anyone else's open of a marked line).
    bool markClearable = false;
    // For kProcUnreadable: what could not be read, and why.
    std::filesystem::path unreadable;
    std::string unreadableWhy;
};

// COM<number> when it stands for something (an entry, or a built-in device
// that exists); nothing otherwise, and nothing for every number while the
// ports folder cannot be read (PortsFolderProblem says so).
std::optional<PortReport> SurveyPort(unsigned number);

// Every COM number from 0 to 254 that stands for something, in order.
std::vector<PortReport> SurveyPorts();

// "cannot read the ports folder <folder>: Permission denied; ..." when
// the ports folder cannot be read, so that no COM number can be opened; empty
// when it can.
std::string PortsFolderProblem();

// One line saying why the port cannot be opened and what to do about it;
// empty for a free port.
std::string WhyNotOpen(const PortReport& report);

// Whether a line about the port on standard error would go down the port's own
// line: then nothing is to be written there.
bool ReasonWouldReachThePort(const PortReport& report);

// "COM3 (/dev/ttyUSB0): " and why an open of it failed: the reason above, or,
// for a port in which nothing stands in the way, what may still have refused it.
std::string OpenFailureLine(const PortReport& report);

// A path as it may be shown on a terminal: escaped as printable.h does, since
// whoever made an entry or a device node chose its name.
std::string ShownPath(const std::filesystem::path& path);

// The USB serial drivers the kernel has loaded: "ftdi_sio", "cdc_acm", ...
std::vector<std::string> LoadedUsbSerialDrivers();

// What the system says about a USB serial adapter taken away by brltty.
struct BrailleClaim {
    bool installed = false;             // brltty is on this system
    bool logReadable = false;           // the kernel log could be read
    std::vector<std::string> evidence;  // kernel-log lines naming brltty
};
BrailleClaim LookForBrailleClaim();

// Makes the ports-folder entry COM<to> lead to the /dev/serial/by-id name of
// the adapter behind COM<from>. False with why filled in when it cannot.
bool PinPort(unsigned from, unsigned to, std::string& why);

// Test seams: where the kernel log and the brltty program are looked for.
// Empty restores the system's own. sysfs and the by-id folder follow the seams
// of port_names.h.
void SetKernelLogForTesting(const std::filesystem::path& file);
void SetBrailleProgramForTesting(const std::filesystem::path& program);

}  // namespace platform
