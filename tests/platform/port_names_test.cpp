// The COM-port namespace: accepted names, where the ports folder is, how a
// number resolves to a device, and how the console list is read.
#include "platform/port_names.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "pty_port.h"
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

}  // namespace
}  // namespace platform_test
