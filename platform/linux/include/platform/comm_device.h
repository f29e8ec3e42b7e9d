// The seam between the serial API and the things behind a COM-port handle: the
// termios device, or a scripted device that tests register under a COM number.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/comm.h"

namespace platform {

class CommDevice {
  public:
    virtual ~CommDevice() = default;

    virtual bool SetTimeouts(const COMMTIMEOUTS& timeouts) = 0;
    virtual bool GetTimeouts(COMMTIMEOUTS& timeouts) = 0;
    virtual bool GetState(DCB& dcb) = 0;
    virtual bool SetState(const DCB& dcb) = 0;
    virtual bool Purge(DWORD flags) = 0;
    // Fills stat.cbInQue; false when the device has gone away.
    virtual bool QueueStatus(COMSTAT& stat) = 0;
    virtual bool Write(const BYTE* data, DWORD count, DWORD& written) = 0;
    virtual bool Read(BYTE* data, DWORD count, DWORD& read) = 0;
    // A descriptor that poll reports hung up (POLLHUP) once the device has gone
    // or its far end closed; -1 when the device has none.
    virtual int HangUpDescriptor() const { return -1; }
};

// Opens the termios device behind COM<number>, exclusively; nullptr when it
// does not exist, is not a serial line, is a system console or a terminal in
// use, another process has it open, or it is locked elsewhere. Everything but
// the lock is decided before the device is opened.
std::unique_ptr<CommDevice> OpenTtyDevice(unsigned number);

// A port open through CreateFileA, as those who follow devices coming and going
// need it: its number, and its HangUpDescriptor (valid until its handle is
// closed).
struct OpenPort {
    unsigned number;
    int hangUpDescriptor;
};
std::vector<OpenPort> OpenPorts();

// Called on the thread that opened or closed a port, after each open and
// before a closed port's descriptor goes; nullptr stops the calls.
void SetOpenPortsListener(std::function<void()> listener);

// Makes CreateFileA open what the factory gives for COM<number> instead of the
// system's device. nameAsGiven is the text passed to CreateFileA.
using DeviceFactory = std::function<std::unique_ptr<CommDevice>(std::string_view nameAsGiven)>;
void RegisterDeviceOverride(unsigned number, DeviceFactory factory);
void UnregisterDeviceOverride(unsigned number);

}  // namespace platform
