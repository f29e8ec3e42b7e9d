// `lumiforge-cli ports` over a fake device tree (built-in names, by-id links
// and sysfs in a temporary folder) with real pseudo-terminals as the devices:
// each state and its reason, the USB details, the first-run notes and --pin.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli/cli.h"
#include "platform/comm.h"
#include "platform/port_names.h"
#include "platform/port_survey.h"
#include "support/child_process.h"
#include "support/pty_pair.h"
#include "support/scoped_config_home.h"
#include "support/scoped_env.h"
#include "support/sim_process.h"
#include "support/stdout_capture.h"

namespace {

namespace fs = std::filesystem;
using platform::PortState;
using test_support::AsUnprivilegedUser;
using test_support::kNogroup;
using test_support::PtyPair;
using test_support::SessionOn;

void WriteFile(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

class PortsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        savedDeviceRoot_ = platform::DeviceFolder();
        fs::create_directories(Dev());
        fs::create_directories(Sys());
        platform::SetDeviceRootForTesting(Dev());
        platform::SetSysfsRootForTesting(Sys());
        platform::SetKernelLogForTesting(home.path() / "no-kernel-log");
        platform::SetBrailleProgramForTesting(home.path() / "no-brltty");
        WriteFile(home.path() / "consoles", "");
        platform::SetConsoleListForTesting(home.path() / "consoles");
    }
    void TearDown() override {
        platform::SetDeviceRootForTesting(savedDeviceRoot_);
        platform::SetSysfsRootForTesting({});
        platform::SetKernelLogForTesting({});
        platform::SetBrailleProgramForTesting({});
        platform::SetConsoleListForTesting({});
        platform::SetTtyDriverTableForTesting({});
    }

    fs::path Dev() const { return home.path() / "dev"; }
    fs::path Sys() const { return home.path() / "sys"; }

    // A built-in name: ttyUSB<k> is COM<33+k>.
    void AddBuiltIn(const std::string& name, const fs::path& device) const {
        fs::create_symlink(device, Dev() / name);
    }

    // What the kernel shows of an FTDI adapter: its by-id link, and sysfs from
    // the device number up to the USB device with its ids.
    void AddUsbAdapter(const PtyPair& pty, const std::string& serial) const {
        const std::string byId = "usb-FTDI_FT232R_USB_UART_" + serial + "-if00-port0";
        fs::create_directories(Dev() / "serial" / "by-id");
        fs::create_symlink(pty.SlavePath(), Dev() / "serial" / "by-id" / byId);
        const fs::path usbDevice = Sys() / "devices" / "usb1" / ("1-" + serial);
        const fs::path port = usbDevice / "1-1:1.0" / "ttyUSB";
        const fs::path node = port / "tty" / "ttyUSB";
        fs::create_directories(node);
        fs::create_directories(Sys() / "bus" / "usb-serial" / "drivers" / "ftdi_sio");
        fs::create_symlink(Sys() / "bus" / "usb-serial" / "drivers" / "ftdi_sio", port / "driver");
        fs::create_symlink(port, node / "device");
        WriteFile(usbDevice / "idVendor", "0403\n");
        WriteFile(usbDevice / "idProduct", "6001\n");
        WriteFile(usbDevice / "manufacturer", "FTDI\n");
        WriteFile(usbDevice / "product", "FT232R USB UART\n");
        WriteFile(usbDevice / "serial", serial + "\n");
        const dev_t number = pty.DeviceNumber();
        fs::create_directories(Sys() / "dev" / "char");
        fs::create_symlink(
            node, Sys() / "dev" / "char" /
                      (std::to_string(major(number)) + ":" + std::to_string(minor(number))));
    }

    struct Ran {
        int status;
        std::string out;
    };
    static Ran RunCli(std::vector<const char*> args) {
        args.insert(args.begin(), "lumiforge-cli");
        test_support::StdoutCapture out;
        const int status = cli::Main(static_cast<int>(args.size()), args.data());
        return {status, out.Take()};
    }

    test_support::ScopedConfigHome home;

  private:
    fs::path savedDeviceRoot_;
};

// A process that holds the terminal open, as ModemManager would while probing;
// named "sleep", or whatever name it gives itself.
class Holder {
  public:
    explicit Holder(const fs::path& terminal, const std::string& name = "sleep") {
        const int fd = ::open(terminal.c_str(), O_RDWR | O_NOCTTY);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fd, STDIN_FILENO);
            if (name != "sleep") {
                // Without the test's own descriptors (a pair's master among them).
                ::close_range(3, ~0U, 0);
                ::prctl(PR_SET_NAME, name.c_str());
                for (;;) {
                    ::pause();
                }
            }
            ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fd);
        // Holding from the fork on; named as asked once it has started.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (Name() != name && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    ~Holder() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    pid_t Pid() const { return pid_; }

  private:
    std::string Name() const {
        std::ifstream comm("/proc/" + std::to_string(pid_) + "/comm");
        std::string name;
        std::getline(comm, name);
        return name;
    }
    pid_t pid_ = -1;
};

TEST_F(PortsTest, AFreeUsbAdapterShowsItsDeviceStableNameAndIds) {
    PtyPair pty;
    AddBuiltIn("ttyUSB0", pty.SlavePath());
    AddUsbAdapter(pty, "A50285BI");

    const auto report = platform::SurveyPort(33);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->state, PortState::kFree);
    EXPECT_EQ(report->device, pty.SlavePath());
    EXPECT_EQ(report->byId.filename(), "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    ASSERT_TRUE(report->usb);
    EXPECT_EQ(report->usb->vendorId, "0403");
    EXPECT_EQ(report->usb->productId, "6001");
    EXPECT_EQ(report->usb->serial, "A50285BI");
    EXPECT_EQ(report->usb->driver, "ftdi_sio");
    EXPECT_EQ(platform::WhyNotOpen(*report), "");

    const auto ran = RunCli({"ports"});
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.out, "COM33   " + pty.SlavePath().string() +
                           "  free\n"
                           "        by-id usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0\n"
                           "        USB 0403:6001 FTDI FT232R USB UART, serial A50285BI, "
                           "driver ftdi_sio\n");
}

TEST_F(PortsTest, EachStateIsShownWithItsReason) {
    PtyPair free;
    PtyPair held;
    PtyPair console;
    PtyPair terminal;
    AddBuiltIn("ttyUSB0", free.SlavePath());
    AddBuiltIn("ttyUSB1", held.SlavePath());
    AddBuiltIn("ttyUSB2", console.SlavePath());
    AddBuiltIn("ttyUSB3", terminal.SlavePath());
    home.LinkPort(5, "/dev/pts/999999");
    WriteFile(home.path() / "plain-file", "not a device\n");
    home.LinkPort(6, home.path() / "plain-file");
    // Character devices, but no terminals: nothing on them is a projector.
    home.LinkPort(7, "/dev/null");
    home.LinkPort(8, "/dev/zero");
    // Links that lead round in a circle: nothing was unplugged.
    home.LinkPort(9, platform::PortsFolder() / "COM10");
    home.LinkPort(10, platform::PortsFolder() / "COM9");
    const dev_t consoleNumber = console.DeviceNumber();
    WriteFile(home.path() / "consoles", "ttyUSB2              -W- (EC p a)  " +
                                            std::to_string(major(consoleNumber)) + ":" +
                                            std::to_string(minor(consoleNumber)) + "\n");
    const Holder holder(held.SlavePath());
    const SessionOn shell(terminal.SlavePath());
    ASSERT_TRUE(shell.ok());

    struct Expected {
        unsigned number;
        PortState state;
        std::string why;  // a part of the reason
    };
    const Expected table[] = {
        {5, PortState::kMissing, "leads to /dev/pts/999999, which is not there"},
        {6, PortState::kNotSerial, "is not a serial device"},
        {7, PortState::kNotSerial, "/dev/null is not a serial device"},
        {8, PortState::kNotSerial, "/dev/zero is not a serial device"},
        {9, PortState::kLoop,
         "COM9 leads to " + (platform::PortsFolder() / "COM10").string() +
             ", and its links lead round in a circle"},
        {10, PortState::kLoop, "lead round in a circle"},
        {33, PortState::kFree, ""},
        {34, PortState::kHeld, "in use by PID " + std::to_string(holder.Pid()) + " (sleep)"},
        {35, PortState::kConsole, "is a system console"},
        {36, PortState::kTerminalInUse, "is a terminal in use"},
    };
    const auto reports = platform::SurveyPorts();
    ASSERT_EQ(reports.size(), std::size(table));
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const auto& expected = table[i];
        EXPECT_EQ(reports[i].number, expected.number);
        EXPECT_EQ(reports[i].state, expected.state) << "COM" << expected.number;
        const std::string why = platform::WhyNotOpen(reports[i]);
        EXPECT_NE(why.find(expected.why), std::string::npos) << "COM" << expected.number << why;
        EXPECT_EQ(why.empty(), expected.why.empty()) << why;
        EXPECT_EQ(why.find("plug the adapter back in"),
                  expected.state == PortState::kMissing ? why.find("plug") : std::string::npos)
            << why;
    }
    const auto ran = RunCli({"ports"});
    for (const char* state : {"  missing\n", "  not a serial device\n", "  free\n", "  held\n",
                              "  console\n", "  terminal in use\n", "  loop\n"}) {
        EXPECT_NE(ran.out.find(state), std::string::npos) << state << ran.out;
    }
}

// `ports` and the open path share one decision of what a serial line is: a
// terminal the kernel's driver table does not call one is no port for either.
TEST_F(PortsTest, WhatIsASerialLineIsTheKernelsDriverTablesWord) {
    PtyPair pty;
    AddBuiltIn("ttyUSB0", pty.SlavePath());
    const fs::path table = home.path() / "drivers";
    WriteFile(table,
              "/dev/tty             /dev/tty        5       0 system:/dev/tty\n"
              "serial               /dev/ttyS       4 64-111 serial\n"
              "pty_slave            /dev/pts      136 0-1048575 pty:slave\n");
    platform::SetTtyDriverTableForTesting(table);
    EXPECT_EQ(platform::SurveyPort(33)->state, PortState::kFree);

    WriteFile(table, "pty_slave            /dev/pts      136 0-1048575 console\n");
    EXPECT_EQ(platform::SurveyPort(33)->state, PortState::kNotSerial);
}

// A UART port with no chip behind it (type 0 in sysfs, as the 8250 driver
// leaves ttyS1 to ttyS31 on most PCs) can only fail to open: it is no port,
// and the open path does not walk /proc for it.
TEST_F(PortsTest, AUartPortWithoutAChipIsNoSerialLine) {
    struct Case {
        const char* type;
        PortState state;
    };
    for (const Case& c : {Case{"0\n", PortState::kNotSerial}, Case{"4\n", PortState::kFree}}) {
        SCOPED_TRACE(c.type);
        PtyPair pty;
        fs::remove(Dev() / "ttyUSB0");
        AddBuiltIn("ttyUSB0", pty.SlavePath());
        const dev_t number = pty.DeviceNumber();
        WriteFile(Sys() / "dev" / "char" /
                      (std::to_string(major(number)) + ":" + std::to_string(minor(number))) /
                      "type",
                  c.type);
        EXPECT_EQ(platform::SurveyPort(33)->state, c.state);
        EXPECT_EQ(platform::IsSerialLine(number), c.state == PortState::kFree);
    }
}

TEST_F(PortsTest, APortTheUserMayNotReadSaysWhichGroupToJoinOrToLogInAgain) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    // Everything on the way is open to the user; only the device's mode decides.
    for (const fs::path& folder : {home.path(), Dev()}) {
        fs::permissions(folder, fs::perms(0755));
    }
    const auto groupId = [](const char* name) {
        const struct group* entry = ::getgrnam(name);
        return entry != nullptr ? entry->gr_gid : kNogroup;
    };
    const gid_t dialout = groupId("dialout");
    const gid_t tty = groupId("tty");
    ASSERT_NE(dialout, kNogroup);
    ASSERT_NE(tty, kNogroup);
    struct Case {
        const char* what;
        gid_t deviceGroup;
        unsigned mode;
        gid_t loginGroup;
        bool listedButNotInLogin;
        std::string said;
    };
    const std::string anotherUser = "belongs to another user (root), and joining its group ";
    const Case cases[] = {
        // Owner and group may use it, as a serial adapter: others may not.
        {"not a member", dialout, 0660, kNogroup, false,
         "belongs to group dialout, which this user is not in: sudo usermod -aG dialout "},
        // nobody's own group, which this login does not carry.
        {"member, not in this login", kNogroup, 0660, kNogroup - 1, true,
         "belongs to group nogroup; you are in that group, but this login started before you "
         "were added: log out and in again"},
        // Another login's terminal: its group may only write to it.
        {"another login's terminal", tty, 0620, kNogroup, false,
         anotherUser + "tty would not let this user open it"},
        {"group tty, read and write", tty, 0660, kNogroup, false, anotherUser + "tty would not"},
        {"group root", 0, 0660, kNogroup, false, anotherUser + "root would not"},
        {"group without read", dialout, 0620, kNogroup, false, anotherUser + "dialout would not"},
    };
    for (const Case& c : cases) {
        PtyPair pty;
        fs::remove(Dev() / "ttyUSB0");
        AddBuiltIn("ttyUSB0", pty.SlavePath());
        ASSERT_EQ(::chown(pty.SlavePath().c_str(), 0, c.deviceGroup), 0);
        fs::permissions(pty.SlavePath(), static_cast<fs::perms>(c.mode));
        struct stat st {};
        ASSERT_EQ(::stat(pty.SlavePath().c_str(), &st), 0);
        const struct group* entry = ::getgrgid(st.st_gid);
        ASSERT_NE(entry, nullptr);
        const std::string group = entry->gr_name;

        const int code = AsUnprivilegedUser(
            [&] {
                const auto report = platform::SurveyPort(33);
                if (!report) {
                    return 1;
                }
                if (report->state != PortState::kPermissionDenied || report->group != group ||
                    report->inGroupButNotThisLogin != c.listedButNotInLogin) {
                    return 2;
                }
                const std::string why = platform::WhyNotOpen(*report);
                if (why.find(c.said) == std::string::npos) {
                    return 3;
                }
                return 0;
            },
            c.loginGroup);
        EXPECT_EQ(code, 0) << c.what;
    }
}

TEST_F(PortsTest, WithoutAnAdapterItSaysWhichUsbSerialDriversAreLoaded) {
    struct Case {
        std::vector<std::string> usbSerialDrivers;
        bool acm;
        std::string said;
    };
    const Case cases[] = {
        {{}, false, "No USB serial driver is loaded"},
        {{"cp210x", "ch341-uart"}, false, "USB serial drivers loaded: ch341-uart, cp210x."},
        {{}, true, "USB serial drivers loaded: cdc_acm."},
    };
    for (const Case& c : cases) {
        fs::remove_all(Sys() / "bus");
        for (const auto& driver : c.usbSerialDrivers) {
            fs::create_directories(Sys() / "bus" / "usb-serial" / "drivers" / driver);
        }
        if (c.acm) {
            fs::create_directories(Sys() / "bus" / "usb" / "drivers" / "cdc_acm");
        }
        const auto ran = RunCli({"ports"});
        EXPECT_EQ(ran.status, 0);
        EXPECT_NE(ran.out.find("No USB serial adapter is present. " + c.said), std::string::npos)
            << ran.out;
    }
}

TEST_F(PortsTest, BrlttyIsNamedWhereTheSystemShowsItsHand) {
    const std::string claim =
        "usb 1-1: usbfs: interface 0 claimed by ch341 while 'brltty' sets config #1";
    struct Case {
        const char* what;
        bool installed;
        std::optional<std::string> kernelLog;  // nothing: not readable
        std::vector<std::string> said;
        std::vector<std::string> notSaid;
    };
    const Case cases[] = {
        {"not installed, no claim",
         false,
         std::string("usb 1-1: new full-speed USB device\n"),
         {},
         {"brltty"}},
        {"installed, claim in the log",
         true,
         "6,1201,5000000,-;" + claim +
             "\n6,1202,5000100,-;ch341-uart ttyUSB0: ch341-uart "
             "converter now disconnected from ttyUSB0\n",
         {"  " + claim + "\n", "Remove brltty (sudo apt-get remove brltty) or mask it"},
         {}},
        {"installed, log unreadable",
         true,
         std::nullopt,
         {"brltty is installed", "sudo dmesg | grep brltty"},
         {"Remove brltty"}},
        {"installed, log without a claim",
         true,
         std::string("usb 1-1: new device\n"),
         {"The kernel log names no such claim."},
         {"Remove brltty"}},
    };
    for (const Case& c : cases) {
        const fs::path program = home.path() / "bin" / "brltty";
        fs::remove(program);
        if (c.installed) {
            WriteFile(program, "");
        }
        platform::SetBrailleProgramForTesting(program);
        const fs::path log = home.path() / "kmsg";
        fs::remove(log);
        if (c.kernelLog) {
            WriteFile(log, *c.kernelLog);
        }
        platform::SetKernelLogForTesting(log);
        const auto ran = RunCli({"ports"});
        for (const auto& text : c.said) {
            EXPECT_NE(ran.out.find(text), std::string::npos) << c.what << "\n" << ran.out;
        }
        for (const auto& text : c.notSaid) {
            EXPECT_EQ(ran.out.find(text), std::string::npos) << c.what << "\n" << ran.out;
        }
    }
}

TEST_F(PortsTest, PinGivesTheAdapterAFixedNumberThroughItsByIdName) {
    PtyPair pty;
    AddBuiltIn("ttyUSB0", pty.SlavePath());
    AddUsbAdapter(pty, "A50285BI");
    const fs::path byId =
        Dev() / "serial" / "by-id" / "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";

    const auto ran = RunCli({"ports", "--pin", "33", "COM5"});
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.out, "COM5 -> " + byId.string() + "\n");
    const fs::path entry = platform::PortsFolder() / "COM5";
    EXPECT_EQ(fs::read_symlink(entry), byId);
    const auto report = platform::SurveyPort(5);
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->inPortsFolder);
    EXPECT_EQ(report->device, pty.SlavePath());
    EXPECT_EQ(report->state, PortState::kFree);
}

// `lumiforge-cli ports | head -1`: a reader gone is a failed write like a full
// disk, said on standard error with status 4, also where SIGPIPE would end
// the program and where it was ignored from the start.
TEST_F(PortsTest, AListingWhoseReaderIsGoneIsAFailedWriteThatSaysSo) {
    home.LinkPort(7, "/dev/null");
    for (const auto pipeSignal : {SIG_DFL, SIG_IGN}) {
        const fs::path errors = home.path() / "errors";
        const int code = test_support::InChild([&] {
            ::signal(SIGPIPE, pipeSignal);
            int ends[2];
            const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (::pipe(ends) != 0 || err < 0) {
                return 1;
            }
            ::close(ends[0]);
            ::dup2(ends[1], STDOUT_FILENO);
            ::dup2(err, STDERR_FILENO);
            const char* argv[] = {"lumiforge-cli", "ports"};
            return cli::Main(2, argv);
        });
        const char* what = pipeSignal == SIG_IGN ? "SIGPIPE ignored" : "SIGPIPE at its default";
        EXPECT_EQ(code, cli::kOutputFailed) << what;
        std::ifstream said(errors);
        const std::string text{std::istreambuf_iterator<char>(said), {}};
        EXPECT_EQ(text, "lumiforge-cli: standard output could not be written: Broken pipe\n")
            << what;
    }
}

TEST_F(PortsTest, PinIsRefusedForAPortWithoutAByIdNameOrANumberTaken) {
    PtyPair plain;
    PtyPair adapter;
    AddBuiltIn("ttyUSB0", plain.SlavePath());
    AddBuiltIn("ttyUSB1", adapter.SlavePath());
    AddUsbAdapter(adapter, "B1");
    home.LinkPort(7, "/dev/pts/999999");

    std::string why;
    EXPECT_FALSE(platform::PinPort(33, 5, why));
    EXPECT_NE(why.find("has no name under /dev/serial/by-id"), std::string::npos) << why;
    EXPECT_FALSE(fs::exists(fs::symlink_status(platform::PortsFolder() / "COM5")));

    EXPECT_FALSE(platform::PinPort(40, 5, why));
    EXPECT_NE(why.find("COM40 stands for no device"), std::string::npos) << why;

    EXPECT_FALSE(platform::PinPort(34, 7, why));
    EXPECT_NE(why.find("already exists (it leads to /dev/pts/999999)"), std::string::npos) << why;
    EXPECT_EQ(fs::read_symlink(platform::PortsFolder() / "COM7"), "/dev/pts/999999");
    EXPECT_EQ(RunCli({"ports", "--pin", "33", "COM5"}).status, 1);
}

// A process name, an adapter's strings and the kernel log are chosen by others;
// none of them may drive the terminal that `ports` prints to.
TEST_F(PortsTest, OutsideTextIsEscapedBeforeItReachesTheTerminal) {
    const std::string hostile = "\x1b[31mX\x1b]0;T\x07";  // recolours, then retitles
    const std::string shown = "\\x1B[31mX\\x1B]0;T\\x07";
    PtyPair held;
    PtyPair adapter;
    AddBuiltIn("ttyUSB0", held.SlavePath());
    AddBuiltIn("ttyUSB1", adapter.SlavePath());
    AddUsbAdapter(adapter, "C3");
    const fs::path usbDevice = Sys() / "devices" / "usb1" / "1-C3";
    for (const char* file : {"manufacturer", "product", "serial"}) {
        WriteFile(usbDevice / file, hostile + "\n");
    }
    WriteFile(home.path() / "kmsg", "6,1201,5000000,-;usb 1-1: 'brltty' " + hostile + "\n");
    platform::SetKernelLogForTesting(home.path() / "kmsg");
    const Holder holder(held.SlavePath(), hostile);

    const auto report = platform::SurveyPort(33);
    ASSERT_TRUE(report);
    ASSERT_EQ(report->holders.size(), 1u);
    EXPECT_EQ(report->holders[0].name, shown);
    const auto usb = platform::SurveyPort(34)->usb;
    ASSERT_TRUE(usb);
    EXPECT_EQ(usb->manufacturer, shown);
    EXPECT_EQ(usb->product, shown);
    EXPECT_EQ(usb->serial, shown);
    const auto claim = platform::LookForBrailleClaim();
    ASSERT_EQ(claim.evidence.size(), 1u);
    EXPECT_EQ(claim.evidence[0], "usb 1-1: 'brltty' " + shown);

    const auto ran = RunCli({"ports"});
    EXPECT_EQ(ran.out.find_first_of("\x1b\x07"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("(" + shown + ")"), std::string::npos) << ran.out;
    EXPECT_NE(platform::OpenFailureLine(*report).find(shown), std::string::npos);
}

// Another program that has the line open would take the projector's replies:
// the runner refuses the port before opening it, with the reason `ports` gives.
TEST_F(PortsTest, TheRunnerRefusesAPortAnotherProcessHasOpenWithTheSameReason) {
    PtyPair pty;
    AddBuiltIn("ttyUSB0", pty.SlavePath());
    const Holder holder(pty.SlavePath());
    const auto report = platform::SurveyPort(33);
    ASSERT_TRUE(report);
    ASSERT_EQ(report->state, PortState::kHeld);
    const std::string reason = platform::WhyNotOpen(*report);

    test_support::StdoutCapture err(2);
    const auto ran = RunCli({"--com", "33", "temperature"});
    const std::string errors = err.Take();
    EXPECT_EQ(ran.status, cli::kNoPort) << errors;
    EXPECT_NE(
        errors.find("lumiforge-cli: COM33 (" + pty.SlavePath().string() + "): " + reason + "\n"),
        std::string::npos)
        << errors;
    EXPECT_NE(reason.find("in use by PID " + std::to_string(holder.Pid()) + " (sleep)"),
              std::string::npos);
}

// An entry that outlived its terminal (a simulator killed outright) leads to
// whatever terminal got the number next: `ports` says so, and the runner
// refuses it with the same reason before anything reaches that terminal.
TEST_F(PortsTest, AnEntryMadeBeforeItsTerminalIsStaleForPortsAndTheRunner) {
    auto simulator = std::make_unique<PtyPair>();
    const fs::path slave = simulator->SlavePath();
    home.LinkPort(5, slave);
    simulator.reset();
    std::vector<std::unique_ptr<PtyPair>> bystanders;
    const auto other = test_support::PairNumbered(slave, bystanders);
    ASSERT_NE(other, nullptr) << "another process kept " << slave;

    const auto report = platform::SurveyPort(5);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->state, PortState::kStale);
    const std::string reason = platform::WhyNotOpen(*report);
    EXPECT_EQ(reason.rfind("stale: the entry was made before " + slave.string() + " existed", 0),
              0u)
        << reason;
    const auto listed = RunCli({"ports"});
    EXPECT_NE(listed.out.find("COM5    " + slave.string() + " (ports folder)  stale\n        " +
                              reason + "\n"),
              std::string::npos)
        << listed.out;

    test_support::StdoutCapture err(2);
    const auto ran = RunCli({"--com", "5", "temperature"});
    const std::string errors = err.Take();
    EXPECT_EQ(ran.status, cli::kNoPort) << errors;
    EXPECT_NE(errors.find("lumiforge-cli: COM5 (" + slave.string() + "): " + reason + "\n"),
              std::string::npos)
        << errors;

    home.LinkPort(5, slave);
    EXPECT_EQ(platform::SurveyPort(5)->state, PortState::kFree) << "an entry made for it";
}

// Whoever makes an entry names it and what it leads to; the names reach the
// listing, the runner's reasons and the window's refusal lines. None may drive
// the terminal, and none may forge a line of the listing.
TEST_F(PortsTest, PathsFromTheFileSystemAreEscapedAndStayOnTheirLine) {
    // Retitles, clears the screen, opens a C1 sequence, then forges a port.
    const std::string hostile =
        "\x1b]2;T\x07\x1b[2J\x9b"
        "1m\nCOM99   /dev/ttyUSB9  free";
    const std::string shown = "\\x1B]2;T\\x07\\x1B[2J\\x9B1m\\x0ACOM99   /dev/ttyUSB9  free";
    const fs::path gone = home.path() / ("gone" + hostile);
    const fs::path file = home.path() / ("file" + hostile);
    WriteFile(file, "not a device\n");
    home.LinkPort(5, gone);
    home.LinkPort(6, file);
    const auto clean = [](const std::string& text) {
        return text.find_first_of("\x1b\x07\x9b") == std::string::npos;
    };

    for (const unsigned number : {5u, 6u}) {
        SCOPED_TRACE(number);
        const auto report = platform::SurveyPort(number);
        ASSERT_TRUE(report);
        const std::string line = platform::OpenFailureLine(*report);
        EXPECT_TRUE(clean(line)) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        EXPECT_NE(line.find(shown), std::string::npos) << line;
    }

    const auto ran = RunCli({"ports"});
    EXPECT_TRUE(clean(ran.out)) << ran.out;
    std::size_t portLines = 0;
    for (std::size_t at = 0; at != std::string::npos && at < ran.out.size();) {
        portLines += ran.out.compare(at, 3, "COM") == 0;
        at = ran.out.find('\n', at);
        at = at == std::string::npos ? at : at + 1;
    }
    EXPECT_EQ(portLines, 2u) << ran.out;

    test_support::StdoutCapture err(2);
    const auto refused = RunCli({"--com", "5", "temperature"});
    const std::string errors = err.Take();
    EXPECT_EQ(refused.status, cli::kNoPort);
    EXPECT_TRUE(clean(errors)) << errors;
    EXPECT_EQ(errors.find("\nCOM99"), std::string::npos) << errors;
}

// The ports folder's own path comes from the environment.
TEST_F(PortsTest, AnUnreadablePortsFolderIsNamedEscaped) {
    const fs::path config = home.path() / "cfg\x1b[2J\nCOM1    /dev/ttyS0  free";
    const fs::path folder = config / "Tarvesk Projector" / "ports";
    fs::create_directories(folder.parent_path());
    fs::create_directory_symlink(folder, folder);  // no entry in it can be looked up
    const test_support::ScopedEnv env("XDG_CONFIG_HOME", config.c_str());

    const std::string problem = platform::PortsFolderProblem();
    EXPECT_NE(problem.find("cannot read the ports folder " + home.path().string() +
                           "/cfg\\x1B[2J\\x0ACOM1    /dev/ttyS0  free/Tarvesk Projector/ports: "),
              std::string::npos)
        << problem;
    const auto ran = RunCli({"ports"});
    EXPECT_EQ(ran.out.find_first_of("\x1b"), std::string::npos) << ran.out;
    EXPECT_EQ(ran.out.find("\nCOM1"), std::string::npos) << ran.out;
}

// A port that is the program's own standard stream is no port for it: its
// own text would go down the line.
TEST_F(PortsTest, APortThatIsThisProgramsOwnStandardStreamIsSaidSo) {
    PtyPair pty;
    AddBuiltIn("ttyUSB0", pty.SlavePath());
    const test_support::StreamOn input(STDIN_FILENO, pty.SlavePath());
    const auto report = platform::SurveyPort(33);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->state, PortState::kStandardStream);
    EXPECT_EQ(platform::WhyNotOpen(*report),
              "refused: " + pty.SlavePath().string() +
                  " is this program's standard input, which must not share the projector line");
    const auto ran = RunCli({"ports"});
    EXPECT_NE(ran.out.find("  standard stream\n"), std::string::npos) << ran.out;
}

// `lumiforge-cli --com 9 power-on > /dev/pts/N`, N the port's own terminal:
// refused before it is opened, and not a byte reaches the line, not even the
// reason when standard error is the line.
TEST_F(PortsTest, TheRunnerRefusesAPortThatIsItsOwnOutputAndSendsItNothing) {
    test_support::SimProcess sim({"--com", "9"});
    for (const int stream : {STDOUT_FILENO, STDERR_FILENO}) {
        SCOPED_TRACE(stream);
        const int status = test_support::InChild([&] {
            const int line = ::open(sim.DevicePath().c_str(), O_WRONLY | O_NOCTTY);
            if (line < 0 || ::dup2(line, stream) < 0) {
                return 100;
            }
            const char* args[] = {"lumiforge-cli", "--com",    "9",
                                  "--trace",       "power-on", "led-status"};
            return cli::Main(static_cast<int>(std::size(args)), args);
        });
        EXPECT_EQ(status, cli::kNoPort);
    }
    // Anything the refused runs wrote would reach the simulator before this
    // run's frame, and be skipped as no frame.
    const auto ran = RunCli({"--com", "9", "led-status"});
    EXPECT_EQ(ran.status, 0);
    ASSERT_TRUE(sim.WaitForOutput("sim: sent")) << sim.Output();
    const std::string heard = sim.Output();
    EXPECT_EQ(heard.find("skipped"), std::string::npos) << heard;
    EXPECT_EQ(heard.find("sim: got"), heard.rfind("sim: got")) << heard;
}

// A previous user stopped the line's output (tcflow TCOOFF) and went: each
// command's write found it stopped, waited out its time and failed.
TEST_F(PortsTest, TheRunnerGetsItsReplyOnALineAPreviousUserStopped) {
    test_support::SimProcess sim({"--com", "9"});
    const int previous = ::open(sim.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(previous, 0);
    ASSERT_EQ(::tcflow(previous, TCOOFF), 0);
    ::close(previous);
    const auto ran = RunCli({"--com", "9", "led-status"});
    EXPECT_EQ(ran.status, 0) << ran.out;
    EXPECT_TRUE(sim.WaitForOutput("sim: sent")) << sim.Output();
}

// A program killed outright leaves its exclusive mark on a pseudo-terminal
// whose far end stays open. Nothing holds the line, so it is no "held" port,
// but neither plainly free: the open clears the mark, and only root's can.
TEST_F(PortsTest, AMarkLeftByAKilledHolderIsSaidToBeClearedAtOpen) {
    PtyPair pty;
    AddBuiltIn("ttyUSB0", pty.SlavePath());
    test_support::HoldingChild killed([] {
        return CreateFileA("COM33", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr) != INVALID_HANDLE_VALUE;
    });
    ASSERT_TRUE(killed.ok());
    killed.Kill();

    auto report = platform::SurveyPort(33);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->state, PortState::kStaleMark);
    EXPECT_TRUE(report->markClearable);
    EXPECT_NE(platform::WhyNotOpen(*report).find("the mark is cleared when the port is opened"),
              std::string::npos);
    const auto ran = RunCli({"ports"});
    EXPECT_NE(ran.out.find("  stale exclusive mark\n"), std::string::npos) << ran.out;

    if (::getuid() == 0) {
        for (const fs::path& folder : {home.path(), Dev()}) {
            fs::permissions(folder, fs::perms(0755));
        }
        fs::permissions(pty.SlavePath(), fs::perms(0666));
        const int code = AsUnprivilegedUser([] {
            const auto seen = platform::SurveyPort(33);
            return seen && seen->state == PortState::kStaleMark && !seen->markClearable &&
                           platform::WhyNotOpen(*seen).find("only root") != std::string::npos
                       ? 0
                       : 1;
        });
        EXPECT_EQ(code, 0) << "another user cannot clear the mark, and must be told";
    }

    HANDLE port =
        CreateFileA("COM33", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    CloseHandle(port);
    report = platform::SurveyPort(33);
    EXPECT_EQ(report->state, PortState::kFree) << platform::WhyNotOpen(*report);
}

// The tables under /proc decide what a device is; without them nothing can be
// told, and saying "not a serial device" or "console" would send the user
// looking at the device.
TEST_F(PortsTest, AnUnreadableProcTableIsNamedRatherThanTheDevice) {
    PtyPair pty;
    AddBuiltIn("ttyUSB0", pty.SlavePath());
    WriteFile(home.path() / "plain-file", "not a device\n");
    home.LinkPort(6, home.path() / "plain-file");
    const fs::path missing = home.path() / "no-such-table";
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> seam;
    };
    const Case cases[] = {
        {"the terminal-driver table", platform::SetTtyDriverTableForTesting},
        {"the console list", platform::SetConsoleListForTesting},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.seam(missing);
        const auto report = platform::SurveyPort(33);
        ASSERT_TRUE(report);
        EXPECT_EQ(report->state, PortState::kProcUnreadable);
        EXPECT_EQ(platform::WhyNotOpen(*report),
                  "refused: " + missing.string() +
                      " could not be read (No such file or directory), so whether " +
                      pty.SlavePath().string() + " is a free serial line cannot be told");
        // A regular file is no serial device whatever /proc says.
        EXPECT_EQ(platform::SurveyPort(6)->state, PortState::kNotSerial);
        EXPECT_NE(RunCli({"ports"}).out.find("  /proc unreadable\n"), std::string::npos);
        c.seam(home.path() / "consoles");
        platform::SetTtyDriverTableForTesting({});
    }
}

// /dev/console, /dev/tty and the virtual terminals reach a console, though the
// driver table calls them no serial line: what stops them is that they are
// consoles, and the reason must say so.
TEST_F(PortsTest, TheConsoleAliasesAreCalledConsoles) {
    const std::pair<unsigned, const char*> aliases[] = {
        {5, "/dev/console"}, {6, "/dev/tty"}, {7, "/dev/tty0"}};
    for (const auto& [number, device] : aliases) {
        SCOPED_TRACE(device);
        if (!fs::exists(device)) {
            continue;
        }
        home.LinkPort(number, device);
        const auto report = platform::SurveyPort(number);
        ASSERT_TRUE(report);
        EXPECT_EQ(report->state, PortState::kConsole) << platform::WhyNotOpen(*report);
    }
}

// Among programs started at once for one line, those that lost it hold it
// for a moment (resolved with O_PATH, or open until the lock refuses them):
// only the one holding the lock is its user, and only it is named.
TEST_F(PortsTest, OnlyTheHolderOfTheLockIsNamedAmongThoseFindingOut) {
    PtyPair pty;
    AddBuiltIn("ttyUSB0", pty.SlavePath());
    // The far end in a process of its own, so that the children below hold
    // only what they open.
    test_support::HoldingChild bridge([] { return true; });
    pty.CloseMaster();
    const fs::path line = pty.SlavePath();
    test_support::HoldingChild owner([] {
        return CreateFileA("COM33", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr) != INVALID_HANDLE_VALUE;
    });
    ASSERT_TRUE(owner.ok());
    test_support::HoldingChild resolving([&line] { return ::open(line.c_str(), O_PATH) >= 0; });
    ASSERT_TRUE(resolving.ok());
    auto report = platform::SurveyPort(33);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->state, PortState::kHeld);
    ASSERT_EQ(report->holders.size(), 1u) << platform::WhyNotOpen(*report);
    EXPECT_EQ(report->holders[0].pid, owner.Pid());

    const test_support::SleepHolding loser(line);
    report = platform::SurveyPort(33);
    ASSERT_EQ(report->holders.size(), 1u) << platform::WhyNotOpen(*report);
    EXPECT_EQ(report->holders[0].pid, owner.Pid());

    // Without a lock anywhere every holder is named.
    owner.Kill();
    report = platform::SurveyPort(33);
    ASSERT_EQ(report->holders.size(), 1u) << platform::WhyNotOpen(*report);
    EXPECT_EQ(report->holders[0].pid, loser.Pid());
}

// An entry that changes while the port is looked at: the reason names the
// device that was judged, never one the entry led to a moment later.
TEST_F(PortsTest, AReasonNamesTheDeviceJudgedWhileTheEntryFlips) {
    const fs::path gone = home.path() / "unplugged";
    home.LinkPort(5, "/dev/null");
    const fs::path entry = platform::PortsFolder() / "COM5";
    std::atomic<bool> stop{false};
    std::thread flipper([&] {
        for (bool toNull = false; !stop; toNull = !toNull) {
            const fs::path made = entry.parent_path() / (toNull ? ".null" : ".gone");
            std::error_code error;
            fs::create_symlink(toNull ? fs::path("/dev/null") : gone, made, error);
            fs::rename(made, entry, error);
        }
    });
    std::string mismatch;
    for (int look = 0; look < 4000 && mismatch.empty(); ++look) {
        const auto report = platform::SurveyPort(5);
        if (!report) {
            continue;
        }
        const bool consistent =
            (report->state == PortState::kNotSerial && report->device == "/dev/null") ||
            (report->state == PortState::kMissing && report->device == gone);
        if (!consistent) {
            mismatch = platform::OpenFailureLine(*report);
        }
    }
    stop = true;
    flipper.join();
    EXPECT_EQ(mismatch, "");
}

// The simulator keeps its slave open on purpose and holds the master of the same
// pseudo-terminal: it is the far end of the line, not a user of the port.
TEST_F(PortsTest, TheFarEndOfAPseudoTerminalDoesNotHoldIt) {
    test_support::SimProcess sim({"--com", "9"});
    auto report = platform::SurveyPort(9);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->device, sim.DevicePath());
    EXPECT_EQ(report->state, PortState::kFree) << platform::WhyNotOpen(*report);

    // Someone else opening it still counts, and only that one is named.
    const Holder holder(sim.DevicePath());
    report = platform::SurveyPort(9);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->state, PortState::kHeld);
    ASSERT_EQ(report->holders.size(), 1u);
    EXPECT_EQ(report->holders[0].pid, holder.Pid());
}

// A ports folder that cannot be read may hold an entry for any number, so no
// number opens; what is said must name the folder and the error, not claim
// that no number stands for a device.
TEST_F(PortsTest, AnUnreadablePortsFolderIsNamedWithItsError) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    PtyPair pty;
    AddBuiltIn("ttyS0", pty.SlavePath());
    home.LinkPort(9, pty.SlavePath());
    for (const fs::path& folder : {home.path(), Dev(), home.path() / "Tarvesk Projector"}) {
        fs::permissions(folder, fs::perms(0755));
    }
    fs::permissions(platform::PortsFolder(), fs::perms::none);
    const std::string said =
        "cannot read the ports folder " + platform::PortsFolder().string() + ": Permission denied";

    const int code = AsUnprivilegedUser([&] {
        if (platform::SurveyPort(1) || platform::SurveyPort(9)) {
            return 1;  // a built-in name stood in for a number the folder may hold
        }
        if (platform::PortsFolderProblem().find(said) != 0) {
            return 2;
        }
        const auto ports = RunCli({"ports"});
        if (ports.out.find(said) == std::string::npos ||
            ports.out.find("No COM number stands for a device") != std::string::npos) {
            std::fprintf(stderr, "%s", ports.out.c_str());
            return 3;
        }
        struct Run {
            std::vector<const char*> args;
            std::string said;
        };
        const Run runs[] = {
            {{"--com", "9", "temperature"}, "lumiforge-cli: COM9: " + said},
            {{"temperature"}, "lumiforge-cli: " + said},
        };
        for (const Run& run : runs) {
            test_support::StdoutCapture err(2);
            const auto ran = RunCli(run.args);
            const std::string errors = err.Take();
            if (ran.status != cli::kNoPort || errors.find(run.said) == std::string::npos) {
                std::fprintf(stderr, "%s", errors.c_str());
                return 4;
            }
        }
        return 0;
    });
    fs::permissions(platform::PortsFolder(), fs::perms(0755));
    EXPECT_EQ(code, 0);
}

// The station's record names the adapter as `ports` does: its by-id name and
// its USB ids and serial number. The station runs on a thread of its own here,
// so that only that thread holds the stop signals back.
TEST_F(PortsTest, TheStationsRecordNamesTheAdapterAsPortsDoes) {
    PtyPair pty;
    AddBuiltIn("ttyUSB0", pty.SlavePath());
    AddUsbAdapter(pty, "A50285BI");
    // Kept open so that the far end waits for the request instead of seeing
    // a hang-up before the station opens the line; the far end's own process
    // holding it is no other program's hold.
    const int slave = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    std::thread projector([&pty] {
        if (pty.Receive(3, std::chrono::seconds(60)) == "\x2A\xFA\x0D") {
            pty.Send(std::string("\x2A\xFA\x00\x0D", 4));
        }
    });
    Ran ran{};
    std::thread([&ran] {
        ran = RunCli({"station", "--now", "--count", "1", "--json", "power-on"});
    }).join();
    projector.join();
    ::close(slave);
    EXPECT_EQ(ran.status, 0);
    EXPECT_TRUE(ran.out.starts_with(
        "{\"port\":\"COM33\",\"by_id\":\"usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0\","
        "\"usb\":{\"vendor\":\"0403\",\"product\":\"6001\",\"serial\":\"A50285BI\"},"
        "\"started\":\""))
        << ran.out;
    EXPECT_TRUE(ran.out.ends_with("\"result\":\"PASS\",\"reason\":null}\n")) << ran.out;
}

}  // namespace
