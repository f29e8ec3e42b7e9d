// Pseudo-terminal pairs and the port fixture shared by the serial-port tests.
#include "pty_port.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <system_error>
#include <thread>

#include "platform/port_names.h"

namespace platform_test {
namespace {

[[noreturn]] void Fail(const char* step) {
    throw std::system_error(errno, std::generic_category(), step);
}

using Clock = std::chrono::steady_clock;

int RemainingMillis(Clock::time_point end) {
    const auto left = std::chrono::ceil<Millis>(end - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

PtyPair::PtyPair(Mode mode) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) {
        Fail("posix_openpt");
    }
    if (mode == Mode::kRaw) {
        termios t{};
        if (::tcgetattr(master_, &t) != 0) {
            Fail("tcgetattr");
        }
        ::cfmakeraw(&t);
        if (::tcsetattr(master_, TCSANOW, &t) != 0) {
            Fail("tcsetattr");
        }
    }
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        Fail("unlocking the pair");
    }
    char name[128];
    if (const int rc = ::ptsname_r(master_, name, sizeof name); rc != 0) {
        errno = rc;
        Fail("ptsname_r");
    }
    slavePath_ = name;
}

PtyPair::~PtyPair() {
    CloseMaster();
}

dev_t PtyPair::DeviceNumber() const {
    struct stat st {};
    if (::stat(slavePath_.c_str(), &st) != 0) {
        Fail("stat of the slave");
    }
    return st.st_rdev;
}

void PtyPair::Send(std::string_view bytes) const {
    while (!bytes.empty()) {
        const ssize_t n = ::write(master_, bytes.data(), bytes.size());
        if (n < 0 && errno != EINTR) {
            Fail("writing to the master");
        }
        bytes.remove_prefix(n > 0 ? static_cast<std::size_t>(n) : 0);
    }
}

std::string PtyPair::Receive(std::size_t count, Millis deadline) const {
    const auto end = Clock::now() + deadline;
    std::string got;
    while (got.size() < count) {
        pollfd p{master_, POLLIN, 0};
        const int ready = ::poll(&p, 1, RemainingMillis(end));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // POLLHUP alone: the port side is closed and nothing is left to read.
        if (ready <= 0 || !(p.revents & POLLIN)) {
            break;
        }
        char buffer[4096];
        const ssize_t n = ::read(master_, buffer, std::min(sizeof buffer, count - got.size()));
        if (n <= 0) {
            break;
        }
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

void PtyPair::CloseMaster() {
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
}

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
