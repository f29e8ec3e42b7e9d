// The projector link over the system's comm API, against simulators that the
// harness put on pseudo-terminals entered as COM ports: every command with its
// frames and trace on standard output, replies carrying XON and XOFF over a
// line a previous user left with software flow control on, the simulator's
// misbehaviours, a port held twice, and the device going away.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <regex>
#include <string>

#include "link/projector_codes.h"
#include "link/uart_port.h"
#include "wine_test_support.h"

namespace {

using win32_test::SimCom;
using win32_test::StdoutCapture;

// A port opened on the simulator the harness started as name.
class SimulatorTest : public ::testing::Test {
  protected:
    // False (and the test skipped) when the harness started no such simulator.
    bool Open(const char* name) {
        const auto com = SimCom(name);
        if (!com) {
            return false;
        }
        // Kept for the tests that open the same port again, from a second object or after a close.
        com_ = *com;
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns
        // bool. A failed open is recorded and the test body still runs.
        EXPECT_TRUE(port.Open(com_)) << "COM" << com_;
        // Throws away anything printed up to here, so a test's first Take() starts at its own
        // first command.
        out.Take();
        return true;
    }

    unsigned com_ = 0;
    // Declared before the port, so it is built first and destroyed last: the capture is in place
    // for the port's whole life.
    StdoutCapture out;
    CUartPort port;
};

// A macro because GTEST_SKIP returns only from the function it stands in; inside a helper the test
// body would carry on. The name must be a string literal, since it is joined to the message at
// compile time.
#define OPEN_OR_SKIP(name)                                              \
    if (!Open(name)) {                                                  \
        GTEST_SKIP() << "the harness started no simulator named " name; \
    }

std::string Flag(bool ok) {
    return ok ? "ok" : "fail";
}

// ---- every command ----

struct CommandCase {
    // Also becomes the last part of the test's name, so it must be unique in the list and hold
    // only letters, digits and underscores.
    const char* what;
    // Returns its outcome as text, so commands that yield a flag, a signed or an unsigned number
    // can share one comparison.
    std::function<std::string(CUartPort&)> run;
    std::string result;
    std::string trace;

    // gtest finds this by argument lookup and prints the case's name in messages instead of the
    // object's raw bytes.
    friend void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.what; }
};

// The trace of a command answered by its own code and a zero byte. For 0xFA it gives "SEND[  3]:
// 2A-FA-0D" and "RECV[  4]: 2A-FA-00-0D", 43 characters with the line ends, which fits the buffer.
std::string AckTrace(BYTE code) {
    char trace[64];
    std::snprintf(trace, sizeof trace, "SEND[  3]: 2A-%02X-0D\nRECV[  4]: 2A-%02X-00-0D\n", code,
                  code);
    return trace;
}

CommandCase Ack(const char* what, BYTE code) {
    // The code is captured by value: the lambda is stored in the case and runs long after this
    // call has returned.
    return {what, [code](CUartPort& p) { return Flag(p.Transact(code, nullptr, nullptr)); }, "ok",
            AckTrace(code)};
}

// WithParamInterface and not TestWithParam, because SimulatorTest already brings the
// ::testing::Test base and a second one would be ambiguous.
class EveryCommandTest : public SimulatorTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(EveryCommandTest, IsAnsweredAndTracedOnStandardOutput) {
    OPEN_OR_SKIP("NORMAL");
    EXPECT_EQ(GetParam().run(port), GetParam().result);
    EXPECT_EQ(out.Take(), GetParam().trace);
}

// The simulator keeps its state from one case to the next, so each case that
// reads state sets it first.
INSTANTIATE_TEST_SUITE_P(
    Simulator, EveryCommandTest,
    ::testing::Values(
        Ack("power_on", projector::kPowerOn), Ack("power_down", projector::kPowerDown),
        Ack("led_off", projector::kLedOff), Ack("refresh_hdmi", projector::kRefreshHdmi),
        Ack("current_commit", projector::kLedCurrentCommit),
        CommandCase{"led_on_then_status",
                    [](CUartPort& p) {
                        // Starts as the opposite of the expected state, so "on" can only come from
                        // the reply 2A-4B-00-0D.
                        bool on = false;
                        const bool sent = p.Transact(projector::kLedOn, nullptr, nullptr);
                        const bool ok = p.GetLedState(on);
                        return Flag(sent) + Flag(ok) + (on ? " on" : " off");
                    },
                    "okok on",
                    AckTrace(projector::kLedOn) + "SEND[  3]: 2A-53-0D\nRECV[  4]: 2A-4B-00-0D\n"},
        CommandCase{"led_off_then_status",
                    [](CUartPort& p) {
                        // Starts as the opposite again; here the reply 2A-47-00-0D has to turn it
                        // off.
                        bool on = true;
                        const bool sent = p.Transact(projector::kLedOff, nullptr, nullptr);
                        const bool ok = p.GetLedState(on);
                        return Flag(sent) + Flag(ok) + (on ? " on" : " off");
                    },
                    "okok off",
                    AckTrace(projector::kLedOff) + "SEND[  3]: 2A-53-0D\nRECV[  4]: 2A-47-00-0D\n"},
        CommandCase{"temperature",
                    [](CUartPort& p) {
                        std::int16_t t = 0;
                        const bool ok = p.GetTemperature(&t);
                        return Flag(ok) + " " + std::to_string(t);
                    },
                    "ok 36", "SEND[  3]: 2A-4E-0D\nRECV[  4]: 2A-4E-24-0D\n"},
        CommandCase{"reset_then_work_time",
                    [](CUartPort& p) {
                        // Not zero, so the expected 0 shows that the reply's two zero bytes were
                        // really stored.
                        std::uint16_t h = 1;
                        const bool reset = p.Transact(projector::kResetWorkTime, nullptr, nullptr);
                        const bool ok = p.GetWorkTime(&h);
                        return Flag(reset) + Flag(ok) + " " + std::to_string(h);
                    },
                    "okok 0",
                    AckTrace(projector::kResetWorkTime) +
                        "SEND[  3]: 2A-4F-0D\nRECV[  5]: 2A-4F-00-00-0D\n"},
        CommandCase{"led_current",
                    [](CUartPort& p) { return Flag(p.SetLedCurrent(127, 127, 127)); }, "ok",
                    "SEND[ 10]: 55-07-54-7F-00-7F-00-7F-00-D2\nRECV[  4]: 2A-54-00-0D\n"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(SimulatorTest, VersionTextComesBackWhole) {
    OPEN_OR_SKIP("NORMAL");
    char text[256];
    ASSERT_TRUE(port.GetVersion(text));
    EXPECT_GE(std::strlen(text), 18u);
    // The text must begin after the frame's lead byte 0x2A.
    EXPECT_NE(text[0], 0x2A);
    const std::string trace = out.Take();
    // rfind with position 0 can match only at the start, so this is a prefix test. The received
    // length stays open, as it depends on the version text.
    EXPECT_EQ(trace.rfind("SEND[  3]: 2A-F5-0D\nRECV[", 0), 0u) << trace;
}

// ---- XON and XOFF as values ----

// Leaves the line as a previous program may have: software flow control on
// both ways. Reports what a fresh open then finds.
bool LeaveSoftwareFlowControlOn(unsigned com) {
    const std::wstring name = L"\\\\.\\COM" + std::to_wstring(com);
    const HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // The current settings are read first, so that only the two flow control flags change when
    // they are written back.
    bool left = GetCommState(handle, &dcb) != FALSE;
    dcb.fOutX = TRUE;
    dcb.fInX = TRUE;
    // A failed read skips the write but still reaches CloseHandle. The setting has to outlast this
    // handle, which the test checks before it goes on.
    left = left && SetCommState(handle, &dcb) != FALSE;
    CloseHandle(handle);
    return left;
}

// Looks only at the sending side, fOutX: with it set, a received XOFF halts output. False also
// means that the port could not be opened or its state read.
bool SoftwareFlowControlIsOn(unsigned com) {
    const std::wstring name = L"\\\\.\\COM" + std::to_wstring(com);
    const HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    const bool on = GetCommState(handle, &dcb) && dcb.fOutX;
    CloseHandle(handle);
    return on;
}

// Values picked so that the replies carry the flow control bytes as data: 17 is 0x11 (XON) and 19
// is 0x13 (XOFF). The hours travel low byte first, so 0x1311 arrives as 11-13.
struct FlowCase {
    const char* sim;  // started with --temperature and --hours as named
    std::int16_t temperature;
    std::uint16_t hours;
    std::string temperatureTrace;
    std::string hoursTrace;

    friend void PrintTo(const FlowCase& c, std::ostream* os) { *os << c.sim; }
};

// Has no port of its own, unlike SimulatorTest: the line must be prepared before CUartPort opens
// it.
class FlowBytesTest : public ::testing::TestWithParam<FlowCase> {
  protected:
    StdoutCapture out;
};

TEST_P(FlowBytesTest, ArriveAsValuesAndNeverStopTheLine) {
    const auto com = SimCom(GetParam().sim);
    if (!com) {
        GTEST_SKIP() << "the harness started no simulator named " << GetParam().sim;
    }
    ASSERT_TRUE(LeaveSoftwareFlowControlOn(*com));
    // Without this check the test could pass on a line that never had flow control on, and so
    // prove nothing.
    ASSERT_TRUE(SoftwareFlowControlIsOn(*com)) << "the line was not left as a previous user may";

    CUartPort port;
    ASSERT_TRUE(port.Open(*com));
    std::int16_t temperature = 0;
    EXPECT_TRUE(port.GetTemperature(&temperature));
    EXPECT_EQ(temperature, GetParam().temperature);
    // An XOFF in the last reply must not have stopped the line.
    std::uint16_t hours = 0;
    EXPECT_TRUE(port.GetWorkTime(&hours));
    EXPECT_EQ(hours, GetParam().hours);
    // Nothing was taken since the capture began, so this also demands that opening the port prints
    // nothing.
    EXPECT_EQ(out.Take(), GetParam().temperatureTrace + GetParam().hoursTrace);
    // Closed first, since the check below opens the port itself and an exclusive open would refuse
    // it.
    port.Close();
    EXPECT_FALSE(SoftwareFlowControlIsOn(*com)) << "the port was left with flow control on";
}

INSTANTIATE_TEST_SUITE_P(
    LeftOn, FlowBytesTest,
    ::testing::Values(FlowCase{"XON", 17, 0x1211, "SEND[  3]: 2A-4E-0D\nRECV[  4]: 2A-4E-11-0D\n",
                               "SEND[  3]: 2A-4F-0D\nRECV[  5]: 2A-4F-11-12-0D\n"},
                      FlowCase{"XOFF", 19, 0x1311, "SEND[  3]: 2A-4E-0D\nRECV[  4]: 2A-4E-13-0D\n",
                               "SEND[  3]: 2A-4F-0D\nRECV[  5]: 2A-4F-11-13-0D\n"}),
    [](const auto& info) { return std::string(info.param.sim); });

// ---- a projector that misbehaves ----

TEST_F(SimulatorTest, NoReplyFailsWithinTheLinksWait) {
    OPEN_OR_SKIP("NOREPLY");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(port.Transact(projector::kPowerOn, nullptr, nullptr));
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(out.Take(), "SEND[  3]: 2A-FA-0D\nINFO: retry 100 times, BytesInQue: 0\n");
    // 500 ms and 100 polls 10 ms apart; the system's timer may round each up.
    EXPECT_GE(took, std::chrono::milliseconds(1500));
    EXPECT_LT(took, std::chrono::seconds(10));
}

TEST_F(SimulatorTest, ARefusedReplyFailsTheCommand) {
    OPEN_OR_SKIP("BAD");
    // Not zero, so the check below shows that a failed read sets the value to 0 rather than
    // leaving it alone.
    std::int16_t temperature = 5;
    EXPECT_FALSE(port.Transact(projector::kPowerOn, nullptr, nullptr));
    EXPECT_FALSE(port.GetTemperature(&temperature));
    EXPECT_EQ(temperature, 0);
    char text[256];
    EXPECT_FALSE(port.GetVersion(text));
    // On failure the buffer holds this text, also when a reply came but was refused.
    EXPECT_STREQ(text, "TIMEOUT!");
}

TEST_F(SimulatorTest, FourStrayBytesBeforeTheReplyAreSkipped) {
    OPEN_OR_SKIP("STRAY");
    bool on = true;
    // Puts the LED in a known state. Its trace is thrown away, so that only the status query is
    // compared.
    EXPECT_TRUE(port.Transact(projector::kLedOff, nullptr, nullptr));
    out.Take();
    EXPECT_TRUE(port.GetLedState(on));
    EXPECT_FALSE(on);
    // Eight bytes received: four stray zeros and the four of the reply, which is found behind
    // them.
    EXPECT_EQ(out.Take(), "SEND[  3]: 2A-53-0D\nRECV[  8]: 00-00-00-00-2A-47-00-0D\n");
}

TEST_F(SimulatorTest, AFloodIsCutAtOneBufferAndDroppedBeforeTheNextFrame) {
    OPEN_OR_SKIP("FLOOD");
    // Fails although the flood begins with 2A-FA-00-0D, which on its own is the good answer to
    // this command.
    EXPECT_FALSE(port.Transact(projector::kPowerOn, nullptr, nullptr));
    const std::string first = out.Take();
    EXPECT_NE(first.find("WARN: BytesInQue out of range: 1024\nRECV[1024]: 2A-FA-00-0D-"),
              std::string::npos)
        << first.substr(0, 200);

    // The result does not matter here, only what the trace shows of the leftover bytes.
    port.Transact(projector::kPowerOn, nullptr, nullptr);
    const std::string second = out.Take();
    // The rest of the flood is read before anything is sent, so its line comes first: 1024 bytes
    // taken before and 976 now make 2000.
    EXPECT_EQ(second.rfind("RECV[976]: ", 0), 0u) << second.substr(0, 80);
    EXPECT_NE(second.find("INFO: Drop 976 bytes:\n"), std::string::npos);
}

TEST_F(SimulatorTest, TheDeviceGoingAwayDuringTheWaitFailsThisAndEveryLaterCommand) {
    OPEN_OR_SKIP("VANISH");
    EXPECT_FALSE(port.Transact(projector::kPowerOn, nullptr, nullptr));
    // The same trace as for a projector that stays silent: the loss shows only as a wait that ran
    // out.
    EXPECT_EQ(out.Take(), "SEND[  3]: 2A-FA-0D\nINFO: retry 100 times, BytesInQue: 0\n");
    // Makes sure the simulator has gone before the next command, which would otherwise race with
    // its exit.
    ASSERT_TRUE(win32_test::WaitForSimLog("VANISH", "sim: vanishing\n"));

    // The handle still held leads nowhere now. (The number is not opened
    // again: the pseudo-terminal it led to may be given to another terminal.)
    bool on = true;
    EXPECT_FALSE(port.GetLedState(on));
    EXPECT_FALSE(on);
}

// ---- who holds the port ----

TEST_F(SimulatorTest, AHeldPortCannotBeOpenedASecondTime) {
    OPEN_OR_SKIP("NORMAL");
    if (win32_test::UnderWine()) {
        GTEST_SKIP() << "Wine opens a COM port any number of times: the exclusive open is "
                        "the serial driver's on Windows";
    }
    CUartPort second;
    EXPECT_FALSE(second.Open(com_));
    // The second open succeeding after this shows that the refusal came from the held handle, not
    // from the port or the second object.
    port.Close();
    EXPECT_TRUE(second.Open(com_));
}

TEST_F(SimulatorTest, AClosedPortWritesNothingAndOpensAgain) {
    OPEN_OR_SKIP("NORMAL");
    port.Close();
    // A second Close must do no harm.
    port.Close();
    EXPECT_FALSE(port.Transact(projector::kPowerOn, nullptr, nullptr));
    // Not even a SEND line: a command on a closed port fails before it is traced.
    EXPECT_EQ(out.Take(), "");
    ASSERT_TRUE(port.Open(com_));
    EXPECT_TRUE(port.Transact(projector::kPowerOn, nullptr, nullptr));
    EXPECT_EQ(out.Take(), AckTrace(projector::kPowerOn));
}

TEST(UartOpen, ANumberWithNoPortFailsAndLeavesNothingOpen) {
    CUartPort port;
    EXPECT_FALSE(port.Open(200));
    EXPECT_FALSE(port.Open(0));
    // Neither failed open may leave the object believing that it has a port.
    EXPECT_FALSE(port.Transact(projector::kPowerOn, nullptr, nullptr));
}

}  // namespace
