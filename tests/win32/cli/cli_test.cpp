// lumiforge-cli.exe as a process under Windows: every command's line against
// the simulator, JSON and the trace on their own streams, each exit status,
// the saved current in the window's registry key, and `ports` over serial
// devices and Ports-class names that the test puts on record.
#include <windows.h>

#include <setupapi.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli_process.h"
#include "platform/port_listing.h"
#include "system_text.h"
#include "wine_test_support.h"

namespace win32_test {
namespace {

// Where Lumiforge.exe keeps its current (the registry ignores case: the
// runner writes the same key).
constexpr wchar_t kSettings[] = L"Software\\Tarvesk Projector\\Lumiforge\\Settings";
constexpr wchar_t kAppKey[] = L"Software\\Tarvesk Projector\\Lumiforge";

std::string Com(const char* sim) {
    const auto com = SimCom(sim);
    return com ? std::to_string(*com) : "none";
}

std::optional<DWORD> SavedCurrent() {
    DWORD value = 0;
    DWORD size = sizeof value;
    DWORD type = REG_NONE;
    if (RegGetValueW(HKEY_CURRENT_USER, kSettings, L"Current", RRF_RT_ANY, &type, &value, &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD) {
        return std::nullopt;
    }
    return value;
}

void SaveCurrent(DWORD value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kSettings, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, L"Current", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                   sizeof value);
    RegCloseKey(key);
}

bool HasLine(const std::string& text, const std::string& line) {
    for (const std::string& each : Lines(text)) {
        if (each == line) {
            return true;
        }
    }
    return false;
}

// The runner writes the user's own setting: on a bench PC the current saved
// before the tests is put back after each.
class CliTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!SimCom("NORMAL")) {
            GTEST_SKIP() << "the harness started no simulator named NORMAL";
        }
        before_ = SavedCurrent();
    }
    void TearDown() override {
        if (before_) {
            SaveCurrent(*before_);
            return;
        }
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, kSettings, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
            RegDeleteValueW(key, L"Current");
            RegCloseKey(key);
        }
    }

  private:
    std::optional<DWORD> before_;
};

TEST_F(CliTest, EveryCommandPrintsTheWindowsLogLineAndTheCurrentIsSavedForTheWindow) {
    SaveCurrent(127);
    const auto run =
        RunCli({"--com", Com("NORMAL"), "power-on", "led-on", "led-status", "led-off", "led-status",
                "temperature", "work-time", "reset-work-time", "work-time", "refresh-hdmi",
                "version", "set-current", "200", "power-down"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "Power On:\t\t[DONE]\n"
              "Set LED On:\t\t[DONE]\n"
              "LED Status:\t\t[  On]\n"
              "Set LED Off:\t\t[DONE]\n"
              "LED Status:\t\t[ OFF]\n"
              "Get Temperature: 25 \xE2\x84\x83\n"
              "Get Work Time: 40000 hour\n"
              "Reset Work Time:\t[DONE]\n"
              "Get Work Time: 0 hour\n"
              "Refresh HDMI:\t\t[DONE]\n"
              "SW Version:\tUVLE-405 FW 2.07 build 31\n"
              "Set Current:\t\t[DONE]\n"
              "Power Down:\t\t[DONE]\n");
    EXPECT_EQ(run.err, "") << "no trace without --trace";
    EXPECT_EQ(SavedCurrent(), 200u);
}

TEST_F(CliTest, JsonOnStandardOutputAndTheTraceOnStandardError) {
    const std::string com = Com("NORMAL");
    const auto run = RunCli({"--json", "--trace", "--com", com, "temperature", "set-current", "7"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ElapsedMasked(run.out),
              "{\"command\":\"temperature\",\"ok\":true,\"value\":25,\"sent\":[\"2A-4E-0D\"],"
              "\"received\":[\"2A-4E-19-0D\"],\"elapsed_ms\":<ms>}\n"
              "{\"command\":\"set-current\",\"ok\":true,\"value\":7,"
              "\"sent\":[\"55-07-54-07-00-07-00-07-00-3A\",\"2A-FC-0D\"],"
              "\"received\":[\"2A-54-00-0D\",\"2A-FC-00-0D\"],\"elapsed_ms\":<ms>}\n");
    // The window's "[COM%2d]".
    const std::string open =
        "INFO: [COM" + std::string(com.size() < 2 ? " " : "") + com + "] Open SUCCESS!\n";
    EXPECT_EQ(run.err.rfind(open + "SEND[  3]: 2A-4E-0D\nRECV[  4]: 2A-4E-19-0D\n", 0), 0u)
        << run.err;
    EXPECT_NE(run.err.find("SEND[ 10]: 55-07-54-07-00-07-00-07-00-3A\n"), std::string::npos)
        << run.err;
    EXPECT_EQ(SavedCurrent(), 7u);
}

// A current the projector did not accept is never saved.
TEST_F(CliTest, ARefusedOrUnansweredCommandEndsWithOneAndSavesNothing) {
    const struct {
        const char* sim;
        const char* command;
        const char* line;
    } cases[] = {
        {"BAD", "set-current", "Set Current:\t\t[FAIL]\n"},
        {"NOREPLY", "set-current", "Set Current:\t\t[FAIL]\n"},
        {"NOREPLY", "led-on", "Set LED On:\t\t[FAIL]\n"},
    };
    SaveCurrent(99);
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--com", Com(c.sim), c.command};
        if (std::string(c.command) == "set-current") {
            args.push_back("3");
        }
        const auto run = RunCli(args);
        EXPECT_EQ(run.status, 1) << c.sim << " " << c.command << ": " << run.err;
        EXPECT_EQ(run.out, c.line) << c.sim;
    }
    EXPECT_EQ(SavedCurrent(), 99u);
}

// Each status that needs no projector to answer, with the line that says why.
TEST_F(CliTest, UsageNoPortAndPinningEndWithTheirStatusAndOneReason) {
    const struct {
        const char* what;
        std::vector<std::string> args;
        long status;
        const char* says;
    } cases[] = {
        {"a current out of range", {"set-current", "256"}, 2, "(see lumiforge-cli --help)"},
        {"a COM number that is none", {"--com", "x", "led-on"}, 2, "--com"},
        // The argument reached the program as UTF-8, and came back escaped.
        {"a command in UTF-16",
         {"l\xC3\xAB"
          "d-on"},
         2,
         "l\\xC3\\xABd-on"},
        {"a COM with nothing", {"--com", "9", "led-on"}, 3, "COM9 stands for no device"},
        {"pinning", {"ports", "--pin", "3", "COM7"}, 1, "Device Manager"},
    };
    for (const auto& c : cases) {
        const auto run = RunCli(c.args);
        EXPECT_EQ(run.status, c.status) << c.what << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.what;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.what << ": " << run.err;
        EXPECT_EQ(run.err.rfind("lumiforge-cli: ", 0), 0u) << c.what << ": " << run.err;
    }
}

// The help tells where this system keeps the setting and what stops a run.
TEST_F(CliTest, HelpSpeaksOfThisSystem) {
    const auto run = RunCli({"--help"});
    EXPECT_EQ(run.status, 0) << run.err;
    for (const char* text : {"HKEY_CURRENT_USER\\Software\\Tarvesk Projector\\Lumiforge\\Settings",
                             "Device Manager", "Ctrl+Break"}) {
        EXPECT_NE(run.out.find(text), std::string::npos) << text << " in:\n" << run.out;
    }
    EXPECT_EQ(run.out.find(".config"), std::string::npos) << run.out;
}

// A reader gone is a failed write: the record did not arrive.
TEST_F(CliTest, StandardOutputWithNoReaderEndsWithFour) {
    const struct {
        const char* what;
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {"a result line",
         {"--com", Com("NORMAL"), "power-on"},
         "the result of power-on could not be written to standard output"},
        {"the listing", {"ports"}, "standard output could not be written"},
    };
    for (const auto& c : cases) {
        const auto run = RunCli(c.args, CliOutput::kNoReader);
        EXPECT_EQ(run.status, 4) << c.what << ": " << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.what << ": " << run.err;
    }
}

// The key under which the settings key would be made is volatile: the system
// refuses a lasting key below it, so the accepted value cannot be saved.
TEST_F(CliTest, AnAcceptedCurrentThatCannotBeSavedEndsWithFive) {
    RegDeleteTreeW(HKEY_CURRENT_USER, kAppKey);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kAppKey, 0, nullptr, REG_OPTION_VOLATILE,
                              KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    const auto run = RunCli({"--com", Com("NORMAL"), "set-current", "42", "power-on"});
    RegDeleteTreeW(HKEY_CURRENT_USER, kAppKey);
    RegDeleteKeyW(HKEY_CURRENT_USER, kAppKey);
    EXPECT_EQ(run.status, 5) << run.err;
    EXPECT_EQ(run.out, "Set Current:\t\t[DONE]\nPower On:\t\t[DONE]\n");
    EXPECT_NE(run.err.find("the current 42 was accepted but not saved: HKEY_CURRENT_USER\\"),
              std::string::npos)
        << run.err;
}

// Ctrl+Break lets the exchange under way finish, then the port is closed and
// the run ends as SIGBREAK would end it: no line is cut in half.
TEST_F(CliTest, CtrlBreakEndsTheRunBetweenExchanges) {
    if (!SimCom("SLOW")) {
        GTEST_SKIP() << "the harness started no simulator named SLOW";
    }
    CliProcess cli({"--com", Com("SLOW"), "power-on", "power-on", "power-on", "power-on",
                    "power-on", "power-on"});
    ASSERT_TRUE(cli.Started());
    ASSERT_TRUE(WaitForSimLog("SLOW", "got 2A-FA-0D")) << SimLog("SLOW");
    // Wine 8 refuses to send the event (ERROR_INVALID_ACCESS) to a process
    // of its console without a window.
    if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, cli.Id())) {
        GTEST_SKIP() << "no console event could be sent: error " << GetLastError();
    }
    const auto run = cli.Wait();
    EXPECT_EQ(run.status, 128 + 21) << run.err;  // SIGBREAK
    EXPECT_NE(run.err.find("stopped by signal 21; the port is closed"), std::string::npos)
        << run.err;
    EXPECT_LT(run.out.size(), 6 * std::string("Power On:\t\t[DONE]\n").size()) << run.out;
    for (const std::string& line : Lines(run.out)) {
        EXPECT_EQ(line, "Power On:\t\t[DONE]");
    }
}

// --- ports -----------------------------------------------------------------

constexpr wchar_t kSerialList[] = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";
// {4D36E978-E325-11CE-BFC1-08002BE10318}
constexpr GUID kPortsClass = {
    0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

// A value in the serial drivers' list for as long as it lives.
class ListedPort {
  public:
    ListedPort(const std::wstring& device, const std::wstring& com) : device_(device) {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSerialList, 0, nullptr, REG_OPTION_VOLATILE,
                            KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
            return;
        }
        made_ = RegSetValueExW(
                    key, device.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(com.c_str()),
                    static_cast<DWORD>((com.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
        RegCloseKey(key);
    }
    ~ListedPort() {
        HKEY key = nullptr;
        if (made_ && RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSerialList, 0, KEY_SET_VALUE, &key) ==
                         ERROR_SUCCESS) {
            RegDeleteValueW(key, device_.c_str());
            RegCloseKey(key);
        }
    }
    ListedPort(const ListedPort&) = delete;
    ListedPort& operator=(const ListedPort&) = delete;

    bool Made() const { return made_; }

  private:
    std::wstring device_;
    bool made_ = false;
};

// A Ports-class device with a friendly name and a PortName, as an adapter's
// driver installs one; removed again at the end.
class PortsClassDevice {
  public:
    PortsClassDevice(const std::wstring& friendly, const std::wstring& portName) {
        set_ = SetupDiCreateDeviceInfoList(&kPortsClass, nullptr);
        if (set_ == INVALID_HANDLE_VALUE) {
            return;
        }
        device_.cbSize = sizeof device_;
        if (!SetupDiCreateDeviceInfoW(set_, L"LUMIFORGETEST", &kPortsClass, nullptr, nullptr,
                                      DICD_GENERATE_ID, &device_) ||
            !SetupDiRegisterDeviceInfo(set_, &device_, 0, nullptr, nullptr, nullptr)) {
            why_ = "create or register: error " + std::to_string(GetLastError());
            return;
        }
        registered_ = true;
        if (!SetupDiSetDeviceRegistryPropertyW(
                set_, &device_, SPDRP_FRIENDLYNAME, reinterpret_cast<const BYTE*>(friendly.c_str()),
                static_cast<DWORD>((friendly.size() + 1) * sizeof(wchar_t)))) {
            why_ = "friendly name: error " + std::to_string(GetLastError());
            return;
        }
        const HKEY key = SetupDiCreateDevRegKeyW(set_, &device_, DICS_FLAG_GLOBAL, 0, DIREG_DEV,
                                                 nullptr, nullptr);
        if (key == INVALID_HANDLE_VALUE) {
            why_ = "device key: error " + std::to_string(GetLastError());
            return;
        }
        made_ = RegSetValueExW(
                    key, L"PortName", 0, REG_SZ, reinterpret_cast<const BYTE*>(portName.c_str()),
                    static_cast<DWORD>((portName.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
        RegCloseKey(key);
    }
    ~PortsClassDevice() {
        if (registered_) {
            SetupDiRemoveDevice(set_, &device_);
        }
        if (set_ != INVALID_HANDLE_VALUE) {
            SetupDiDestroyDeviceInfoList(set_);
        }
    }
    PortsClassDevice(const PortsClassDevice&) = delete;
    PortsClassDevice& operator=(const PortsClassDevice&) = delete;

    bool Made() const { return made_; }
    const std::string& Why() const { return why_; }

  private:
    HDEVINFO set_ = INVALID_HANDLE_VALUE;
    SP_DEVINFO_DATA device_{};
    bool registered_ = false;
    bool made_ = false;
    std::string why_;
};

// Every state a port can be in on Windows, as `ports` shows it; most cannot be
// brought about under Wine, whose ports all open.
TEST(PortListing, EachStateHasItsWordReasonAndName) {
    using platform::PortState;
    const struct {
        PortState state;
        DWORD error;
        bool listed;
        const wchar_t* friendly;
        std::string lines;
    } cases[] = {
        {PortState::kFree, 0, true, L"USB-SERIAL CH340 (COM5)",
         "COM5    \\\\Device\\\\Serial4  free\n"
         "        USB-SERIAL CH340 (COM5)\n"},
        {PortState::kHeld, ERROR_ACCESS_DENIED, true, L"",
         "COM5    \\\\Device\\\\Serial4  in use\n"
         "        in use: Windows lets one program at a time open a port, and another has it "
         "open (" +
             platform::system_text::Describe(ERROR_ACCESS_DENIED) + "); close it first\n"},
        {PortState::kNotSerial, 0, false, L"",
         "COM5    \\\\Device\\\\Serial4 (no serial driver lists it)  not a serial device\n"
         "        refused: \\\\Device\\\\Serial4 is not a serial device\n"},
        {PortState::kMissing, ERROR_FILE_NOT_FOUND, true, L"Ger\u00e4t\n(COM5)",
         "COM5    \\\\Device\\\\Serial4  missing\n"
         "        the system has it on record, but no device answers to its name: plug the "
         "adapter in again, or see its state in Device Manager\n"
         "        Ger\\xC3\\xA4t\\x0A(COM5)\n"},
    };
    for (const auto& c : cases) {
        platform::PortReport report;
        report.number = 5;
        report.device = L"\\Device\\Serial4";
        report.state = c.state;
        report.error = c.error;
        report.listed = c.listed;
        report.friendlyName = c.friendly;
        EXPECT_EQ(platform::ListingLines(report), c.lines);
    }
}

// The advice is for a system with no port to use: one on record only counts
// as none.
TEST(PortListing, AdviceComesOnlyWhenNoPortIsPresent) {
    platform::PortReport missing;
    missing.state = platform::PortState::kMissing;
    platform::PortReport held;
    held.state = platform::PortState::kHeld;
    EXPECT_NE(platform::ListingAdvice({}, true).find("Device Manager"), std::string::npos);
    EXPECT_NE(platform::ListingAdvice({missing}, true), "");
    EXPECT_EQ(platform::ListingAdvice({missing, held}, true), "");
    EXPECT_EQ(platform::ListingAdvice({}, false), "") << "nothing is known without the names";
}

// A driver's device name and an installer's friendly name are outside text:
// each reaches the console escaped, on the line of its own port.
TEST_F(CliTest, PortsListsTheSystemsRecordsWithTheirNamesEscaped) {
    const ListedPort listed(L"\\Device\\LumiforgeTest\x1b[2J", L"COM77");
    // Wine's user may write there; on Windows only an administrator may.
    if (!listed.Made() && !UnderWine()) {
        GTEST_SKIP() << "HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM needs an administrator";
    }
    ASSERT_TRUE(listed.Made()) << "HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM could not be written";
    const PortsClassDevice device(L"USB-SERIAL CH340\r\nCOM1    x  free\x1b]0;t\x07 (COM78)",
                                  L"COM78");
    const auto run = RunCli({"ports"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find_first_of("\r\x1b\x07"), std::string::npos) << run.out;
    EXPECT_TRUE(HasLine(run.out, "COM77   \\\\Device\\\\LumiforgeTest\\x1B[2J  missing"))
        << run.out;
    if (!device.Made()) {
        ADD_FAILURE() << "no Ports-class device could be made (" << device.Why() << "):\n"
                      << run.out;
        return;
    }
    EXPECT_TRUE(HasLine(run.out, "COM78   (no device name)  missing")) << run.out;
    EXPECT_TRUE(
        HasLine(run.out, "        USB-SERIAL CH340\\x0D\\x0ACOM1    x  free\\x1B]0;t\\x07 (COM78)"))
        << run.out;
}

}  // namespace
}  // namespace win32_test
