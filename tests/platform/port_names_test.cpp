// The COM-port namespace: accepted names, where the ports folder is, how a
// number resolves to a device, and how the console list is read.
#include "platform/port_names.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pty_port.h"
#include "support/child_process.h"
#include "support/scoped_env.h"

namespace platform_test {
namespace {

using platform::ComDevicePath;
using platform::ParseComName;
using platform::PortsFolder;
using test_support::ScopedEnv;

TEST(ComNameTest, AcceptsOnlyComAndADecimalNumber) {
    struct Case {
        std::string_view name;
        std::optional<unsigned> number;
    };
    const Case cases[] = {
        {"COM0", 0u},
        {"COM7", 7u},
        {"com12", 12u},
        {"cOm3", 3u},
        {"COM007", 7u},
        {"\\\\.\\COM10", 10u},
        {"\\\\.\\com255", 255u},
        {"COM4294967295", 4294967295u},
        {"\\\\.\\COM4294967295", 4294967295u},
        {"", std::nullopt},
        {"COM", std::nullopt},
        {"\\\\.\\", std::nullopt},
        {"\\\\.\\COM", std::nullopt},
        {"COM4294967296", std::nullopt},
        {"COM99999999999999999999", std::nullopt},
        {"COM-1", std::nullopt},
        {"COM+1", std::nullopt},
        {" COM1", std::nullopt},
        {"COM1 ", std::nullopt},
        {"COM 1", std::nullopt},
        {"COM1\n", std::nullopt},
        {"COM1:", std::nullopt},
        {"COM1x", std::nullopt},
        {"COM0x1", std::nullopt},
        {"COMx1", std::nullopt},
        {"CON", std::nullopt},
        {"LPT1", std::nullopt},
        {"XCOM1", std::nullopt},
        {"\\\\?\\COM1", std::nullopt},
        {"\\.\\COM1", std::nullopt},
        {"\\\\.\\\\\\.\\COM1", std::nullopt},
        {"/dev/ttyS0", std::nullopt},
        {std::string_view("COM1\0", 5), std::nullopt},
    };
    for (const auto& [name, number] : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(name)));
        EXPECT_EQ(ParseComName(name), number);
    }
}

TEST(PortsFolderTest, FollowsTheEnvironmentAtEachCall) {
    const std::filesystem::path account = ::getpwuid(::getuid())->pw_dir;
    struct Case {
        const char* xdg;
        const char* home;
        std::filesystem::path configHome;
    };
    const Case cases[] = {
        {"/x/cfg", "/h", "/x/cfg"},           {"/x/cfg", nullptr, "/x/cfg"},
        {nullptr, "/h", "/h/.config"},        {"", "/h", "/h/.config"},
        {"relative/cfg", "/h", "/h/.config"}, {nullptr, nullptr, account / ".config"},
        {nullptr, "", account / ".config"},
    };
    for (const auto& [xdg, home, configHome] : cases) {
        SCOPED_TRACE(std::string("XDG_CONFIG_HOME=") + (xdg ? xdg : "(unset)") +
                     " HOME=" + (home ? home : "(unset)"));
        const ScopedEnv xdgEnv("XDG_CONFIG_HOME", xdg);
        const ScopedEnv homeEnv("HOME", home);
        EXPECT_EQ(PortsFolder(), configHome / "Tarvesk Projector" / "ports");
    }
}

using ComDevicePathTest = PortTest;

TEST_F(ComDevicePathTest, BuiltInNamesCoverThreeRangesOf32) {
    struct Case {
        unsigned number;
        std::optional<std::string> device;
    };
    const Case cases[] = {
        {0, std::nullopt},
        {1, "ttyS0"},
        {2, "ttyS1"},
        {32, "ttyS31"},
        {33, "ttyUSB0"},
        {64, "ttyUSB31"},
        {65, "ttyACM0"},
        {96, "ttyACM31"},
        {97, std::nullopt},
        {255, std::nullopt},
        {4294967295u, std::nullopt},
    };
    for (const auto& [number, device] : cases) {
        SCOPED_TRACE(number);
        const auto expected =
            device ? std::optional(DeviceRoot() / *device) : std::optional<std::filesystem::path>();
        EXPECT_EQ(ComDevicePath(number), expected);
    }
}

TEST_F(ComDevicePathTest, AnEntryWinsEvenWhenItDangles) {
    std::ofstream(DeviceRoot() / "ttyS0") << "";
    for (const unsigned number : {0u, 1u, 40u, 97u, 4294967295u}) {
        SCOPED_TRACE(number);
        Home().LinkPort(number, Scratch() / "no-such-device");
        EXPECT_EQ(ComDevicePath(number), PortsFolder() / ("COM" + std::to_string(number)));
    }
}

TEST_F(ComDevicePathTest, OnlyExactEntryNamesCount) {
    std::filesystem::create_directories(PortsFolder());
    std::filesystem::create_symlink(Scratch(), PortsFolder() / "com2");
    std::filesystem::create_symlink(Scratch(), PortsFolder() / "COM02");
    EXPECT_EQ(ComDevicePath(2), DeviceRoot() / "ttyS1");
}

class ConsoleListTest : public PortTest {};

struct ConsoleCase {
    unsigned devMajor;
    unsigned devMinor;
    bool console;
};

TEST_F(ConsoleListTest, MatchesTheLastWordOfEachLine) {
    WriteConsoleList(
        "tty0                 -WU (EC p  )    4:1\n"
        "ttyS0                -W- (EC  p a)    4:64   \n"
        "netcon0              -W- (E     )\n"
        "ttyUSB0 -W- (E)\t188:3\n"
        "garbage 4:x\n"
        "\n");
    const ConsoleCase cases[] = {
        {4, 1, true},   {4, 64, true},   {188, 3, true},  {4, 65, false},
        {64, 4, false}, {136, 2, false}, {188, 0, false}, {1, 3, false},
    };
    for (const auto& [devMajor, devMinor, console] : cases) {
        SCOPED_TRACE(std::to_string(devMajor) + ":" + std::to_string(devMinor));
        EXPECT_EQ(platform::IsSystemConsole(makedev(devMajor, devMinor)), console);
    }
}

TEST_F(ConsoleListTest, TtyConsoleAndVirtualTerminalsAreConsolesWhateverTheListSays) {
    WriteConsoleList("");
    const ConsoleCase cases[] = {
        {5, 0, true},   {5, 1, true},  {4, 0, true},    {4, 63, true},
        {4, 64, false}, {5, 2, false}, {136, 0, false},
    };
    for (const auto& [devMajor, devMinor, console] : cases) {
        SCOPED_TRACE(std::to_string(devMajor) + ":" + std::to_string(devMinor));
        EXPECT_EQ(platform::IsSystemConsole(makedev(devMajor, devMinor)), console);
    }
}

TEST_F(ConsoleListTest, AnUnreadableListRefusesEveryDevice) {
    platform::SetConsoleListForTesting(Scratch() / "missing");
    EXPECT_TRUE(platform::IsSystemConsole(makedev(136, 2)));
}

TEST_F(ConsoleListTest, AnEmptyListNamesNoConsole) {
    WriteConsoleList("");
    EXPECT_FALSE(platform::IsSystemConsole(makedev(4, 64)));
}

// The kernel's table of terminal drivers decides what a serial line is, from
// the device number alone; the real table of this machine is used where the
// case needs no special driver.
class TtyDriverTableTest : public PortTest {
  protected:
    ~TtyDriverTableTest() override { platform::SetTtyDriverTableForTesting({}); }
    void WriteTable(std::string_view content) const {
        std::ofstream(Scratch() / "drivers") << content;
        platform::SetTtyDriverTableForTesting(Scratch() / "drivers");
    }
};

TEST_F(TtyDriverTableTest, OnlySerialDriversAndPseudoTerminalSlavesAreSerialLines) {
    WriteTable(
        "/dev/tty             /dev/tty        5       0 system:/dev/tty\n"
        "/dev/console         /dev/console    5       1 system:console\n"
        "/dev/ptmx            /dev/ptmx       5       2 system\n"
        "/dev/vc/0            /dev/vc/0       4       0 system:vtmaster\n"
        "usbserial            /dev/ttyUSB   188 0-511 serial\n"
        "acm                  /dev/ttyACM   166 0-255 serial\n"
        "serial               /dev/ttyS       4      64 serial\n"
        "pty_slave            /dev/pts      136 0-1048575 pty:slave\n"
        "pty_master           /dev/ptm      128 0-1048575 pty:master\n"
        "unknown              /dev/tty        4 1-63 console\n"
        "broken line\n"
        "odd                  /dev/odd      200 9-x serial\n");
    struct Case {
        unsigned devMajor;
        unsigned devMinor;
        bool serial;
    };
    const Case cases[] = {
        {188, 0, true}, {188, 511, true}, {188, 512, false}, {166, 3, true}, {4, 64, true},
        {4, 65, false}, {136, 7, true},   {128, 7, false},   {5, 0, false},  {5, 1, false},
        {5, 2, false},  {4, 0, false},    {4, 5, false},     {1, 3, false},  {1, 5, false},
        {1, 11, false}, {10, 130, false}, {200, 9, false},
    };
    for (const auto& [devMajor, devMinor, serial] : cases) {
        SCOPED_TRACE(std::to_string(devMajor) + ":" + std::to_string(devMinor));
        EXPECT_EQ(platform::IsSerialLine(makedev(devMajor, devMinor)), serial);
    }
}

TEST_F(TtyDriverTableTest, AnUnreadableTableRulesEveryDeviceOut) {
    platform::SetTtyDriverTableForTesting(Scratch() / "missing");
    EXPECT_FALSE(platform::IsSerialLine(makedev(136, 2)));
}

TEST_F(TtyDriverTableTest, TheSystemTableKnowsAPseudoTerminalAndNotDevNull) {
    PtyPair pty;
    struct stat slave {};
    struct stat null {};
    ASSERT_EQ(::stat(pty.SlavePath().c_str(), &slave), 0);
    ASSERT_EQ(::stat("/dev/null", &null), 0);
    EXPECT_TRUE(platform::IsSerialLine(slave.st_rdev));
    EXPECT_FALSE(platform::IsSerialLine(null.st_rdev));
}

// An entry left behind by a program that ended (a simulator killed outright)
// reaches whatever terminal gets its number next, someone else's.
class StaleEntryTest : public PortTest {
  protected:
    std::filesystem::path Entry(unsigned number) const {
        return PortsFolder() / ("COM" + std::to_string(number));
    }
    // Makes (or makes again) a link.
    static void LinkAt(const std::filesystem::path& link, const std::filesystem::path& target) {
        std::filesystem::create_directories(link.parent_path());
        std::filesystem::remove(link);
        std::filesystem::create_symlink(target, link);
    }
    // Judged on what the path reaches now, as a caller that just opened it.
    static bool Stale(const std::filesystem::path& path) {
        struct stat reached {};
        EXPECT_EQ(::stat(path.c_str(), &reached), 0) << path;
        return platform::IsStaleEntry(path, reached);
    }
    // The pair closes, and another comes on its number.
    std::unique_ptr<PtyPair> Replaced(std::unique_ptr<PtyPair>& pair) {
        const std::filesystem::path slave = pair->SlavePath();
        pair.reset();
        auto next = test_support::PairNumbered(slave, bystanders_);
        EXPECT_NE(next, nullptr) << "another process kept " << slave;
        return next;
    }

    std::vector<std::unique_ptr<PtyPair>> bystanders_;
};

// The entry counts as made when the newest link on its way was: one made again
// for the new terminal, in the ports folder or along its chain, is a port.
TEST_F(StaleEntryTest, StaleOnlyWhenEveryLinkOnTheWayIsOlderThanTheTerminal) {
    auto first = std::make_unique<PtyPair>();
    const std::filesystem::path slave = first->SlavePath();
    const std::filesystem::path byId = Scratch() / "serial" / "by-id" / "adapter";
    struct Case {
        unsigned number;
        const char* how;
        bool entryMadeAgain;
        bool chainMadeAgain;  // the entry leads through a link of its own
        bool stale;
    };
    const Case cases[] = {
        {1, "entry to the terminal, left", false, false, true},
        {2, "entry to the terminal, made again", true, false, false},
        {3, "entry through a link, both left", false, false, true},
        {4, "entry through a link made again", false, true, false},
        {5, "entry made again, through a link left", true, false, false},
    };
    const auto chained = [](const Case& c) { return c.number >= 3; };
    const auto chainOf = [&](const Case& c) { return byId.string() + std::to_string(c.number); };
    for (const Case& c : cases) {
        if (chained(c)) {
            LinkAt(chainOf(c), slave);
        }
        LinkAt(Entry(c.number), chained(c) ? std::filesystem::path(chainOf(c)) : slave);
    }
    for (const Case& c : cases) {
        EXPECT_FALSE(Stale(Entry(c.number))) << c.how << ": made for the first terminal";
    }
    const auto second = Replaced(first);
    ASSERT_NE(second, nullptr);
    for (const Case& c : cases) {
        if (c.chainMadeAgain) {
            LinkAt(chainOf(c), slave);
        }
        if (c.entryMadeAgain) {
            LinkAt(Entry(c.number), chained(c) ? std::filesystem::path(chainOf(c)) : slave);
        }
    }
    for (const Case& c : cases) {
        EXPECT_EQ(Stale(Entry(c.number)), c.stale) << c.how;
    }
}

// A rename changes the times of the folder moved, never of the links inside it;
// and a link above the ports folder was made for the folder, not the entry.
TEST_F(StaleEntryTest, MovingTheFoldersAboveRevivesNoStaleEntry) {
    auto first = std::make_unique<PtyPair>();
    Home().LinkPort(7, first->SlavePath());
    const auto second = Replaced(first);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(Stale(Entry(7)));
    const std::filesystem::path above = PortsFolder().parent_path();
    const std::filesystem::path aside = Scratch() / "aside";
    for (const std::filesystem::path& moved : {PortsFolder(), above}) {
        std::filesystem::rename(moved, aside);
        std::filesystem::rename(aside, moved);
        EXPECT_TRUE(Stale(Entry(7))) << moved << " moved away and back";
    }
    std::filesystem::rename(above, aside);
    std::filesystem::create_symlink(aside, above);
    EXPECT_TRUE(Stale(Entry(7))) << "through a link to the folder made since";
}

// Renaming a link, copying it with its times (cp -a, a restore from a backup)
// or dating it back touches its change time, yet none of them makes it for the
// terminal that has its number now.
TEST_F(StaleEntryTest, ARenamedCopiedOrRedatedStaleEntryStaysStale) {
    auto first = std::make_unique<PtyPair>();
    const std::filesystem::path slave = first->SlavePath();
    Home().LinkPort(7, slave);
    struct stat made {};
    ASSERT_EQ(::lstat(Entry(7).c_str(), &made), 0);
    const auto second = Replaced(first);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(Stale(Entry(7)));

    std::filesystem::rename(Entry(7), Entry(8));
    EXPECT_TRUE(Stale(Entry(8))) << "renamed";

    LinkAt(Entry(9), slave);
    const timespec times[2] = {made.st_atim, made.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, Entry(9).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    EXPECT_TRUE(Stale(Entry(9))) << "copied with the first entry's times";

    ASSERT_EQ(::utimensat(AT_FDCWD, Entry(8).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    EXPECT_TRUE(Stale(Entry(8))) << "dated back to when it was made";
}

// The simulator makes its terminal and its entry at once; the kernel takes both
// times from a clock that moves once a tick, so they are often equal.
TEST_F(StaleEntryTest, AnEntryMadeRightAfterItsTerminalIsNeverStale) {
    constexpr int kRounds = 1000;
    int stale = 0;
    for (int round = 0; round < kRounds; ++round) {
        const PtyPair pty;
        LinkAt(Entry(7), pty.SlavePath());
        stale += Stale(Entry(7)) ? 1 : 0;
    }
    EXPECT_EQ(stale, 0) << "of " << kRounds;
}

// A chmod of the terminal (a bridge giving others access) moves its change
// time on after its entry was made; the terminal is still the one it was made
// for.
TEST_F(StaleEntryTest, ATerminalChangedAfterItsEntryWasMadeIsStillItsPort) {
    const PtyPair pty;
    Home().LinkPort(7, pty.SlavePath());
    test_support::LetFileTimesPassThePresent();
    const int slave = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    EXPECT_EQ(::fchmod(slave, 0606), 0);
    ::close(slave);
    EXPECT_FALSE(Stale(Entry(7)));
}

// A filesystem that keeps whole seconds (ext4 with small inodes, some network
// shares) cuts a link's time down, so an entry made just after its terminal
// would seem older than it; and yet a terminal of a later second is still newer.
TEST_F(StaleEntryTest, LinkTimesKeptInWholeSecondsAreComparedToTheSecond) {
    constexpr int kCannotMount = 90;
    const std::filesystem::path image = Scratch() / "seconds.img";
    const std::filesystem::path folder = Scratch() / "seconds";
    const int code = test_support::InChild([&] {
        std::filesystem::create_directories(folder);
        const std::string make =
            "truncate -s 8M '" + image.string() + "' && mkfs.ext4 -q -I 128 -F '" + image.string() +
            "' 2>/dev/null && mount -o loop '" + image.string() + "' '" + folder.string() + "'";
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            std::system(make.c_str()) != 0) {
            return kCannotMount;
        }
        const std::filesystem::path entry = folder / "COM7";
        auto pty = std::make_unique<PtyPair>();
        const std::filesystem::path slave = pty->SlavePath();
        LinkAt(entry, slave);
        struct stat link {};
        if (::lstat(entry.c_str(), &link) != 0 || link.st_ctim.tv_nsec != 0) {
            return 1;  // not a filesystem of whole seconds after all
        }
        if (Stale(entry)) {
            return 2;
        }
        for (timespec now{}; ::clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0 &&
                             now.tv_sec <= link.st_ctim.tv_sec;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pty.reset();
        std::vector<std::unique_ptr<PtyPair>> bystanders;
        const auto other = test_support::PairNumbered(slave, bystanders);
        return !other ? 3 : Stale(entry) ? 0 : 4;
    });
    if (code == kCannotMount) {
        GTEST_SKIP() << "cannot make and mount a filesystem here";
    }
    EXPECT_EQ(code, 0) << "the step that failed (1: times not cut to seconds; 2: the entry "
                          "made for its terminal was stale; 3: the number never came back; 4: "
                          "the entry left was not stale)";
}

// An entry pinned to an adapter's by-id name is made before the adapter is
// plugged in, and the node udev makes later is the one it was made for.
TEST_F(StaleEntryTest, OnlyPseudoTerminalsAreJudged) {
    const std::filesystem::path node = Scratch() / "ttyUSB3";
    Home().LinkPort(5, node);
    constexpr unsigned kUsbSerialMajor = 188;
    if (::mknod(node.c_str(), S_IFCHR | 0600, makedev(kUsbSerialMajor, 3)) != 0) {
        GTEST_SKIP() << "making device nodes needs root";
    }
    EXPECT_FALSE(Stale(Entry(5)));
}

// What the caller's descriptor reached is judged: an entry turned to another
// terminal since cannot vouch for it.
TEST_F(StaleEntryTest, AnEntryTurnedElsewhereSinceCountsAsStale) {
    const PtyPair first;
    const PtyPair second;
    Home().LinkPort(7, first.SlavePath());
    struct stat reached {};
    ASSERT_EQ(::stat(Entry(7).c_str(), &reached), 0);
    LinkAt(Entry(7), second.SlavePath());
    EXPECT_TRUE(platform::IsStaleEntry(Entry(7), reached));
    EXPECT_FALSE(Stale(Entry(7)));
}

}  // namespace
}  // namespace platform_test
