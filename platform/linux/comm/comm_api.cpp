// The serial API over the device seam: a table of open handles, each owning one
// CommDevice, and the calls that dispatch to it.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/comm.h"
#include "platform/comm_device.h"
#include "platform/port_names.h"

namespace platform {
namespace {

struct OpenDevice {
    unsigned number;
    std::shared_ptr<CommDevice> device;
};

struct Registry {
    std::mutex mutex;
    std::map<std::uintptr_t, OpenDevice> open;
    std::map<unsigned, DeviceFactory> overrides;
    std::uintptr_t nextHandle = 1;
    std::function<void()> listener;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

void TellListener() {
    std::function<void()> listener;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        listener = r.listener;
    }
    if (listener) {
        listener();
    }
}

HANDLE Adopt(unsigned number, std::unique_ptr<CommDevice> device) {
    std::uintptr_t id = 0;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        id = r.nextHandle++;
        r.open.emplace(id, OpenDevice{number, std::move(device)});
    }
    TellListener();
    return reinterpret_cast<HANDLE>(id);
}

// The device behind a handle, kept alive for the call even if another thread
// closes the handle meanwhile.
std::shared_ptr<CommDevice> DeviceOf(HANDLE handle) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.open.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == r.open.end() ? nullptr : it->second.device;
}

std::unique_ptr<CommDevice> OpenDeviceFor(unsigned number, std::string_view nameAsGiven) {
    DeviceFactory factory;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        if (const auto it = r.overrides.find(number); it != r.overrides.end()) {
            factory = it->second;
        }
    }
    return factory ? factory(nameAsGiven) : OpenTtyDevice(number);
}

}  // namespace

void RegisterDeviceOverride(unsigned number, DeviceFactory factory) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.overrides[number] = std::move(factory);
}

void UnregisterDeviceOverride(unsigned number) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.overrides.erase(number);
}

std::vector<OpenPort> OpenPorts() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    std::vector<OpenPort> ports;
    for (const auto& [id, open] : r.open) {
        ports.push_back({open.number, open.device->HangUpDescriptor()});
    }
    return ports;
}

void SetOpenPortsListener(std::function<void()> listener) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.listener = std::move(listener);
}

}  // namespace platform

using platform::DeviceOf;

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD /*dwShareMode*/,
                   LPSECURITY_ATTRIBUTES /*lpSecurityAttributes*/, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE /*hTemplateFile*/) {
    // Only COM ports are served: no other name can reach the file system. Ports
    // never share, so every open is exclusive whatever share mode is asked.
    constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;
    if (lpFileName == nullptr || (dwDesiredAccess & kReadWrite) != kReadWrite ||
        dwCreationDisposition != OPEN_EXISTING || (dwFlagsAndAttributes & FILE_FLAG_OVERLAPPED)) {
        return INVALID_HANDLE_VALUE;
    }
    const auto number = platform::ParseComName(lpFileName);
    if (!number) {
        return INVALID_HANDLE_VALUE;
    }
    auto device = platform::OpenDeviceFor(*number, lpFileName);
    return device ? platform::Adopt(*number, std::move(device)) : INVALID_HANDLE_VALUE;
}

// The wide form: a COM name is ASCII, so any other unit makes a name that no
// port has, and the narrow form refuses it.
HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
    if (lpFileName == nullptr) {
        return INVALID_HANDLE_VALUE;
    }
    std::string narrow;
    for (LPCWSTR p = lpFileName; *p != 0; ++p) {
        narrow += *p < 0x80 ? static_cast<char>(*p) : '?';
    }
    return CreateFileA(narrow.c_str(), dwDesiredAccess, dwShareMode, lpSecurityAttributes,
                       dwCreationDisposition, dwFlagsAndAttributes, hTemplateFile);
}

BOOL CloseHandle(HANDLE hObject) {
    std::shared_ptr<platform::CommDevice> closing;
    {
        auto& r = platform::registry();
        std::lock_guard lock(r.mutex);
        const auto it = r.open.find(reinterpret_cast<std::uintptr_t>(hObject));
        if (it == r.open.end()) {
            return FALSE;
        }
        closing = std::move(it->second.device);
        r.open.erase(it);
    }
    // Those who watch its descriptor let go of it before it is closed.
    platform::TellListener();
    return TRUE;  // the device is released when the last call using it returns
}

BOOL SetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts) {
    const auto device = DeviceOf(hFile);
    return device && lpCommTimeouts && device->SetTimeouts(*lpCommTimeouts);
}

BOOL GetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts) {
    const auto device = DeviceOf(hFile);
    return device && lpCommTimeouts && device->GetTimeouts(*lpCommTimeouts);
}

BOOL GetCommState(HANDLE hFile, LPDCB lpDCB) {
    const auto device = DeviceOf(hFile);
    return device && lpDCB && device->GetState(*lpDCB);
}

BOOL SetCommState(HANDLE hFile, LPDCB lpDCB) {
    const auto device = DeviceOf(hFile);
    return device && lpDCB && device->SetState(*lpDCB);
}

BOOL PurgeComm(HANDLE hFile, DWORD dwFlags) {
    const auto device = DeviceOf(hFile);
    return device && device->Purge(dwFlags);
}

BOOL ClearCommError(HANDLE hFile, LPDWORD lpErrors, LPCOMSTAT lpStat) {
    const auto device = DeviceOf(hFile);
    if (!device) {
        return FALSE;
    }
    COMSTAT stat{};
    if (!device->QueueStatus(stat)) {
        return FALSE;
    }
    // Line errors (framing, overrun) are not tracked; the word reports none.
    if (lpErrors) {
        *lpErrors = 0;
    }
    if (lpStat) {
        *lpStat = stat;
    }
    return TRUE;
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) {
    DWORD written = 0;
    const auto device = DeviceOf(hFile);
    const bool ok =
        device && lpOverlapped == nullptr && (lpBuffer || nNumberOfBytesToWrite == 0) &&
        device->Write(static_cast<const BYTE*>(lpBuffer), nNumberOfBytesToWrite, written);
    if (lpNumberOfBytesWritten) {
        *lpNumberOfBytesWritten = written;
    }
    return ok;
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
              LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped) {
    DWORD read = 0;
    const auto device = DeviceOf(hFile);
    const bool ok = device && lpOverlapped == nullptr && (lpBuffer || nNumberOfBytesToRead == 0) &&
                    device->Read(static_cast<BYTE*>(lpBuffer), nNumberOfBytesToRead, read);
    if (lpNumberOfBytesRead) {
        *lpNumberOfBytesRead = read;
    }
    return ok;
}
