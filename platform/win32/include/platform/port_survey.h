// What each COM number stands for on Windows and why one could not be opened:
// the DOS device name "COM<n>" and the device behind it, whether the serial
// drivers list it (HKLM\HARDWARE\DEVICEMAP\SERIALCOMM), the name the system
// gives the device in its Ports class ("USB-SERIAL CH340 (COM5)"), and its
// state.
//
// Whether a port is in use cannot be read anywhere on Windows: the system's
// exclusive open decides, and the only way to ask is to try CreateFileW. The
// survey looks the name up without opening anything, and only for a name that
// stands for a device does it try that open once more, with the same access
// the link asks for, closing it again at once: it configures nothing and moves
// no byte. Names the system or a driver chose come escaped as printable.h
// does, ready for a terminal.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/port_names.h"
#include "platform/types.h"

namespace platform {

enum class PortState {
    kFree,       // the system opened it: nothing stands in the way
    kHeld,       // the system refused the open: another program has it open
    kMissing,    // the system still lists the port, but its device is gone
    kNotSerial,  // the name opens, but on no serial device
    kRefused,    // the open failed for another reason (error)
};

// The USB adapter behind a port, as a record names it.
struct UsbAdapter {
    std::string vendorId;  // "0403"
    std::string productId;
    std::string serial;
};

struct PortReport {
    unsigned number = 0;
    std::wstring device;  // what the DOS name stands for: "\Device\Serial0"
    bool listed = false;  // the serial drivers list it under SERIALCOMM
    // The friendly name of the present Ports-class device whose PortName is
    // COM<number>, as the system gives it; empty when there is none.
    std::wstring friendlyName;
    PortState state = PortState::kFree;
    DWORD error = 0;  // the open's error, for kHeld, kMissing and kRefused
    // What a record says of the adapter, in the same fields on every system.
    // Windows gives a port no stable path of its own (Linux's by-id link), so
    // byId stays empty; the USB identity is not read here yet, so usb too.
    std::filesystem::path byId;
    std::optional<UsbAdapter> usb;
};

// COM<number> when it stands for something (a DOS device name, a port the
// serial drivers still list, or a present Ports-class device of that port
// name); nothing otherwise.
std::optional<PortReport> SurveyPort(unsigned number);

// Every COM number from 0 to 254 that stands for something, in order.
std::vector<PortReport> SurveyPorts();

// The COM numbers the system has a DOS device name for now, in order: the
// ports that are there, without opening any or reading what they stand for.
std::vector<unsigned> PresentComNumbers();

// "cannot list the system's device names: ..." when the DOS device names
// cannot be read, so that no COM number can be looked up; empty when they can.
std::string PortsFolderProblem();

// One line saying why the port cannot be opened and what to do about it;
// empty for a free port.
std::string WhyNotOpen(const PortReport& report);

// Whether a line about the port on standard error would go down a serial
// line: standard error is itself a COM port (Lumiforge.exe 2> COM3). Windows
// does not say which port a handle is on, so any serial line counts, and
// nothing is to be written there.
bool ReasonWouldReachThePort(const PortReport& report);

// "COM3 (\Device\Serial2): " and why an open of it failed: the reason above,
// or, for a port that opens, what may still have refused it.
std::string OpenFailureLine(const PortReport& report);

// A path as it may be shown on a terminal: escaped as printable.h does.
std::string ShownPath(const std::filesystem::path& path);

// The system numbers its COM ports itself, in the device's settings: always
// false, with why saying where the number is changed.
bool PinPort(unsigned from, unsigned to, std::string& why);

}  // namespace platform
