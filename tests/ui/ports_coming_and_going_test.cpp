// The program's main dialog on the offscreen platform while the simulator comes
// and goes, with nothing faked between them: the simulator's port arrives, is
// opened and used, ends in the middle of an exchange (which finishes first),
// and a new simulator arrives again.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QTest>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "main_dialog_fixture.h"
#include "platform/app.h"
#include "platform/commctrl.h"
#include "res/resource.h"
#include "support/dialog_driver.h"
#include "support/pty_pair.h"
#include "support/scoped_config_home.h"
#include "support/sim_process.h"
#include "support/stdout_capture.h"
#include "ui/lumiforge_dlg.h"

namespace {

using test_support::ControlOf;
using test_support::RunModal;
using test_support::SimProcess;
using test_support::TextOf;

constexpr char kDetected[] = "INFO: [COM 7] Detected!\r\n";
constexpr char kDetectedOut[] = "INFO: [COM 7] Detected!\n";
constexpr char kClosed[] = "[COM 7] Close:\t\t[DONE]\r\n";
constexpr char kWarn[] = "WARN: NO Serial Port OPENED!\r\n";
// Long enough that the simulator can be ended between a frame and its reply,
// short enough for the reply to come within the program's wait.
constexpr char kReplyDelayMs[] = "800";

class PortsComingAndGoingTest : public ::testing::Test, protected ui_test::MainDialogFixture {
  protected:
    // What the event loop appends up to and including line. A pseudo-terminal
    // made elsewhere meanwhile may take a freed number, and its own notice may
    // follow; it is not this test's business.
    std::string AwaitLine(const std::string& line) {
        const size_t before = Log().size();
        test_support::WaitFor([&] { return Log().find(line, before) != std::string::npos; });
        const std::string log = Log();
        const size_t at = log.find(line, before);
        return at == std::string::npos ? log.substr(before)
                                       : log.substr(before, at + line.size() - before);
    }
};

TEST_F(PortsComingAndGoingTest, SimulatorArrivesIsUsedEndsDuringAnExchangeAndArrivesAgain) {
    std::unique_ptr<SimProcess> sim;
    std::string arrived, opened, used, during, afterwards, caption, next, again, reopened;
    bool leftDuringExchange = false;
    RunModal(dlg, [&] {
        sim = std::make_unique<SimProcess>(std::vector<std::string>{"--delay", kReplyDelayMs});
        arrived = AwaitLine(kDetected);
        opened = Click(IDC_OPEN_COM);
        used = Click(IDC_POWER_ON);

        // The simulator ends once it has the Get Status frame, before replying.
        std::thread ender([&] {
            if (sim->WaitForOutput("sim: got 2A-53-0D")) {
                ::kill(sim->Pid(), SIGTERM);
            }
        });
        during = Click(IDC_GET_STATUS);
        ender.join();
        leftDuringExchange = !std::filesystem::exists(
            std::filesystem::symlink_status(std::filesystem::path(sim->EntryPath())));
        afterwards = AwaitLine(kClosed);
        caption = Caption();
        next = Click(IDC_POWER_ON);

        sim = std::make_unique<SimProcess>();
        again = AwaitLine(kDetected);
        reopened = Click(IDC_OPEN_COM);
        reopened += Click(IDC_POWER_ON);
    });
    EXPECT_EQ(arrived, kDetected);
    EXPECT_EQ(opened, "[COM 7] Open:\t\t[DONE]\r\n");
    EXPECT_EQ(used, "Power On:\t\t[DONE]\r\n");
    EXPECT_TRUE(leftDuringExchange) << "the port went while Get Status ran";
    EXPECT_EQ(during, "LED Status:\t\t[FAIL]\r\n") << "the exchange ends first, unwarned";
    EXPECT_EQ(afterwards, kClosed);
    EXPECT_EQ(caption, "Open COM");
    EXPECT_EQ(next, std::string("Power On:\t\t[FAIL]\r\n") + kWarn);
    EXPECT_EQ(again, kDetected);
    EXPECT_EQ(reopened, "[COM 7] Open:\t\t[DONE]\r\nPower On:\t\t[DONE]\r\n");

    const std::string trace = out.Take();
    EXPECT_EQ(trace.rfind(kDetectedOut, 0), 0u) << trace;
    EXPECT_NE(trace.find(kDetectedOut, 1), std::string::npos) << "the second arrival: " << trace;
    EXPECT_EQ(trace.find("Close"), std::string::npos) << "a removal prints nothing";
}

// An adapter pulled out while its port is open: the entry stays, its device goes.
TEST_F(PortsComingAndGoingTest, OpenPortWhoseDeviceVanishesIsClosed) {
    test_support::PtyPair device;
    home.LinkPort(5, device.SlavePath());
    std::string opened, closed, caption;
    RunModal(dlg, [&] {
        opened = Click(IDC_OPEN_COM);
        device.CloseMaster();
        closed = AwaitLine("[COM 5] Close:\t\t[DONE]\r\n");
        caption = Caption();
    });
    EXPECT_EQ(opened, "[COM 5] Open:\t\t[DONE]\r\n");
    EXPECT_EQ(closed, "[COM 5] Close:\t\t[DONE]\r\n");
    EXPECT_EQ(caption, "Open COM");
}

// The open port's line hangs up while every name stays as it was: its far end
// closed, or the line was hung up as a lost carrier or an ended session hangs
// up a terminal (the node stays). Either way the port is gone for the window.
TEST_F(PortsComingAndGoingTest, OpenPortWhoseLineHangsUpIsClosed) {
    struct Case {
        const char* how;
        void (*hangUp)(test_support::PtyPair& device);
    };
    const Case cases[] = {
        {"the far end closes", [](test_support::PtyPair& device) { device.CloseMaster(); }},
        {"the line is hung up, its node stays",
         [](test_support::PtyPair& device) {
             const int fd = ::open(device.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
             ASSERT_GE(fd, 0) << "the line can be reached a second time only by root";
             EXPECT_EQ(::ioctl(fd, TIOCVHANGUP), 0) << std::strerror(errno);
             ::close(fd);
         }},
    };
    for (const auto& [how, hangUp] : cases) {
        SCOPED_TRACE(how);
        test_support::PtyPair device;
        home.LinkPort(5, device.SlavePath());
        std::string opened, closed, caption, next;
        RunModal(dlg, [&] {
            opened = Click(IDC_OPEN_COM);
            hangUp(device);
            closed = AwaitLine("[COM 5] Close:\t\t[DONE]\r\n");
            caption = Caption();
            next = Click(IDC_POWER_ON);
        });
        std::filesystem::remove(home.path() / "Tarvesk Projector" / "ports" / "COM5");
        EXPECT_EQ(opened, "[COM 5] Open:\t\t[DONE]\r\n");
        EXPECT_EQ(closed, "[COM 5] Close:\t\t[DONE]\r\n");
        EXPECT_EQ(caption, "Open COM");
        EXPECT_EQ(next, std::string("Power On:\t\t[FAIL]\r\n") + kWarn);
        EXPECT_EQ(out.Take().find("Close"), std::string::npos) << "a removal prints nothing";
    }
}

// A second name for the device of the open port is no second port: it could
// not be opened. Another device's name still arrives.
TEST_F(PortsComingAndGoingTest, ANameForTheOpenPortsDeviceIsNoSecondPort) {
    test_support::PtyPair device;
    test_support::PtyPair other;
    home.LinkPort(5, device.SlavePath());
    std::string opened, log, caption;
    RunModal(dlg, [&] {
        opened = Click(IDC_OPEN_COM);
        home.LinkPort(9, device.SlavePath());
        home.LinkPort(11, other.SlavePath());
        AwaitLine("INFO: [COM11] Detected!\r\n");
        std::filesystem::remove(home.path() / "Tarvesk Projector" / "ports" / "COM9");
        home.LinkPort(12, other.SlavePath());
        AwaitLine("INFO: [COM12] Detected!\r\n");
        log = Log();
        caption = Caption();
    });
    EXPECT_EQ(opened, "[COM 5] Open:\t\t[DONE]\r\n");
    EXPECT_EQ(log.find("[COM 9]"), std::string::npos) << log;
    EXPECT_NE(log.find("INFO: [COM11] Detected!\r\n"), std::string::npos) << log;
    EXPECT_EQ(caption, "Close COM") << "the unannounced name's leaving closes nothing";
}

// Once the port is closed, the second name for its device is a port Open COM
// can open like any other, and arrives then, once.
TEST_F(PortsComingAndGoingTest, ANameKeptQuietWhileItsDeviceWasOpenArrivesOnceItIsClosed) {
    test_support::PtyPair device;
    test_support::PtyPair other;
    home.LinkPort(5, device.SlavePath());
    std::string opened, closed, log, caption;
    bool arrived = false;
    RunModal(dlg, [&] {
        opened = Click(IDC_OPEN_COM);
        home.LinkPort(9, device.SlavePath());
        home.LinkPort(11, other.SlavePath());
        AwaitLine("INFO: [COM11] Detected!\r\n");
        closed = Click(IDC_OPEN_COM);
        arrived = test_support::WaitFor(
            [&] { return Log().find("INFO: [COM 9] Detected!\r\n") != std::string::npos; });
        home.LinkPort(12, other.SlavePath());
        AwaitLine("INFO: [COM12] Detected!\r\n");
        log = Log();
    });
    EXPECT_EQ(opened, "[COM 5] Open:\t\t[DONE]\r\n");
    EXPECT_NE(closed.find("Close:\t\t[DONE]\r\n"), std::string::npos) << closed;
    EXPECT_TRUE(arrived) << log;
    EXPECT_EQ(log.find("INFO: [COM 9] Detected!"), log.rfind("INFO: [COM 9] Detected!")) << log;
}

TEST_F(PortsComingAndGoingTest, PortsPresentWhenTheWindowOpensAreNotAnnounced) {
    SimProcess sim;
    std::string log;
    RunModal(dlg, [&] {
        // A second simulator is the sign that notices flow; the first gave none.
        SimProcess second({"--com", "12"});
        test_support::WaitFor([&] { return Log().ends_with("INFO: [COM12] Detected!\r\n"); });
        log = Log();
    });
    EXPECT_EQ(log.find("[COM 7]"), std::string::npos) << log;
    EXPECT_NE(log.find("INFO: [COM12] Detected!\r\n"), std::string::npos) << log;
}

}  // namespace
