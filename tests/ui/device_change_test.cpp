// The main dialog's reaction to device notifications, fed to the running window
// in the records the platform sends: arrivals and removals of COM3, COM12 and
// COM123, removals with and without an open port, names that are not COM…,
// devices that are not ports and other events; each with its exact log and
// standard output lines.
#include <gtest/gtest.h>

#include <QTest>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "main_dialog_fixture.h"
#include "platform/app.h"
#include "platform/commctrl.h"
#include "platform/device_record.h"
#include "res/resource.h"
#include "support/dialog_driver.h"
#include "support/scoped_config_home.h"
#include "support/sim_process.h"
#include "support/stdout_capture.h"
#include "ui/lumiforge_dlg.h"

namespace {

using test_support::ControlOf;
using test_support::RunModal;
using test_support::TextOf;

// Follows a failed command in the log when no port is open. Log lines end in CR LF, standard
// output lines in LF alone.
constexpr char kWarn[] = "WARN: NO Serial Port OPENED!\r\n";

// A storage volume's record: not a port, and shorter than a port record.
struct VolumeRecord {
    // The size covers the whole record, not just the header, as the platform's device messages
    // require.
    DEV_BROADCAST_HDR header{sizeof(VolumeRecord), DBT_DEVTYP_VOLUME, 0};
    DWORD unitMask = 1u << 4;
    WORD flags = 0;
};

enum class Record { kPort, kInterface, kVolume, kNone };

struct Notice {
    UINT event;
    Record record;
    // Null for kVolume and kNone, whose branches in Send do not read it.
    const char16_t* name;  // of a port or interface record
};

struct NoticeCase {
    const char* what;
    bool portOpen;                 // the simulator on COM3, opened first
    std::optional<Notice> before;  // a notice whose lines are not looked at
    Notice notice;
    const char* log;
    const char* out;
    const char* caption;
};

constexpr Notice Arrival(const char16_t* name) {
    return {DBT_DEVICEARRIVAL, Record::kPort, name};
}
constexpr Notice Removal(const char16_t* name) {
    return {DBT_DEVICEREMOVECOMPLETE, Record::kPort, name};
}

// An arrival goes to both the log and standard output and reads at most two digits, so COM123 is
// reported as COM12; a closing goes to the log alone and has the whole number. A one-digit number
// is padded to two places, as in [COM 3]. A port removal closes the open port whatever number it
// names. LPT1 gives no number, so the line shows the one held before: 12 from the earlier arrival,
// or 3 from the port that was opened.
const NoticeCase kCases[] = {
    {"COM3 arrives",
     false,
     {},
     Arrival(u"COM3"),
     "INFO: [COM 3] Detected!\r\n",
     "INFO: [COM 3] Detected!\n",
     "Open COM"},
    {"COM12 arrives",
     false,
     {},
     Arrival(u"COM12"),
     "INFO: [COM12] Detected!\r\n",
     "INFO: [COM12] Detected!\n",
     "Open COM"},
    {"COM123 arrives: two digits read",
     false,
     {},
     Arrival(u"COM123"),
     "INFO: [COM12] Detected!\r\n",
     "INFO: [COM12] Detected!\n",
     "Open COM"},
    {"an arrival leaves the open port open",
     true,
     {},
     Arrival(u"COM5"),
     "INFO: [COM 5] Detected!\r\n",
     "INFO: [COM 5] Detected!\n",
     "Close COM"},
    {"the open port pulled out",
     true,
     {},
     Removal(u"COM3"),
     "[COM 3] Close:\t\t[DONE]\r\n",
     "",
     "Open COM"},
    {"another port pulled out closes the open one",
     true,
     {},
     Removal(u"COM7"),
     "[COM 7] Close:\t\t[DONE]\r\n",
     "",
     "Open COM"},
    {"COM123 pulled out: the whole number",
     true,
     {},
     Removal(u"COM123"),
     "[COM123] Close:\t\t[DONE]\r\n",
     "",
     "Open COM"},
    {"a port pulled out with none open", false, {}, Removal(u"COM3"), "", "", "Open COM"},
    {"a parallel port: the number held before", false, Arrival(u"COM12"), Arrival(u"LPT1"),
     "INFO: [COM12] Detected!\r\n", "INFO: [COM12] Detected!\n", "Open COM"},
    {"a parallel port pulled out still closes",
     true,
     {},
     Removal(u"LPT1"),
     "[COM 3] Close:\t\t[DONE]\r\n",
     "",
     "Open COM"},
    {"a volume arrives",
     true,
     {},
     {DBT_DEVICEARRIVAL, Record::kVolume, nullptr},
     "",
     "",
     "Close COM"},
    {"a volume leaves",
     true,
     {},
     {DBT_DEVICEREMOVECOMPLETE, Record::kVolume, nullptr},
     "",
     "",
     "Close COM"},
    {"a device interface arrives",
     true,
     {},
     {DBT_DEVICEARRIVAL, Record::kInterface, u"/dev/ttyUSB0"},
     "",
     "",
     "Close COM"},
    {"a device interface leaves",
     true,
     {},
     {DBT_DEVICEREMOVECOMPLETE, Record::kInterface, u"/dev/ttyUSB0"},
     "",
     "",
     "Close COM"},
    {"a removal query",
     true,
     {},
     {DBT_DEVICEQUERYREMOVE, Record::kPort, u"COM3"},
     "",
     "",
     "Close COM"},
    {"the device tree changed",
     true,
     {},
     {DBT_DEVNODES_CHANGED, Record::kNone, nullptr},
     "",
     "",
     "Close COM"},
};

class DeviceChangeTest : public ::testing::TestWithParam<NoticeCase>,
                         protected ui_test::MainDialogFixture {
  protected:
    // Sends the notice as the platform does; the record lives while it is handled.
    LRESULT Send(const Notice& notice) {
        LPARAM param = 0;
        std::optional<platform::DeviceRecord> record;
        // This record and the optional above it are declared outside the switch, because param
        // refers to one of them until SendMessage has returned.
        VolumeRecord volume;
        switch (notice.record) {
            case Record::kPort:
                record = platform::DeviceRecord::Port(notice.name);
                break;
            case Record::kInterface:
                record = platform::DeviceRecord::Interface(GUID_DEVINTERFACE_COMPORT, notice.name);
                break;
            case Record::kVolume:
                param = reinterpret_cast<LPARAM>(&volume);
                break;
            case Record::kNone:
                break;
        }
        if (record) {
            param = record->Param();
        }
        // SendMessage returns only after the handler has run, so records that are local to this
        // method live long enough.
        return dlg.SendMessage(WM_DEVICECHANGE, notice.event, param);
    }

    // Held by the fixture so that the simulator outlives the test body; stays null in rows without
    // an open port.
    std::unique_ptr<test_support::SimProcess> sim;
};

TEST_P(DeviceChangeTest, WritesItsLinesAndAnswersTrue) {
    const NoticeCase& row = GetParam();
    if (row.portOpen) {
        sim = std::make_unique<test_support::SimProcess>(std::vector<std::string>{"--com", "3"});
    }
    std::string log, caption;
    LRESULT result = 0;
    RunModal(dlg, [&] {
        if (row.portOpen) {
            // A failed ASSERT leaves only this lambda, not the test. result then keeps its 0, so
            // the check for TRUE after RunModal fails as well.
            ASSERT_EQ(Click(IDC_OPEN_COM), "[COM 3] Open:\t\t[DONE]\r\n");
        }
        if (row.before) {
            Send(*row.before);
        }
        // Opening the port and the earlier notice can write lines of their own. Throwing away the
        // output so far and noting the log's length leaves just what this notice adds.
        out.Take();
        const size_t start = Log().size();
        result = Send(row.notice);
        log = Log().substr(start);
        caption = Caption();
    });
    // The handler must answer TRUE to the events it ignores too, the removal query among them.
    EXPECT_EQ(result, TRUE) << row.what;
    EXPECT_EQ(log, row.log) << row.what;
    EXPECT_EQ(out.Take(), row.out) << row.what;
    EXPECT_EQ(caption, row.caption) << row.what;
}

// The descriptions hold spaces and colons, which test names may not, so the index names the case
// and row.what goes into the messages.
INSTANTIATE_TEST_SUITE_P(Notices, DeviceChangeTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

// The rest of the window follows what the handler did to the port.
class DeviceChangeAfterTest : public DeviceChangeTest {};

// Send does not call GetParam(), which would fail under TEST_F, where there is no parameter.
TEST_F(DeviceChangeAfterTest, PortPulledOutIsReallyClosedAndTheNextCommandWarns) {
    sim = std::make_unique<test_support::SimProcess>(std::vector<std::string>{"--com", "3"});
    std::string next;
    bool freed = false;
    RunModal(dlg, [&] {
        ASSERT_EQ(Click(IDC_OPEN_COM), "[COM 3] Open:\t\t[DONE]\r\n");
        Send(Removal(u"COM7"));
        next = Click(IDC_POWER_ON);
        // The simulator is still running, so COM3 exists; a second port object can open it only
        // once the dialog has released it.
        CUartPort other;
        freed = other.Open(3);
    });
    EXPECT_EQ(next, std::string("Power On:\t\t[FAIL]\r\n") + kWarn);
    EXPECT_TRUE(freed) << "the dialog let go of COM3";
}

TEST_F(DeviceChangeAfterTest, RemovalWithNoPortOpenNamesTheNextFailedScan) {
    std::string arrived, scan;
    RunModal(dlg, [&] {
        // This leaves 12 as the held number, and with no simulator running the open fails as
        // COM12. The removal further down closes nothing, but it leaves 123 as the held number,
        // which the next failed open then names.
        Send(Arrival(u"COM123"));
        arrived = Click(IDC_OPEN_COM);
        Send(Removal(u"COM123"));
        scan = Click(IDC_OPEN_COM);
    });
    EXPECT_EQ(arrived, "[COM12] Open:\t\t[FAIL]\r\n");
    EXPECT_EQ(scan, "[COM123] Open:\t\t[FAIL]\r\n");
}

}  // namespace
