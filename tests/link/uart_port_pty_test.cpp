// The projector link over a real pseudo-terminal with the projector simulator at
// the other end, in real time: every command, the simulator's misbehaviours, a
// port held by another process, and the device going away during a wait.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <regex>

#include "link/projector_codes.h"
#include "link/uart_port.h"
#include "support/child_process.h"
#include "support/scoped_config_home.h"
#include "support/sim_process.h"
#include "support/stdout_capture.h"

namespace {

using test_support::SimProcess;

// A port opened on a freshly started simulator that misbehaves as asked.
class SimulatorTest : public ::testing::Test {
  protected:
    // Call this first in a test: sim_ is null until then, so sim() has nothing to refer to. The
    // simulator has to be running before the open, because it supplies the port number. The
    // capture is emptied last, so an expected trace begins with the test's first command.
    void Start(std::vector<std::string> args = {}) {
        sim_ = std::make_unique<SimProcess>(std::move(args));
        ASSERT_TRUE(port.Open(sim_->ComNumber())) << sim_->ErrorOutput();
        out.Take();
    }

    SimProcess& sim() { return *sim_; }

    // Members are destroyed in reverse order of declaration: the simulator object goes first, then
    // the port, then the capture, and the configuration home last. The home is therefore in place
    // for the whole life of the other three.
    test_support::ScopedConfigHome home;
    test_support::StdoutCapture out;
    CUartPort port;

  private:
    std::unique_ptr<SimProcess> sim_;
};

// ---- every command ----

struct CommandCase {
    // Becomes the last part of the test's name, so it must be unique in the list and hold only
    // letters, digits and underscores, as GoogleTest requires.
    const char* what;
    // Runs the command and gives its outcome as text, the flag first and then any value read, so
    // that one string comparison covers both.
    std::function<std::string(CUartPort&)> run;
    std::string result;
    std::string trace;
};

std::string Flag(bool ok) {
    return ok ? "ok" : "fail";
}

std::string Bare(CUartPort& port, BYTE code) {
    return Flag(port.Transact(code, nullptr, nullptr));
}

// Builds the case for a command whose reply repeats its code followed by a zero byte. For
// kPowerOn, 0xFA, the trace is "SEND[  3]: 2A-FA-0D" and "RECV[  4]: 2A-FA-00-0D", each with its
// line end: 43 characters and the NUL, which fit the 64 of the buffer.
CommandCase Ack(const char* what, BYTE code) {
    char trace[64];
    std::snprintf(trace, sizeof trace, "SEND[  3]: 2A-%02X-0D\nRECV[  4]: 2A-%02X-00-0D\n", code,
                  code);
    // The case outlives this call, so the lambda takes the code by value and the local trace
    // buffer is copied into the case's string.
    return {what, [code](CUartPort& p) { return Bare(p, code); }, "ok", trace};
}

// SimulatorTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class EveryCommandTest : public SimulatorTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(EveryCommandTest, IsAnsweredAndTraced) {
    Start();
    EXPECT_EQ(GetParam().run(port), GetParam().result);
    EXPECT_EQ(out.Take(), GetParam().trace);
}

INSTANTIATE_TEST_SUITE_P(
    Simulator, EveryCommandTest,
    ::testing::Values(
        Ack("power_on", projector::kPowerOn), Ack("power_down", projector::kPowerDown),
        Ack("led_on", projector::kLedOn), Ack("led_off", projector::kLedOff),
        Ack("reset_time", projector::kResetWorkTime), Ack("refresh_hdmi", projector::kRefreshHdmi),
        Ack("current_commit", projector::kLedCurrentCommit),
        CommandCase{"led_status",
                    [](CUartPort& p) {
                        // Starts as the opposite of the expected answer, so "off" shows that the
                        // call stored the state from the reply.
                        bool on = true;
                        const bool ok = p.GetLedState(on);
                        return Flag(ok) + (on ? " on" : " off");
                    },
                    "ok off", "SEND[  3]: 2A-53-0D\nRECV[  4]: 2A-47-00-0D\n"},
        CommandCase{"temperature",
                    [](CUartPort& p) {
                        // The third reply byte is the temperature: 0x24 is 36.
                        std::int16_t t = 0;
                        const bool ok = p.GetTemperature(&t);
                        return Flag(ok) + " " + std::to_string(t);
                    },
                    "ok 36", "SEND[  3]: 2A-4E-0D\nRECV[  4]: 2A-4E-24-0D\n"},
        CommandCase{"work_time",
                    [](CUartPort& p) {
                        // The hours come low byte first: D2-04 is 0x04D2, which is 1234.
                        std::uint16_t h = 0;
                        const bool ok = p.GetWorkTime(&h);
                        return Flag(ok) + " " + std::to_string(h);
                    },
                    "ok 1234", "SEND[  3]: 2A-4F-0D\nRECV[  5]: 2A-4F-D2-04-0D\n"},
        CommandCase{"led_current",
                    [](CUartPort& p) { return Flag(p.SetLedCurrent(127, 127, 127)); }, "ok",
                    "SEND[ 10]: 55-07-54-7F-00-7F-00-7F-00-D2\nRECV[  4]: 2A-54-00-0D\n"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(SimulatorTest, VersionTextComesBackWhole) {
    Start();
    char text[256];
    ASSERT_TRUE(port.GetVersion(text));
    // 18 is also the number of waiting bytes the reply wait demands for the version command.
    EXPECT_GE(std::strlen(text), 18u);
    EXPECT_NE(text[0], 0x2A);
}

TEST_F(SimulatorTest, StateCarriesFromOneCommandToTheNext) {
    Start();
    bool on = false;
    // Starts at a value other than zero, so the zero checked below must have been stored by
    // GetWorkTime.
    std::uint16_t hours = 1;
    EXPECT_TRUE(port.Transact(projector::kLedOn, nullptr, nullptr));
    EXPECT_TRUE(port.GetLedState(on));
    EXPECT_TRUE(on);
    EXPECT_TRUE(port.Transact(projector::kResetWorkTime, nullptr, nullptr));
    EXPECT_TRUE(port.GetWorkTime(&hours));
    EXPECT_EQ(hours, 0);
}

// ---- a projector that misbehaves ----

TEST_F(SimulatorTest, NoReplyFailsAfterTheWholeWait) {
    // Runs in real time: a first pause of 500 ms and then 100 polls 10 ms apart, so about a second
    // and a half.
    Start({"--no-reply"});
    EXPECT_FALSE(port.Transact(projector::kPowerOn, nullptr, nullptr));
    EXPECT_EQ(out.Take(), "SEND[  3]: 2A-FA-0D\nINFO: retry 100 times, BytesInQue: 0\n");
}

TEST_F(SimulatorTest, ARefusedReplyFailsTheCommand) {
    Start({"--bad-reply"});
    // A failed GetTemperature does not leave the caller's variable alone: the 5 becomes 0.
    // GetVersion likewise replaces the text with a fixed message.
    std::int16_t temperature = 5;
    EXPECT_FALSE(port.Transact(projector::kPowerOn, nullptr, nullptr));
    EXPECT_FALSE(port.GetTemperature(&temperature));
    EXPECT_EQ(temperature, 0);
    char text[256];
    EXPECT_FALSE(port.GetVersion(text));
    EXPECT_STREQ(text, "TIMEOUT!");
}

TEST_F(SimulatorTest, FourStrayBytesBeforeTheReplyAreSkipped) {
    Start({"--stray"});
    bool on = true;
    EXPECT_TRUE(port.GetLedState(on));
    EXPECT_FALSE(on);
    // The trace shows all eight bytes as read, while the state is taken from the reply that starts
    // at the fifth.
    EXPECT_EQ(out.Take(), "SEND[  3]: 2A-53-0D\nRECV[  8]: 00-00-00-00-2A-47-00-0D\n");
}

TEST_F(SimulatorTest, AFloodIsCutAtOneBufferAndDroppedBeforeTheNextFrame) {
    Start({"--flood"});
    EXPECT_FALSE(port.Transact(projector::kPowerOn, nullptr, nullptr));
    const std::string first = out.Take();
    EXPECT_NE(first.find("WARN: BytesInQue out of range: 1024\nRECV[1024]: 2A-FA-00-0D-"),
              std::string::npos)
        << first;

    // The result is left unchecked, as this call is here for what it does before sending. The
    // first wait took 1024 bytes and 976 are still queued; they must be read and dropped first, so
    // their RECV line opens the trace.
    port.Transact(projector::kPowerOn, nullptr, nullptr);
    const std::string second = out.Take();
    EXPECT_EQ(second.rfind("RECV[976]: ", 0), 0u) << second.substr(0, 80);
    EXPECT_NE(second.find("INFO: Drop 976 bytes:\n"), std::string::npos);
}

TEST_F(SimulatorTest, VersionTextWithPercentAndNulPassesUnchanged) {
    Start({"--odd-version"});
    char text[256];
    // Filling with a byte that is neither NUL nor a percent sign makes sure that both, when found
    // below, were written by GetVersion.
    std::memset(text, 0x7E, sizeof text);
    ASSERT_TRUE(port.GetVersion(text));
    // Built with an explicit length, so the search for the percent sign does not stop at the NUL.
    const std::string head(text, 32);
    EXPECT_NE(head.find('%'), std::string::npos);
    EXPECT_LT(std::strlen(text), 18u);  // the NUL is passed on within the text
}

TEST_F(SimulatorTest, ALateReplyIsFoundByTheLaterPolls) {
    // 700 ms is longer than the wait's first pause of 500 ms, so the reply turns up some 20 polls
    // later. The exact count depends on real timing, hence the pattern in place of a fixed number.
    Start({"--delay", "700"});
    EXPECT_TRUE(port.Transact(projector::kPowerOn, nullptr, nullptr));
    const std::string trace = out.Take();
    EXPECT_TRUE(std::regex_match(trace, std::regex("SEND\\[  3\\]: 2A-FA-0D\n"
                                                   "RECV\\[  4\\]: 2A-FA-00-0D\n"
                                                   "INFO: retry [0-9]+ times, BytesInQue: 4\n")))
        << trace;
}

TEST_F(SimulatorTest, TheDeviceGoingAwayDuringTheWaitFailsThisAndEveryLaterCommand) {
    Start({"--vanish"});
    EXPECT_FALSE(port.Transact(projector::kPowerOn, nullptr, nullptr));
    EXPECT_EQ(out.Take(), "SEND[  3]: 2A-FA-0D\nINFO: retry 100 times, BytesInQue: 0\n");
    // The simulator must be gone before the next command; otherwise the write could still reach
    // the device and succeed.
    ASSERT_TRUE(sim().WaitExit().has_value());

    bool on = true;
    EXPECT_FALSE(port.GetLedState(on));  // the write fails: no wait, no trace
    EXPECT_EQ(out.Take(), "");
    EXPECT_FALSE(port.Open(sim().ComNumber()));  // the entry is gone with the device
}

// ---- who holds the port ----

TEST_F(SimulatorTest, AHeldPortCannotBeOpenedASecondTime) {
    Start();
    CUartPort second;
    EXPECT_FALSE(second.Open(sim().ComNumber()));
    port.Close();
    EXPECT_TRUE(second.Open(sim().ComNumber()));
}

TEST_F(SimulatorTest, APortHeldByAnotherProcessCannotBeOpened) {
    Start();
    // Lets go of this process's own hold, so that the refusal below can come only from the child.
    port.Close();
    // The child's port stays open until it ends, without ever being closed.
    test_support::HoldingChild holder([com = sim().ComNumber()] {
        // Static, because a local port would be closed by its destructor as soon as the lambda
        // returned, and the child would then hold nothing.
        static CUartPort held;
        return held.Open(com);
    });
    ASSERT_TRUE(holder.ok());

    EXPECT_FALSE(port.Open(sim().ComNumber()));
    // The holder ends without closing the port, as a crashed program does; the
    // claim it left on the line is the simulator's to clear.
    holder.End();
    // The claim can outlast the process that made it, so opening before this message would race
    // with the simulator's clearing.
    ASSERT_TRUE(sim().WaitForOutput("sim: released the claim")) << sim().Output();
    EXPECT_TRUE(port.Open(sim().ComNumber()));
}

}  // namespace
