// The port fixture shared by the serial-port tests.
#include "pty_port.h"

#include <fstream>
#include <thread>

#include "platform/port_names.h"

namespace platform_test {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

PortTest::PortTest() : deviceRoot_(home_.path() / "dev"), consoleList_(home_.path() / "consoles") {
    // Built-in names resolve under an empty folder, so no test can reach a
    // host device; the console list is this machine's (ttyS0) but private.
    std::filesystem::create_directories(deviceRoot_);
    platform::SetDeviceRootForTesting(deviceRoot_);
    WriteConsoleList("ttyS0                -W- (EC  p a)    4:64\n");
    platform::SetConsoleListForTesting(consoleList_);
}

PortTest::~PortTest() {
    for (HANDLE handle : opened_) {
        CloseHandle(handle);
    }
    platform::SetConsoleListForTesting({});
    // The device root is left pointing at the removed folder: built-in names
    // then resolve to nothing, never to /dev.
}

HANDLE PortTest::Open(const std::string& name) {
    HANDLE handle = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        opened_.push_back(handle);
    }
    return handle;
}

HANDLE PortTest::OpenPty(unsigned number, const PtyPair& pty) {
    home_.LinkPort(number, pty.SlavePath());
    return Open(platform::ComEntryName(number));
}

void PortTest::WriteConsoleList(std::string_view content) const {
    std::ofstream(consoleList_, std::ios::trunc) << content;
}

DWORD WaitForQueue(HANDLE port, DWORD count, Millis deadline) {
    const auto end = Clock::now() + deadline;
    DWORD seen = 0;
    for (;;) {
        DWORD errors = 0;
        COMSTAT stat{};
        if (ClearCommError(port, &errors, &stat)) {
            seen = stat.cbInQue;
        }
        if (seen >= count || Clock::now() >= end) {
            return seen;
        }
        std::this_thread::sleep_for(1ms);
    }
}

void SetTimeouts(HANDLE port, COMMTIMEOUTS timeouts) {
    ASSERT_TRUE(SetCommTimeouts(port, &timeouts));
}

ReadResult ReadPort(HANDLE port, DWORD count) {
    ReadResult result;
    std::string buffer(count, '\0');
    DWORD read = 0;
    const auto start = Clock::now();
    result.ok = ReadFile(port, buffer.data(), count, &read, nullptr);
    result.elapsed = std::chrono::duration_cast<Millis>(Clock::now() - start);
    result.bytes = buffer.substr(0, read);
    return result;
}

BOOL WritePort(HANDLE port, std::string_view bytes, DWORD* written) {
    DWORD count = 0;
    const BOOL ok =
        WriteFile(port, bytes.data(), static_cast<DWORD>(bytes.size()), &count, nullptr);
    if (written) {
        *written = count;
    }
    return ok;
}

}  // namespace platform_test
