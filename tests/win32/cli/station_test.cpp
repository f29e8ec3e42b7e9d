// lumiforge-cli.exe station under Windows: ports plugged in while it waits are
// checked once each, with a record apiece; --count ends it; a port pulled out
// mid-run fails that run; --now takes the ports there at the start; the end
// of the session stops it. A port is plugged in as an adapter is: the device
// appears (here the prefix's COM link to a simulator, made by a Unix program:
// a Windows program under Wine cannot make the host's symbolic links), its
// driver gives it the DOS name COM<n> (Wine gives its links none), then the
// system's notice reaches every top-level window (Wine sends none itself, so
// the test broadcasts it).
#include <windows.h>
// after windows.h
#include <dbt.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cli_process.h"
#include "platform/port_arrivals_window.h"
#include "wine_test_support.h"

namespace win32_test {
namespace {

constexpr DWORD kDeadlineMs = 60000;
constexpr DWORD kPollMs = 20;

std::string Environment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value != nullptr ? value : "";
}

// Whether \\.\COM<number> opens: the device is there.
bool Opens(unsigned number) {
    const std::wstring path = L"\\\\.\\COM" + std::to_wstring(number);
    const HANDLE port = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(port);
    return true;
}

template <typename Condition>
bool WaitUntil(Condition condition) {
    const DWORD begun = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - begun > kDeadlineMs) {
            return false;
        }
        Sleep(kPollMs);
    }
    return true;
}

// Runs a host program (Wine starts it natively; it gives no handle to wait on).
bool RunOnHost(const wchar_t* program, const std::string& commandLine) {
    std::wstring command(commandLine.begin(), commandLine.end());
    STARTUPINFOW start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &start, &process)) {
        return false;
    }
    for (const HANDLE handle : {process.hThread, process.hProcess}) {
        if (handle != nullptr) {
            CloseHandle(handle);
        }
    }
    return true;
}

// WM_DEVICECHANGE to every top-level window, with the record the system
// builds: the header's size covers the name and its NUL.
bool Broadcast(WPARAM event, DWORD deviceType, const std::wstring& name) {
    const std::size_t size = offsetof(DEV_BROADCAST_PORT_W, dbcp_name) + (name.size() + 1) * 2;
    std::vector<std::byte> bytes(size);
    auto* port = reinterpret_cast<DEV_BROADCAST_PORT_W*>(bytes.data());
    port->dbcp_size = static_cast<DWORD>(size);
    port->dbcp_devicetype = deviceType;
    std::memcpy(port->dbcp_name, name.c_str(), (name.size() + 1) * 2);
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(HWND_BROADCAST, WM_DEVICECHANGE, event,
                               reinterpret_cast<LPARAM>(port), SMTO_ABORTIFHUNG, kDeadlineMs,
                               &result) != 0;
}

// The DOS name COM<number>, as a serial driver makes it for its device, for
// as long as this lives.
class DosName {
  public:
    explicit DosName(unsigned number)
        : name_(L"COM" + std::to_wstring(number)),
          target_(L"\\Device\\LumiforgeSim" + std::to_wstring(number)),
          made_(DefineDosDeviceW(DDD_RAW_TARGET_PATH, name_.c_str(), target_.c_str()) != 0) {}
    ~DosName() { Remove(); }
    DosName(const DosName&) = delete;
    DosName& operator=(const DosName&) = delete;

    bool Made() const { return made_; }
    void Remove() {
        if (made_) {
            DefineDosDeviceW(
                DDD_RAW_TARGET_PATH | DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE,
                name_.c_str(), target_.c_str());
            made_ = false;
        }
    }

  private:
    std::wstring name_;
    std::wstring target_;
    bool made_;
};

// A simulator the harness left unplugged (--unplugged), plugged in and pulled
// out as an adapter is; nothing of it outlives the test.
class Adapter {
  public:
    explicit Adapter(const char* sim)
        : number_(SimCom(sim).value_or(0)),
          device_(Environment(std::string("LUMIFORGE_TEST_DEVICE_") + sim)),
          link_(Environment("WINEPREFIX") + "/dosdevices/com" + std::to_string(number_)) {}
    ~Adapter() {
        name_.reset();
        if (linked_) {
            RunOnHost(L"Z:\\bin\\rm", "rm -f " + link_);
            WaitUntil([this] { return !Opens(number_); });
        }
    }
    Adapter(const Adapter&) = delete;
    Adapter& operator=(const Adapter&) = delete;

    bool Usable() const { return number_ != 0 && !device_.empty() && link_.front() == '/'; }
    std::string Name() const { return "COM" + std::to_string(number_); }

    ::testing::AssertionResult Plug() {
        if (!RunOnHost(L"Z:\\bin\\ln", "ln -s " + device_ + " " + link_) ||
            !WaitUntil([this] { return Opens(number_); })) {
            return ::testing::AssertionFailure() << "no link " << link_ << " -> " << device_;
        }
        linked_ = true;
        name_.emplace(number_);
        if (!name_->Made()) {
            return ::testing::AssertionFailure() << "no DOS name " << Name();
        }
        if (!Broadcast(DBT_DEVICEARRIVAL, DBT_DEVTYP_PORT, L"COM" + std::to_wstring(number_))) {
            return ::testing::AssertionFailure() << "the arrival was not broadcast";
        }
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult Pull() {
        name_.reset();
        if (!RunOnHost(L"Z:\\bin\\rm", "rm -f " + link_) ||
            !WaitUntil([this] { return !Opens(number_); })) {
            return ::testing::AssertionFailure() << "the link " << link_ << " stayed";
        }
        linked_ = false;
        if (!Broadcast(DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_PORT,
                       L"COM" + std::to_wstring(number_))) {
            return ::testing::AssertionFailure() << "the removal was not broadcast";
        }
        return ::testing::AssertionSuccess();
    }

  private:
    unsigned number_;
    std::string device_;
    std::string link_;
    bool linked_ = false;
    std::optional<DosName> name_;
};

// The station's window once it is there: from then on it hears of ports.
// Null when the station ended without one.
HWND StationWindow(const CliProcess& station) {
    HWND found = nullptr;
    WaitUntil([&station, &found] {
        if (station.Ended()) {
            return true;
        }
        const wchar_t* name = platform::kPortArrivalsWindowClass;
        for (HWND window = FindWindowExW(nullptr, nullptr, name, nullptr); window != nullptr;
             window = FindWindowExW(nullptr, window, name, nullptr)) {
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            if (process == station.Id()) {
                found = window;
                return true;
            }
        }
        return false;
    });
    return found;
}

// Whether the station listens; when not, why, in its own words.
::testing::AssertionResult StationListening(CliProcess& station) {
    if (StationWindow(station) != nullptr) {
        return ::testing::AssertionSuccess();
    }
    const auto ended = station.Wait();
    return ::testing::AssertionFailure()
           << "no window of the class LumiforgePortArrivals; the station ended with status "
           << ended.status << ":\n"
           << ended.err;
}

// A record's "started" time, "2026-12-18T03:24:19.123Z", as <time> once it
// has that form; otherwise left for the comparison to show.
std::string StartedMasked(std::string json) {
    static constexpr char kKey[] = "\"started\":\"";
    static constexpr char kForm[] = "dddd-dd-ddTdd:dd:dd.dddZ";
    const std::size_t at = json.find(kKey);
    if (at == std::string::npos) {
        return json;
    }
    const std::size_t from = at + std::strlen(kKey);
    const std::size_t length = std::strlen(kForm);
    if (json.size() < from + length + 1 || json[from + length] != '"') {
        return json;
    }
    for (std::size_t i = 0; i < length; ++i) {
        const char c = json[from + i];
        if (kForm[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(c)) : c != kForm[i]) {
            return json;
        }
    }
    json.replace(from, length, "<time>");
    return json;
}

// "COM7 PASS 1/1 0.4 s" with the seconds as <s>, once they are seconds with
// one decimal.
std::string SecondsMasked(const std::string& line) {
    const std::size_t space = line.rfind(' ', line.size() >= 3 ? line.size() - 3 : 0);
    if (!line.ends_with(" s") || space == std::string::npos) {
        return line;
    }
    const std::string seconds = line.substr(space + 1, line.size() - 2 - space - 1);
    const std::size_t point = seconds.find('.');
    const bool number = point != std::string::npos && point > 0 && point + 2 == seconds.size() &&
                        std::all_of(seconds.begin(), seconds.end(), [](char c) {
                            return c == '.' || std::isdigit(static_cast<unsigned char>(c));
                        });
    return number ? line.substr(0, space + 1) + "<s> s" : line;
}

class StationTest : public testing::Test {
  protected:
    // Wine's desktop process starts with the session's first top-level
    // window, and on a loaded machine a station whose window waited for it
    // was refused one: the test program starts it, and waits for it, first.
    static void SetUpTestSuite() { GetDesktopWindow(); }

    void SetUp() override {
        for (const char* sim : {"PLUG", "SECOND", "SLOW"}) {
            if (!Adapter(sim).Usable()) {
                GTEST_SKIP() << "the harness left no simulator " << sim
                             << " unplugged (run-under-wine --sim " << sim << "=N,--unplugged)";
            }
        }
    }
};

// Only what arrives runs: the port there from the start (PRESENT, free),
// named in a notice of another kind of device, a printer port and a COM
// number with nothing behind it start nothing; the adapter plugged in runs
// once and ends the station at --count 1.
TEST_F(StationTest, APortPluggedInRunsOnceAndGivesItsRecord) {
    const auto present = SimCom("PRESENT");
    ASSERT_TRUE(present) << "the harness started no simulator named PRESENT";
    const DosName presentName(*present);
    ASSERT_TRUE(presentName.Made());
    Adapter adapter("PLUG");
    CliProcess station({"station", "--json", "--count", "1", "temperature"});
    ASSERT_TRUE(station.Started());
    ASSERT_TRUE(StationListening(station));
    EXPECT_TRUE(
        Broadcast(DBT_DEVICEARRIVAL, DBT_DEVTYP_VOLUME, L"COM" + std::to_wstring(*present)));
    EXPECT_TRUE(Broadcast(DBT_DEVICEARRIVAL, DBT_DEVTYP_PORT, L"LPT1"));
    EXPECT_TRUE(Broadcast(DBT_DEVICEARRIVAL, DBT_DEVTYP_PORT, L"COM99"));
    ASSERT_TRUE(adapter.Plug());
    const auto run = station.Wait();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(StartedMasked(ElapsedMasked(run.out)),
              "{\"port\":\"" + adapter.Name() +
                  "\",\"by_id\":null,\"usb\":null,\"started\":\"<time>\",\"commands\":["
                  "{\"command\":\"temperature\",\"ok\":true,\"value\":25,\"sent\":[\"2A-4E-0D\"],"
                  "\"received\":[\"2A-4E-19-0D\"],\"elapsed_ms\":<ms>}],"
                  "\"result\":\"PASS\",\"reason\":null}\n");
    EXPECT_EQ(run.err,
              "lumiforge-cli: waiting for projectors to be plugged in; left alone as there "
              "already: COM" +
                  std::to_string(*present) + " (--now checks them)\n");
}

// Two adapters at once are each checked, side by side, and the station ends
// on its own after the second: one line each, in the order their runs end.
TEST_F(StationTest, CountEndsTheStationAfterThatManyProjectors) {
    Adapter first("PLUG");
    Adapter second("SECOND");
    CliProcess station({"station", "--count", "2", "temperature", "work-time"});
    ASSERT_TRUE(station.Started());
    ASSERT_TRUE(StationListening(station));
    ASSERT_TRUE(first.Plug());
    ASSERT_TRUE(second.Plug());
    const auto run = station.Wait();
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines;
    for (const std::string& line : Lines(run.out)) {
        lines.push_back(SecondsMasked(line));
    }
    std::sort(lines.begin(), lines.end());
    std::vector<std::string> expected = {first.Name() + " PASS 2/2 <s> s",
                                         second.Name() + " PASS 2/2 <s> s"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected) << run.out;
    EXPECT_EQ(run.err, "lumiforge-cli: waiting for projectors to be plugged in\n");
}

// --now takes the ports there at the start as plugged in; no notice is needed.
TEST_F(StationTest, NowRunsThePortsPresentAtTheStart) {
    const auto present = SimCom("PRESENT");
    if (!present) {
        GTEST_SKIP() << "the harness started no simulator named PRESENT";
    }
    const DosName presentName(*present);
    ASSERT_TRUE(presentName.Made());
    const auto run = RunCli({"station", "--now", "--count", "1", "temperature"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(SecondsMasked(Lines(run.out).empty() ? "" : Lines(run.out).front()),
              "COM" + std::to_string(*present) + " PASS 1/1 <s> s")
        << run.out;
    EXPECT_EQ(Lines(run.out).size(), 1u) << run.out;
}

// The adapter pulled out while its commands run: the exchange under way ends,
// no further command is sent, and the run is recorded as failed. SLOW answers
// each after 400 ms: the commands take far longer than the pull under the
// emulator.
constexpr int kSlowCommands = 15;

TEST_F(StationTest, APortPulledOutMidRunEndsThatRunAsFail) {
    Adapter adapter("SLOW");
    const std::vector<std::string> commands(kSlowCommands, "temperature");
    std::vector<std::string> args = {"station", "--count", "1"};
    args.insert(args.end(), commands.begin(), commands.end());
    CliProcess station(args);
    ASSERT_TRUE(station.Started());
    ASSERT_TRUE(StationListening(station));
    ASSERT_TRUE(adapter.Plug());
    ASSERT_TRUE(WaitForSimLog("SLOW", "got 2A-4E-0D", std::chrono::seconds(60))) << SimLog("SLOW");
    ASSERT_TRUE(adapter.Pull());
    const auto run = station.Wait();
    EXPECT_EQ(run.status, 1) << run.err;
    const std::string failed = adapter.Name() + " FAIL pulled out after ";
    ASSERT_EQ(run.out.rfind(failed, 0), 0u) << run.out;
    const int done = std::atoi(run.out.c_str() + failed.size());
    EXPECT_GE(done, 1) << run.out;
    EXPECT_LT(done, kSlowCommands) << "every command ran: the removal was not heard\n" << run.out;
    EXPECT_EQ(run.out.substr(failed.size() + std::to_string(done).size()),
              "/" + std::to_string(kSlowCommands) + "\n")
        << run.out;
}

// Wine cannot send Ctrl+C or Ctrl+Break (GenerateConsoleCtrlEvent fails
// there), but the end of the session, which reaches a console program with a
// window as a message to it, is a stop too: the station, asleep with nothing
// plugged in, wakes and ends as a stop ends it, as SIGTERM.
TEST_F(StationTest, TheSessionEndingStopsAWaitingStation) {
    CliProcess station({"station", "--json", "temperature"});
    ASSERT_TRUE(station.Started());
    const HWND window = StationWindow(station);
    ASSERT_NE(window, nullptr) << station.Wait().err;
    DWORD_PTR agreed = FALSE;
    EXPECT_NE(SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF,
                                  SMTO_ABORTIFHUNG, kDeadlineMs, &agreed),
              0);
    EXPECT_EQ(agreed, static_cast<DWORD_PTR>(TRUE)) << "the station held the session up";
    DWORD_PTR ignored = 0;
    EXPECT_NE(SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG,
                                  kDeadlineMs, &ignored),
              0);
    const auto run = station.Wait();
    EXPECT_EQ(run.status, 128 + 15) << run.err;  // SIGTERM
    EXPECT_EQ(run.out, "") << "no projector was checked";
}

}  // namespace
}  // namespace win32_test
