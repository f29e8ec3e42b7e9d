// Device notifications through the dialog framework, with a template of its
// own and a real ports folder: which window gets which record, what a sign-up
// accepts, and that watching ends with the last signed-up window and starts
// afresh (in the folders of that moment) with the next.
#include <gtest/gtest.h>

#include <QString>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/commctrl.h"
#include "platform/dbt.h"
#include "platform/dialog.h"
#include "platform/gdi.h"
#include "platform/port_names.h"
#include "platform/resources.h"
#include "support/dialog_driver.h"
#include "support/pty_pair.h"
#include "support/scoped_config_home.h"

namespace {

namespace fs = std::filesystem;
using platform::resources::DialogTemplate;

// The number ties the template below to ListeningDialog's constructor, so both must keep using
// this constant.
constexpr WORD kDialog = 9;
constexpr DialogTemplate kDialogs[] = {
    {kDialog,
     WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT,
     0,
     0,
     0,
     80,
     40,
     u"Listener",
     {u"MS Shell Dlg", 9, FW_NORMAL, 0, DEFAULT_CHARSET},
     {}},
};

}  // namespace

// The test program supplies its own resources through this definition. It has to sit outside the
// unnamed namespace, which is why that is closed above and reopened below. The static is built on
// the first call and lives until the program ends, so the returned reference stays valid.
const platform::resources::Module& platform::resources::ExecutableModule() {
    static const Module module{kDialogs, {}, {}};
    return module;
}

namespace {

// A notice as a window saw it: "+port COM7", "-interface <path>".
using Seen = std::vector<std::string>;

// A GUID is 16 bytes without padding, so comparing raw memory compares exactly its fields.
bool IsComPortClass(const GUID& guid) {
    return std::memcmp(&guid, &GUID_DEVINTERFACE_COMPORT, sizeof guid) == 0;
}

// Turns one WM_DEVICECHANGE into text, so that tests can compare whole sequences and a failure
// prints readably. lParam must point to a record that starts with DEV_BROADCAST_HDR;
// dbch_devicetype then decides which larger record it is read as. The text is a copy, so nothing
// refers to the record afterwards.
std::string Describe(WPARAM event, LPARAM lParam) {
    const std::string sign = event == DBT_DEVICEARRIVAL          ? "+"
                             : event == DBT_DEVICEREMOVECOMPLETE ? "-"
                                                                 : "?";
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
    if (header->dbch_devicetype == DBT_DEVTYP_PORT) {
        const auto* port = reinterpret_cast<const DEV_BROADCAST_PORT_W*>(header);
        // The record's size covers the fields before the name, then the name and its terminator at
        // two bytes a character: "COM7" adds (4 + 1) * 2 = 10 bytes. A different size lengthens
        // the text, which makes the comparison in the test fail.
        const size_t expected = offsetof(DEV_BROADCAST_PORT_W, dbcp_name) +
                                (std::char_traits<char16_t>::length(port->dbcp_name) + 1) * 2;
        return sign + "port " + QString::fromUtf16(port->dbcp_name).toStdString() +
               (header->dbch_size == expected ? "" : " (wrong size)");
    }
    if (header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
        const auto* device = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header);
        return sign + (IsComPortClass(device->dbcc_classguid) ? "interface " : "other class ") +
               QString::fromUtf16(device->dbcc_name).toStdString();
    }
    // Other device types are written down by number instead of dropped, so an unexpected record
    // shows up as a difference in the list.
    return sign + "type " + std::to_string(header->dbch_devicetype);
}

// Keeps each device notice in order of arrival. The list outlives the modal run, so tests wait on
// it while the dialog is open and compare it once the dialog has closed.
class ListeningDialog : public CDialog {
  public:
    ListeningDialog() : CDialog(kDialog) {}
    Seen seen;

  protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_DEVICECHANGE) {
            seen.push_back(Describe(wParam, lParam));
        }
        // Device changes go on to the base class like every other message; recording them does not
        // consume them.
        return CDialog::WindowProc(message, wParam, lParam);
    }
};

// Builds a filter that is well formed in size and type. Tests that need a bad one start from this
// and spoil a single field, so a refusal can only come from that field.
DEV_BROADCAST_DEVICEINTERFACE_W Filter(const GUID& classGuid = {}) {
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = classGuid;
    return filter;
}

// With the all-classes flag the filter's class is ignored, so it is left zeroed. The filter itself
// exists only for the duration of the call.
HDEVNOTIFY SignUpForAll(CWnd& window) {
    auto filter = Filter();
    return RegisterDeviceNotificationW(
        window.GetSafeHwnd(), &filter,
        DEVICE_NOTIFY_WINDOW_HANDLE | DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
}

// Open inotify descriptors of this process.
int WatchDescriptors() {
    int count = 0;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        // A descriptor that vanishes during the walk yields an empty path instead of an exception,
        // and so is not counted. The total is for the whole process, so callers compare it with an
        // earlier count.
        std::error_code error;
        if (fs::read_symlink(fd.path(), error).string() == "anon_inode:inotify") {
            ++count;
        }
    }
    return count;
}

class DeviceNotifyTest : public ::testing::Test {
  protected:
    // The members are already built when this body runs, but no dialog is open yet: the Qt
    // application and the common controls are there before the first RunModal.
    DeviceNotifyTest() {
        test_support::EnsureQtApplication();
        const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
        InitCommonControlsEx(&controls);
    }

    // The folder is asked for on each call, so the path belongs to whatever ports folder is
    // current at that moment.
    fs::path Entry(unsigned n) const { return platform::PortsFolder() / platform::ComEntryName(n); }
    void Link(unsigned n) const { home.LinkPort(n, pty.SlavePath()); }

    // Waits for at least count notices since the dialog was built, not since the last wait.
    // Surplus ones also satisfy it; the exact lists are compared afterwards.
    static bool AwaitSeen(const ListeningDialog& dialog, size_t count) {
        return test_support::WaitFor([&] { return dialog.seen.size() >= count; });
    }

    // Members are destroyed in reverse order: the dialog first, then the terminal pair, and the
    // configuration folder last.
    test_support::ScopedConfigHome home;
    test_support::PtyPair pty;
    ListeningDialog first;
};

// The second dialog runs inside the first one's steps, so both windows are open for the same
// change, and only the outer one has signed up. The arrival is awaited before the entry is
// removed, which keeps the two changes apart. Counts are cumulative: 2 then 4 for the signed-up
// window, 1 then 2 for the other.
TEST_F(DeviceNotifyTest, SignedUpWindowGetsPortAndInterfaceRecordsOthersThePortRecordOnly) {
    ListeningDialog other;
    test_support::RunModal(first, [&] {
        ASSERT_NE(SignUpForAll(first), nullptr);
        test_support::RunModal(other, [&] {
            Link(7);
            ASSERT_TRUE(AwaitSeen(first, 2));
            ASSERT_TRUE(AwaitSeen(other, 1));
            fs::remove(Entry(7));
            ASSERT_TRUE(AwaitSeen(first, 4));
            ASSERT_TRUE(AwaitSeen(other, 2));
        });
    });
    const std::string entry = Entry(7).string();
    EXPECT_EQ(first.seen,
              (Seen{"+port COM7", "+interface " + entry, "-port COM7", "-interface " + entry}));
    EXPECT_EQ(other.seen, (Seen{"+port COM7", "-port COM7"}));
}

struct ClassCase {
    GUID classGuid;
    bool interfaces;
};

class FilterClassTest : public DeviceNotifyTest, public ::testing::WithParamInterface<ClassCase> {};

// Without DEVICE_NOTIFY_ALL_INTERFACE_CLASSES the filter's class decides.
TEST_P(FilterClassTest, InterfaceRecordsFollowTheFiltersClass) {
    test_support::RunModal(first, [&] {
        auto filter = Filter(GetParam().classGuid);
        ASSERT_NE(
            RegisterDeviceNotificationW(first.GetSafeHwnd(), &filter, DEVICE_NOTIFY_WINDOW_HANDLE),
            nullptr);
        Link(3);
        // The result is not checked here, because a notice that never came makes the list
        // comparison below fail and shows what did arrive.
        AwaitSeen(first, GetParam().interfaces ? 2 : 1);
    });
    const Seen expected = GetParam().interfaces
                              ? Seen{"+port COM3", "+interface " + Entry(3).string()}
                              : Seen{"+port COM3"};
    EXPECT_EQ(first.seen, expected);
}

// A real interface class other than the COM port one: the sign-up succeeds, but no interface
// record may follow.
constexpr GUID kHidClass = {
    0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

INSTANTIATE_TEST_SUITE_P(Classes, FilterClassTest,
                         ::testing::Values(ClassCase{GUID_DEVINTERFACE_COMPORT, true},
                                           ClassCase{kHidClass, false}));

TEST_F(DeviceNotifyTest, SignUpNeedsALiveWindowAndADeviceInterfaceFilter) {
    test_support::RunModal(first, [&] {
        const HWND window = first.GetSafeHwnd();
        auto good = Filter();
        // The size claims a full port record, so the device type is what must get this filter
        // refused.
        DEV_BROADCAST_HDR portFilter{sizeof(DEV_BROADCAST_PORT_W), DBT_DEVTYP_PORT, 0};
        auto shortFilter = Filter();
        // The type is right, but the size covers only the common header and leaves no room for the
        // class.
        shortFilter.dbcc_size = sizeof(DEV_BROADCAST_HDR);
        constexpr DWORD kServiceHandle = 1;
        EXPECT_EQ(RegisterDeviceNotificationW(nullptr, &good, 0), nullptr);
        EXPECT_EQ(RegisterDeviceNotificationW(reinterpret_cast<HANDLE>(&good), &good, 0), nullptr)
            << "not a window";
        EXPECT_EQ(RegisterDeviceNotificationW(window, nullptr, 0), nullptr);
        EXPECT_EQ(RegisterDeviceNotificationW(window, &portFilter, 0), nullptr);
        EXPECT_EQ(RegisterDeviceNotificationW(window, &shortFilter, 0), nullptr);
        EXPECT_EQ(RegisterDeviceNotificationW(window, &good, kServiceHandle), nullptr);
        // The same window and filter are accepted once nothing is wrong with them, so the refusals
        // above come from the one thing changed in each.
        EXPECT_NE(RegisterDeviceNotificationW(window, &good, 0), nullptr);
    });
}

TEST_F(DeviceNotifyTest, WatchingEndsWithTheLastSignedUpWindowAndStartsAfreshWithTheNext) {
    // Taken before any sign-up, since other parts of the process may hold inotify descriptors of
    // their own.
    const int before = WatchDescriptors();
    int during = 0;
    test_support::RunModal(first, [&] {
        SignUpForAll(first);
        // Must be counted inside the steps: when RunModal returns, the window is gone and the
        // watch with it.
        during = WatchDescriptors();
    });
    EXPECT_EQ(during, before + 1);
    EXPECT_EQ(WatchDescriptors(), before) << "nothing watches once the window is gone";

    // The next window lives in another configuration folder.
    test_support::ScopedConfigHome elsewhere;
    ListeningDialog second;
    test_support::RunModal(second, [&] {
        SignUpForAll(second);
        // The port appears only in the new folder, so a watch still on the first folder would miss
        // it and the wait below would fail.
        elsewhere.LinkPort(12, pty.SlavePath());
        ASSERT_TRUE(AwaitSeen(second, 2));
    });
    // A failed assertion above ends only the steps, not the test.
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(second.seen.front(), "+port COM12");
    EXPECT_EQ(first.seen, Seen{});
}

}  // namespace
