// What the Windows tests stand on, checked with the bare comm API and nothing
// of the program: run-under-wine puts projector simulators on COM ports and
// keeps the machine's console out of reach, and Wine's comm calls on those
// pseudo-terminals behave as the port layer expects (replies, time-outs, held
// ports, and XON/XOFF that must be switched off by hand).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes kPowerOn = {0x2A, 0xFA, 0x0D};
const Bytes kPowerOnAccepted = {0x2A, 0xFA, 0x00, 0x0D};
const Bytes kTemperature = {0x2A, 0x4E, 0x0D};
const Bytes kWorkHours = {0x2A, 0x4F, 0x0D};
constexpr std::size_t kFloodSize = 2000;  // what lumiforge-sim --flood pads each reply to
constexpr DWORD kReplyDeadlineMs = 5000;

// The COM number run-under-wine gave the simulator of that name.
std::optional<unsigned> SimCom(const std::wstring& name) {
    wchar_t value[16] = {};
    const std::wstring variable = L"LUMIFORGE_TEST_COM_" + name;
    const DWORD length = GetEnvironmentVariableW(variable.c_str(), value, 16);
    if (length == 0 || length >= 16) {
        return std::nullopt;
    }
    return static_cast<unsigned>(std::wcstoul(value, nullptr, 10));
}

// The simulator's trace so far, read through the Windows path the harness gives.
std::string SimTrace(const std::wstring& name) {
    wchar_t path[MAX_PATH] = {};
    const std::wstring variable = L"LUMIFORGE_TEST_SIM_LOG_" + name;
    const DWORD length = GetEnvironmentVariableW(variable.c_str(), path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return {};
    }
    const HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return {};
    }
    std::string text;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) {
        text.append(buffer, read);
    }
    CloseHandle(file);
    return text;
}

bool SimTraceShows(const std::wstring& name, const std::string& line) {
    const ULONGLONG end = GetTickCount64() + kReplyDeadlineMs;
    while (SimTrace(name).find(line) == std::string::npos) {
        if (GetTickCount64() >= end) {
            return false;
        }
        Sleep(20);
    }
    return true;
}

std::wstring PortPath(unsigned com) {
    return L"\\\\.\\COM" + std::to_wstring(com);
}

class Port {
  public:
    explicit Port(unsigned com)
        : handle_(CreateFileW(PortPath(com).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr)),
          error_(GetLastError()) {}
    ~Port() {
        if (open()) {
            CloseHandle(handle_);
        }
    }
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    bool open() const { return handle_ != INVALID_HANDLE_VALUE; }
    DWORD openError() const { return error_; }
    HANDLE handle() const { return handle_; }

  private:
    HANDLE handle_;
    DWORD error_;
};

// 9600 8N1 as the program sets it; the flow-control switches are left as
// BuildCommDCBW leaves them unless clearFlowControl.
bool SetLine(HANDLE port, bool clearFlowControl) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(port, &dcb) || !BuildCommDCBW(L"baud=9600 parity=N data=8 stop=1", &dcb)) {
        return false;
    }
    if (clearFlowControl) {
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = FALSE;
    }
    return SetCommState(port, &dcb) != FALSE;
}

// A read returns what has come when totalMs have passed since it started.
bool SetReadTimeout(HANDLE port, DWORD totalMs) {
    COMMTIMEOUTS timeouts{};
    timeouts.ReadTotalTimeoutConstant = totalMs;
    timeouts.WriteTotalTimeoutConstant = kReplyDeadlineMs;
    return SetCommTimeouts(port, &timeouts) != FALSE;
}

bool Send(HANDLE port, const Bytes& frame) {
    DWORD written = 0;
    return WriteFile(port, frame.data(), static_cast<DWORD>(frame.size()), &written, nullptr) &&
           written == frame.size();
}

// Reads until count bytes have come or the deadline has passed.
Bytes Receive(HANDLE port, std::size_t count, DWORD deadlineMs = kReplyDeadlineMs) {
    Bytes got;
    const ULONGLONG end = GetTickCount64() + deadlineMs;
    while (got.size() < count && GetTickCount64() < end) {
        std::uint8_t buffer[4096];
        const DWORD want = static_cast<DWORD>(std::min(count - got.size(), sizeof buffer));
        DWORD read = 0;
        if (!ReadFile(port, buffer, want, &read, nullptr)) {
            break;
        }
        got.insert(got.end(), buffer, buffer + read);
    }
    return got;
}

Bytes Exchange(HANDLE port, const Bytes& frame, std::size_t replySize) {
    return Send(port, frame) ? Receive(port, replySize) : Bytes{};
}

// Opens the named simulator's port with the line set as the program sets it.
class SimPortTest : public ::testing::Test {
  protected:
    void OpenSim(const std::wstring& name, bool clearFlowControl = true) {
        const auto com = SimCom(name);
        ASSERT_TRUE(com) << "no simulator " << std::string(name.begin(), name.end())
                         << ": run this program through tests/win32/run-under-wine";
        port_.emplace(*com);
        ASSERT_TRUE(port_->open()) << "COM" << *com << ": error " << port_->openError();
        ASSERT_TRUE(SetLine(port_->handle(), clearFlowControl)) << GetLastError();
        ASSERT_TRUE(SetReadTimeout(port_->handle(), 200)) << GetLastError();
    }
    HANDLE port() const { return port_->handle(); }

    std::optional<Port> port_;
};

TEST_F(SimPortTest, PowerOnGetsTheAcceptedReply) {
    OpenSim(L"NORMAL");
    EXPECT_EQ(Exchange(port(), kPowerOn, 4), kPowerOnAccepted);
    // The line carries on: a second exchange on the same handle.
    EXPECT_EQ(Exchange(port(), kPowerOn, 4), kPowerOnAccepted);
    // What the simulator saw can be read back, for tests of what reaches the line.
    EXPECT_TRUE(SimTraceShows(L"NORMAL", "sim: got 2A-FA-0D (power on)")) << SimTrace(L"NORMAL");
}

// The Windows serial driver refuses a second open of a held port with
// ERROR_ACCESS_DENIED; Wine's server does not check sharing on devices, so the
// second open succeeds. A port layer that must refuse a held port cannot leave
// that to the system under Wine. (Reading on the first handle while the second
// was still open crashed the program under the emulator, so the second is
// closed at once.)
TEST_F(SimPortTest, WineDoesNotRefuseASecondOpenOfAHeldPort) {
    OpenSim(L"NORMAL");
    {
        const Port second(*SimCom(L"NORMAL"));
        EXPECT_TRUE(second.open()) << "Wine refuses it now: error " << second.openError();
    }
    // The holder is not disturbed by the attempt.
    EXPECT_EQ(Exchange(port(), kPowerOn, 4), kPowerOnAccepted);
}

TEST_F(SimPortTest, APortThatIsClosedOpensAgain) {
    const auto com = SimCom(L"NORMAL");
    ASSERT_TRUE(com);
    {
        const Port first(*com);
        ASSERT_TRUE(first.open());
    }
    const Port again(*com);
    EXPECT_TRUE(again.open()) << again.openError();
}

TEST_F(SimPortTest, ASilentProjectorEndsTheReadAtItsTimeout) {
    OpenSim(L"SILENT");
    ASSERT_TRUE(Send(port(), kPowerOn));
    const ULONGLONG started = GetTickCount64();
    std::uint8_t buffer[4];
    DWORD read = 99;
    ASSERT_TRUE(ReadFile(port(), buffer, sizeof buffer, &read, nullptr)) << GetLastError();
    const ULONGLONG took = GetTickCount64() - started;
    EXPECT_EQ(read, 0u);
    // Not at once, and not waiting for bytes that never come.
    EXPECT_GE(took, 150u);
    EXPECT_LT(took, 10000u);
}

TEST_F(SimPortTest, AFloodIsCountedAndReadInFull) {
    OpenSim(L"FLOOD");
    ASSERT_TRUE(Send(port(), kPowerOn));
    // ClearCommError counts what waits; wait until the flood is all in.
    COMSTAT status{};
    DWORD errors = 0;
    const ULONGLONG end = GetTickCount64() + kReplyDeadlineMs;
    for (;;) {
        ASSERT_TRUE(ClearCommError(port(), &errors, &status)) << GetLastError();
        if (status.cbInQue >= kFloodSize || GetTickCount64() >= end) {
            break;
        }
        Sleep(10);
    }
    EXPECT_EQ(status.cbInQue, kFloodSize);
    const Bytes flood = Receive(port(), kFloodSize);
    ASSERT_EQ(flood.size(), kFloodSize);
    EXPECT_EQ(Bytes(flood.begin(), flood.begin() + 4), kPowerOnAccepted);
}

// A line starts in the kernel's defaults, with XON/XOFF on, as a newly plugged
// adapter does; Wine reports that in the line's state and BuildCommDCBW keeps
// it. Only switched off by hand do 0x11 and 0x13 in replies get through.
struct FlowCase {
    const wchar_t* sim;
    bool clearFlowControl;
    Bytes temperatureReply;
    Bytes hoursReply;
};

class FlowControlTest : public SimPortTest, public ::testing::WithParamInterface<FlowCase> {};

TEST_P(FlowControlTest, RepliesWithXonXoffBytes) {
    const FlowCase& c = GetParam();
    const auto com = SimCom(c.sim);
    ASSERT_TRUE(com);
    {
        const Port fresh(*com);
        ASSERT_TRUE(fresh.open()) << fresh.openError();
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        ASSERT_TRUE(GetCommState(fresh.handle(), &dcb));
        EXPECT_TRUE(dcb.fOutX) << "the line is not in the kernel's defaults";
        ASSERT_TRUE(BuildCommDCBW(L"baud=9600 parity=N data=8 stop=1", &dcb));
        EXPECT_TRUE(dcb.fOutX) << "BuildCommDCBW now switches XON/XOFF off itself";
    }
    OpenSim(c.sim, c.clearFlowControl);
    // Hours first: their 0x13 then 0x11 would stop the line's output and start
    // it again; the temperature's lone 0x13 would leave it stopped.
    EXPECT_EQ(Exchange(port(), kWorkHours, c.hoursReply.size()), c.hoursReply);
    EXPECT_EQ(Exchange(port(), kTemperature, c.temperatureReply.size()), c.temperatureReply);
    if (c.clearFlowControl) {
        // An XOFF that came in has not stopped what goes out.
        EXPECT_EQ(Exchange(port(), kPowerOn, 4), kPowerOnAccepted);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Wine, FlowControlTest,
    ::testing::Values(
        FlowCase{L"FLOW", true, {0x2A, 0x4E, 0x13, 0x0D}, {0x2A, 0x4F, 0x13, 0x11, 0x0D}},
        // The bytes are taken by the line: each reply comes short.
        FlowCase{L"FLOW_KEPT", false, {0x2A, 0x4E, 0x0D}, {0x2A, 0x4F, 0x0D}}),
    [](const auto& info) {
        return std::string(info.param.clearFlowControl ? "Cleared" : "LeftOn");
    });

// COM1 is the name Wine gives the machine's first serial device, here its
// console; the harness keeps it, and every port without a simulator, absent.
class AbsentPortTest : public ::testing::TestWithParam<unsigned> {};

TEST_P(AbsentPortTest, DoesNotOpen) {
    const Port port(GetParam());
    EXPECT_FALSE(port.open());
    EXPECT_EQ(port.openError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

INSTANTIATE_TEST_SUITE_P(Wine, AbsentPortTest, ::testing::Values(1u, 2u, 200u),
                         [](const auto& info) { return "COM" + std::to_string(info.param); });

}  // namespace
