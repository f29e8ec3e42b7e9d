// Opening a COM port: which device a name reaches, what is refused, and that a
// held port cannot be opened again, here or in another process.
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/port_names.h"
#include "pty_port.h"
#include "support/child_process.h"
#include "support/sim_process.h"

namespace platform_test {
namespace {

using test_support::AsUnprivilegedUser;
using test_support::SessionOn;

using TtyOpenTest = PortTest;

// Writes through the port and checks that the far end of pty got it.
void ExpectConnected(HANDLE port, const PtyPair& pty, std::string_view marker) {
    DWORD written = 0;
    EXPECT_TRUE(WritePort(port, marker, &written));
    EXPECT_EQ(written, marker.size());
    EXPECT_EQ(pty.Receive(marker.size()), marker);
}

TEST_F(TtyOpenTest, AnEntryOpensItsDeviceUnderEveryNameForm) {
    PtyPair pty;
    Home().LinkPort(7, pty.SlavePath());
    for (const std::string name : {"COM7", "com7", "\\\\.\\COM7"}) {
        SCOPED_TRACE(name);
        HANDLE port = Open(name);
        ASSERT_NE(port, INVALID_HANDLE_VALUE);
        ExpectConnected(port, pty, name);
        EXPECT_TRUE(CloseHandle(port));
    }
}

TEST_F(TtyOpenTest, BuiltInNamesReachTheDeviceRootWithinTheirRanges) {
    struct Case {
        const char* device;
        unsigned number;
        bool opens;
    };
    const Case cases[] = {
        {"ttyS0", 1, true},      {"ttyS31", 32, true},  {"ttyUSB0", 33, true},
        {"ttyUSB31", 64, true},  {"ttyACM0", 65, true}, {"ttyACM31", 96, true},
        {"ttyS0", 0, false},     {"ttyS32", 33, false}, {"ttyUSB32", 65, false},
        {"ttyACM32", 97, false},
    };
    for (const auto& [device, number, opens] : cases) {
        SCOPED_TRACE(std::string(device) + " as COM" + std::to_string(number));
        PtyPair pty;
        const auto link = DeviceRoot() / device;
        std::filesystem::create_symlink(pty.SlavePath(), link);
        HANDLE port = Open(platform::ComEntryName(number));
        EXPECT_EQ(port != INVALID_HANDLE_VALUE, opens);
        if (port != INVALID_HANDLE_VALUE) {
            ExpectConnected(port, pty, device);
            CloseHandle(port);
        }
        std::filesystem::remove(link);
    }
}

TEST_F(TtyOpenTest, AnEntryBeatsAnExistingBuiltInDevice) {
    PtyPair builtIn;
    PtyPair entered;
    std::filesystem::create_symlink(builtIn.SlavePath(), DeviceRoot() / "ttyS0");
    HANDLE port = OpenPty(1, entered);
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    ExpectConnected(port, entered, "entry");
}

TEST_F(TtyOpenTest, RefusesAnythingButATerminal) {
    const auto entry = platform::PortsFolder() / "COM5";
    const auto linkTo = [&](const std::filesystem::path& target) { Home().LinkPort(5, target); };
    // Were the entry ignored, COM5 would reach this working built-in device.
    PtyPair builtIn;
    std::filesystem::create_symlink(builtIn.SlavePath(), DeviceRoot() / "ttyS4");

    struct Case {
        const char* what;
        std::function<void()> makeEntry;
    };
    const Case cases[] = {
        {"a link to a regular file",
         [&] {
             std::ofstream(Scratch() / "file") << "not a device";
             linkTo(Scratch() / "file");
         }},
        {"a regular file as the entry itself",
         [&] {
             std::filesystem::remove(entry);
             std::ofstream(entry) << "not a device";
         }},
        {"a link to a folder", [&] { linkTo(Scratch()); }},
        {"a link to a fifo",
         [&] {
             ASSERT_EQ(::mkfifo((Scratch() / "fifo").c_str(), 0600), 0);
             linkTo(Scratch() / "fifo");
         }},
        {"a character device that is no terminal", [&] { linkTo("/dev/null"); }},
        {"a dangling link", [&] { linkTo(Scratch() / "unplugged"); }},
        {"a pseudo-terminal whose master has gone",
         [&] {
             PtyPair gone;
             linkTo(gone.SlavePath());
         }},
        // Opening the multiplexor makes a new master: a terminal, but no line.
        {"the pseudo-terminal multiplexor", [&] { linkTo("/dev/ptmx"); }},
        {"the multiplexor of the pts file system", [&] { linkTo("/dev/pts/ptmx"); }},
    };
    for (const auto& [what, makeEntry] : cases) {
        SCOPED_TRACE(what);
        makeEntry();
        EXPECT_EQ(Open("COM5"), INVALID_HANDLE_VALUE);
    }
}

// Reports whether anything opened the watched file since the last call.
class OpenWatch {
  public:
    explicit OpenWatch(const std::filesystem::path& file)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(::inotify_add_watch(fd_, file.c_str(), IN_OPEN), 0);
    }
    ~OpenWatch() { ::close(fd_); }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    bool Opened() const {
        alignas(inotify_event) char events[4096];
        bool any = false;
        while (::read(fd_, events, sizeof events) > 0) {
            any = true;
        }
        return any;
    }

  private:
    int fd_;
};

TEST_F(TtyOpenTest, NeverOpensADeviceListedAsAConsole) {
    PtyPair pty;
    Home().LinkPort(5, pty.SlavePath());
    const dev_t device = pty.DeviceNumber();
    const std::string number = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    const OpenWatch watch(pty.SlavePath());

    WriteConsoleList("ttyS0                -W- (EC  p a)    4:64\npts0 -W- (EC p) " + number +
                     "\n");
    EXPECT_EQ(Open("COM5"), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(watch.Opened()) << "the console itself was opened to check it";

    platform::SetConsoleListForTesting(Scratch() / "no-console-list");
    EXPECT_EQ(Open("COM5"), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(watch.Opened());

    // The same device, no longer a console, opens: so the watch does see opens.
    platform::SetConsoleListForTesting(Scratch() / "consoles");
    WriteConsoleList("ttyS0                -W- (EC  p a)    4:64\n");
    EXPECT_NE(Open("COM5"), INVALID_HANDLE_VALUE);
    EXPECT_TRUE(watch.Opened());
}

// Opening some character devices does something: a watchdog arms, /dev/kmsg
// starts a reader. Private nodes with the same numbers, so that only this test's
// opens reach the watch.
TEST_F(TtyOpenTest, ACharacterDeviceThatIsNoSerialLineIsRefusedWithoutBeingOpened) {
    struct Case {
        const char* name;
        unsigned devMajor;
        unsigned devMinor;
    };
    const Case cases[] = {{"null", 1, 3}, {"zero", 1, 5}, {"urandom", 1, 9}, {"kmsg", 1, 11}};
    for (const auto& [name, devMajor, devMinor] : cases) {
        SCOPED_TRACE(name);
        const auto node = Scratch() / name;
        if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(devMajor, devMinor)) != 0) {
            GTEST_SKIP() << "cannot make device nodes here";
        }
        Home().LinkPort(5, node);
        const OpenWatch watch(node);
        EXPECT_EQ(Open("COM5"), INVALID_HANDLE_VALUE);
        EXPECT_FALSE(watch.Opened()) << "opened to find out that it is no terminal";
    }
}

// Whether a line is a serial line comes from the kernel's table of terminal
// drivers alone: a pseudo-terminal the table does not name is not even opened.
TEST_F(TtyOpenTest, TheDriverTableDecidesWhatIsASerialLine) {
    PtyPair pty;
    Home().LinkPort(5, pty.SlavePath());
    const auto table = Scratch() / "drivers";
    std::ofstream(table) << "serial               /dev/ttyS       4 64-111 serial\n"
                            "pty_master           /dev/ptm      128 0-1048575 pty:master\n";
    platform::SetTtyDriverTableForTesting(table);
    const OpenWatch watch(pty.SlavePath());
    EXPECT_EQ(Open("COM5"), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(watch.Opened());

    std::ofstream(table, std::ios::app)
        << "pty_slave            /dev/pts      136 0-1048575 pty:slave\n";
    HANDLE port = Open("COM5");
    platform::SetTtyDriverTableForTesting({});
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(watch.Opened());
    ExpectConnected(port, pty, "a slave again");
}

// That program would take the projector's replies, and every command would
// fail: the line is refused before it is opened, and free once it has gone.
TEST_F(TtyOpenTest, ALineAnotherProcessHasOpenIsRefusedWithoutBeingOpened) {
    PtyPair pty;
    Home().LinkPort(5, pty.SlavePath());
    test_support::SleepHolding user(pty.SlavePath());
    ASSERT_TRUE(user.ok());
    const OpenWatch watch(pty.SlavePath());
    EXPECT_EQ(Open("COM5"), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(watch.Opened()) << "the line in use was opened";

    user.End();
    HANDLE port = Open("COM5");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    ExpectConnected(port, pty, "free again");
}

// The simulator holds the far end and keeps its own slave open: neither it nor
// a descriptor of this program's own is another program using the line.
TEST_F(TtyOpenTest, NeitherTheFarEndNorThisProgramsOwnDescriptorIsAUser) {
    test_support::SimProcess sim({"--com", "5"});
    const int own = ::open(sim.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(own, 0);
    EXPECT_NE(Open("COM5"), INVALID_HANDLE_VALUE);
    ::close(own);
}

// A program that locks the line with flock alone, and whose descriptors this
// one cannot see (here: one of this process's own, which never count as a
// user): only the lock tells that the line is taken.
TEST_F(TtyOpenTest, ALineAnotherProgramLockedIsLeftAlone) {
    PtyPair pty;
    Home().LinkPort(5, pty.SlavePath());
    const int locker = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(locker, 0);
    ASSERT_EQ(::flock(locker, LOCK_EX | LOCK_NB), 0);
    termios before{};
    ASSERT_EQ(::tcgetattr(locker, &before), 0);
    ASSERT_NE(before.c_lflag & ICANON, 0u) << "the line must start cooked to show a change";

    EXPECT_EQ(Open("COM5"), INVALID_HANDLE_VALUE);

    termios after{};
    ASSERT_EQ(::tcgetattr(locker, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag) << "the locked line was switched";
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    int exclusive = 0;
    ASSERT_EQ(::ioctl(locker, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0) << "the locked line was marked exclusive and left so";
    ::close(locker);
}

// A simulator killed outright leaves its entry; the next pair made anywhere gets
// its terminal number. That terminal is another program's, and is never
// opened; an entry made again for it is a port like any other.
TEST_F(TtyOpenTest, AnEntryMadeBeforeItsTerminalIsRefusedWithoutBeingOpened) {
    auto simulator = std::make_unique<PtyPair>();
    const std::filesystem::path slave = simulator->SlavePath();
    Home().LinkPort(5, slave);
    simulator.reset();
    std::vector<std::unique_ptr<PtyPair>> bystanders;
    const auto other = test_support::PairNumbered(slave, bystanders);
    ASSERT_NE(other, nullptr) << "another process kept " << slave;
    const OpenWatch watch(slave);
    EXPECT_EQ(Open("COM5"), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(watch.Opened()) << "another program's terminal was opened";

    Home().LinkPort(5, slave);
    HANDLE port = Open("COM5");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    ExpectConnected(port, *other, "entry made for it");
}

TEST_F(TtyOpenTest, DecidesOnTheDeviceItOpensNotOnAPathCheckedEarlier) {
    PtyPair port;
    PtyPair console;
    const dev_t device = console.DeviceNumber();
    WriteConsoleList("pts -W- (EC p) " + std::to_string(major(device)) + ":" +
                     std::to_string(minor(device)) + "\n");
    Home().LinkPort(5, port.SlavePath());
    const OpenWatch watch(console.SlavePath());

    // The entry is swapped for the console at the worst moment: after the
    // device was checked and before it is opened for transfers.
    platform::SetBeforeOpenHookForTesting([&] { Home().LinkPort(5, console.SlavePath()); });
    HANDLE opened = Open("COM5");
    platform::SetBeforeOpenHookForTesting({});

    EXPECT_FALSE(watch.Opened()) << "the swapped-in console was opened";
    ASSERT_NE(opened, INVALID_HANDLE_VALUE);
    ExpectConnected(opened, port, "the device that was checked");
}

// A pseudo-terminal whose far end another process holds, as a bridge (socat,
// ser2net) holds it: a descriptor of this process on the line is then a user
// of it, not the far end.
struct BridgedLine {
    PtyPair pty;
    test_support::HoldingChild bridge{[] { return true; }};
    BridgedLine() { pty.CloseMaster(); }
    const std::filesystem::path& SlavePath() const { return pty.SlavePath(); }
};

TEST_F(TtyOpenTest, ALineAnotherProgramMarkedExclusiveIsLeftAlone) {
    BridgedLine pty;
    ASSERT_TRUE(pty.bridge.ok());
    Home().LinkPort(5, pty.SlavePath());
    // The holder takes no lock, only TIOCEXCL, which root gets past. Its
    // descriptor is one of this process's own, so the look before the open
    // passes over it: only the mark tells that the line is in use.
    const int holder = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::ioctl(holder, TIOCEXCL), 0);
    termios before{};
    ASSERT_EQ(::tcgetattr(holder, &before), 0);

    EXPECT_EQ(Open("COM5"), INVALID_HANDLE_VALUE);

    termios after{};
    ASSERT_EQ(::tcgetattr(holder, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag) << "the holder's line was switched";
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    int exclusive = 0;
    ASSERT_EQ(::ioctl(holder, TIOCGEXCL, &exclusive), 0);
    EXPECT_NE(exclusive, 0) << "the holder's claim was cleared";
    ::close(holder);
}

bool ChildCanOpen(const std::string& name);

// A program killed outright (SIGKILL) never clears its TIOCEXCL; on a
// pseudo-terminal whose far end stays open the mark outlives it, and would
// refuse every later open for good. With nobody holding the line it is stale.
TEST_F(TtyOpenTest, AnExclusiveMarkLeftByAKilledHolderIsClearedAtTheNextOpen) {
    PtyPair pty;
    Home().LinkPort(5, pty.SlavePath());
    test_support::HoldingChild killed([] {
        return CreateFileA("COM5", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr) != INVALID_HANDLE_VALUE;
    });
    ASSERT_TRUE(killed.ok());
    killed.Kill();
    const int look = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(look, 0);
    int exclusive = 0;
    ASSERT_EQ(::ioctl(look, TIOCGEXCL, &exclusive), 0);
    ::close(look);
    ASSERT_NE(exclusive, 0) << "the killed holder's mark must be there to show the fault";

    HANDLE port = Open("COM5");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    ExpectConnected(port, pty, "after a killed holder");
    EXPECT_FALSE(ChildCanOpen("COM5")) << "the mark taken over no longer keeps others out";
}

// A previous user stopped output (tcflow TCOOFF, or an XOFF the line received)
// and went: every write would find the line stopped and time out.
TEST_F(TtyOpenTest, OutputAPreviousUserStoppedIsRestartedAtOpen) {
    PtyPair pty;
    Home().LinkPort(5, pty.SlavePath());
    const int previous = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(previous, 0);
    ASSERT_EQ(::tcflow(previous, TCOOFF), 0);
    ::close(previous);

    HANDLE port = Open("COM5");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    SetTimeouts(port, {0, 0, 0, 0, 2000});
    ExpectConnected(port, pty, "\x2A\xFA\x0D");
}

// Someone who opens the line after the look through /proc and before the lock
// (a plain `exec 7<>`, taking no lock) would share it: the replies would go to
// whichever reads first. The look is made again once the line is locked.
TEST_F(TtyOpenTest, SomeoneWhoOpensTheLineJustBeforeTheLockIsSeen) {
    PtyPair pty;
    Home().LinkPort(5, pty.SlavePath());
    std::optional<test_support::SleepHolding> intruder;
    platform::SetBeforeOpenHookForTesting([&] { intruder.emplace(pty.SlavePath()); });
    HANDLE port = Open("COM5");
    platform::SetBeforeOpenHookForTesting({});
    ASSERT_TRUE(intruder && intruder->ok());
    EXPECT_EQ(port, INVALID_HANDLE_VALUE) << "the line was shared with PID " << intruder->Pid();

    // Refused as it was found: cooked, and not marked.
    const int look = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(look, 0);
    int exclusive = 0;
    termios t{};
    EXPECT_EQ(::ioctl(look, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0) << "the mark of the refused open was left";
    ASSERT_EQ(::tcgetattr(look, &t), 0);
    EXPECT_NE(t.c_lflag & ICANON, 0u) << "the intruder's line was switched";
    ::close(look);

    intruder->End();
    port = Open("COM5");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    ExpectConnected(port, pty, "free again");
}

// A program with its standard input, output or error on the line (`> /dev/pts/N`)
// would send its own text down it between the frames.
TEST_F(TtyOpenTest, ALineThatIsThisProgramsOwnStandardStreamIsRefusedWithoutBeingOpened) {
    PtyPair pty;
    Home().LinkPort(5, pty.SlavePath());
    const int line = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(line, 0);
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        SCOPED_TRACE(stream);
        const OpenWatch watch(pty.SlavePath());
        const int opened = test_support::InChild([&] {
            if (::dup2(line, stream) < 0) {
                return 2;
            }
            HANDLE port = CreateFileA("COM5", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
            return port == INVALID_HANDLE_VALUE ? 0 : 1;
        });
        EXPECT_EQ(opened, 0);
        EXPECT_FALSE(watch.Opened()) << "the line was opened to check it";
    }
    ::close(line);
    HANDLE port = Open("COM5");
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << "refused for another reason";
}

// A service or a cron job has no controlling terminal; a terminal it opens
// without O_NOCTTY becomes one, and a pulled adapter then sends it SIGHUP.
TEST_F(TtyOpenTest, AProgramWithoutAControllingTerminalDoesNotGetTheLineAsOne) {
    PtyPair pty;
    Home().LinkPort(5, pty.SlavePath());
    const int code = test_support::InChild([] {
        if (::setsid() < 0) {
            return 2;
        }
        HANDLE port = CreateFileA("COM5", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  0, nullptr);
        if (port == INVALID_HANDLE_VALUE) {
            return 3;
        }
        std::ifstream stat("/proc/self/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // After the command name: state, parent, group, session, then the terminal.
        std::istringstream fields(text.substr(text.rfind(')') + 1));
        std::string state;
        long parent = 0;
        long group = 0;
        long session = 0;
        long terminal = -1;
        fields >> state >> parent >> group >> session >> terminal;
        return terminal == 0 ? 0 : 1;
    });
    EXPECT_EQ(code, 0) << "1: the line became the controlling terminal";
}

TEST_F(TtyOpenTest, ATerminalThatIsSomeProcesssControllingTerminalIsRefused) {
    PtyPair pty;
    Home().LinkPort(5, pty.SlavePath());
    SessionOn shell(pty.SlavePath());
    ASSERT_TRUE(shell.ok());
    const OpenWatch watch(pty.SlavePath());
    EXPECT_EQ(Open("COM5"), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(watch.Opened()) << "the terminal in use was opened to check it";

    shell.End();
    HANDLE port = Open("COM5");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    ExpectConnected(port, pty, "free again");
}

TEST_F(TtyOpenTest, AnUnreadablePortsFolderRefusesInsteadOfFallingBackToABuiltInName) {
    // Everything on the way must be open to the unprivileged user, so that
    // only the folder's own mode decides.
    PtyPair builtIn7;
    PtyPair builtIn8;
    for (const auto& slave : {builtIn7.SlavePath(), builtIn8.SlavePath()}) {
        std::filesystem::permissions(slave, std::filesystem::perms(0666));
    }
    std::filesystem::create_symlink(builtIn7.SlavePath(), DeviceRoot() / "ttyS6");
    std::filesystem::create_symlink(builtIn8.SlavePath(), DeviceRoot() / "ttyS7");
    Home().LinkPort(7, "/dev/null");
    std::filesystem::permissions(Scratch(), std::filesystem::perms(0755));
    const auto folder = platform::PortsFolder();
    std::filesystem::permissions(folder.parent_path(), std::filesystem::perms(0755));
    std::filesystem::permissions(folder, std::filesystem::perms(0755));

    const auto opens = [](const char* name) {
        HANDLE port =
            CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        const bool ok = port != INVALID_HANDLE_VALUE;
        CloseHandle(port);
        return ok;
    };
    // COM8 has no entry: the built-in device is reached, so the user can get there.
    EXPECT_EQ(AsUnprivilegedUser([&] { return opens("COM8") ? 0 : 1; }), 0);

    std::filesystem::permissions(folder, std::filesystem::perms::none);
    const OpenWatch watch(builtIn7.SlavePath());
    EXPECT_EQ(AsUnprivilegedUser([&] { return opens("COM7") ? 1 : 0; }), 0)
        << "COM7 fell back to its built-in device";
    EXPECT_FALSE(watch.Opened());
    std::filesystem::permissions(folder, std::filesystem::perms(0755));
}

TEST_F(TtyOpenTest, AHeldPortCannotBeOpenedAgainInThisProcess) {
    PtyPair pty;
    Home().LinkPort(6, pty.SlavePath());
    HANDLE held = OpenPty(5, pty);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    for (const std::string name : {"COM5", "\\\\.\\COM5", "COM6"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Open(name), INVALID_HANDLE_VALUE);
    }
    // The refused attempts must not have loosened the holder's claim.
    ExpectConnected(held, pty, "still mine");
    const int other = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (other >= 0) {  // root gets past TIOCEXCL, and can ask whether it is set
        int exclusive = 0;
        EXPECT_EQ(::ioctl(other, TIOCGEXCL, &exclusive), 0);
        EXPECT_NE(exclusive, 0);
        ::close(other);
    } else {
        EXPECT_EQ(errno, EBUSY);
    }

    EXPECT_TRUE(CloseHandle(held));
    HANDLE again = Open("COM6");
    ASSERT_NE(again, INVALID_HANDLE_VALUE);
    ExpectConnected(again, pty, "reopened");
}

// Whether a child process can open the port; the child only reports back.
bool ChildCanOpen(const std::string& name) {
    const pid_t child = ::fork();
    if (child == 0) {
        HANDLE port = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        ::_exit(port == INVALID_HANDLE_VALUE ? 0 : 1);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    return WEXITSTATUS(status) == 1;
}

TEST_F(TtyOpenTest, AHeldPortCannotBeOpenedByAnotherProcessEvenAsRoot) {
    PtyPair pty;
    HANDLE held = OpenPty(5, pty);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(ChildCanOpen("COM5"));
    EXPECT_TRUE(CloseHandle(held));
    EXPECT_TRUE(ChildCanOpen("COM5"));
}

TEST_F(TtyOpenTest, ALineLeftInCookedModeBecomesABytePipe) {
    PtyPair pty(PtyPair::Mode::kAsCreated);
    HANDLE port = OpenPty(5, pty);
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    SetTimeouts(port, {0, 0, 5000, 0, 0});

    // Cooked, the CR would arrive as NL, the line would be held until its end,
    // and every byte would be echoed back down the line.
    pty.Send("a\rb\x03");
    const auto got = ReadPort(port, 4);
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(got.bytes, "a\rb\x03");
    EXPECT_EQ(pty.Receive(1, 100ms), "");
}

}  // namespace
}  // namespace platform_test
