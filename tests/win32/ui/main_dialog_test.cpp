// The main dialog made by the system's dialog manager from template 102: its
// controls, its set-up, the buttons and the log, the slider, the settings in
// the registry, the About box, the ways it ends and device notifications.
#include <string>
#include <vector>

#include "main_dialog_fixture.h"
#include "stream_capture.h"

namespace win32_test {
namespace {

// Checks the dialog from outside: each case hands Run a script, which works on the live window
// from another thread by sending it messages, then compares texts, control states and the registry
// with literal values. Settings are seeded before Run and read back after it. Log checks share one
// LogReader per script, and each Added() gives just the text since the last read, so steps and
// reads must stay in pairs and in order. Cases that talk to a device skip themselves when its
// simulator is not running.
constexpr wchar_t kGuide[] =
    L"==== GUIDE ====\r\n- Insert Serial Port Firstly!\r\n- Wait And Open UART\r\n"
    L"- Power On Device\r\n- Get SW Version\r\n- Test Item\r\n- Power Down Device\r\n"
    L"- Close UART or Exit Application.\r\n\r\n";
// Follows a [FAIL] line when the command had no open port. A device that refuses a command gives
// [FAIL] without it, so the two failures can be told apart.
constexpr wchar_t kWarn[] = L"WARN: NO Serial Port OPENED!\r\n";

struct Control {
    int id;
    const wchar_t* className;
    const wchar_t* text;  // null: a picture, whose text is the template's
};

// The texts of a dialog with nothing saved and nothing clicked: the log holds just the guide and
// the box its default of 127. A current saved beforehand would change the box.
constexpr Control kControls[] = {
    {IDC_OPEN_COM, L"Button", L"Open COM"},
    {IDC_POWER_DOWN, L"Button", L"Power Down"},
    {IDC_POWER_ON, L"Button", L"Power On"},
    {IDC_LED_ON, L"Button", L"Led On"},
    {IDC_LED_OFF, L"Button", L"Led Off"},
    {IDC_GET_STATUS, L"Button", L"Get Status"},
    {IDC_TEMPERATURE, L"Button", L"Temperature"},
    {IDC_WORK_TIME, L"Button", L"Work Time"},
    {IDC_RESET_TIME, L"Button", L"Reset Time"},
    {IDC_GET_VERSION, L"Button", L"Get Version"},
    {IDC_REFRESH_HDMI, L"Button", L"Refresh HDMI"},
    {IDC_SET_CURRENT, L"Button", L"Set Current"},
    {IDC_LOG, L"Edit", kGuide},
    {IDC_CURRENT_SLIDER, L"msctls_trackbar32", L""},
    {IDC_CURRENT_BOX, L"Edit", L"127"},
    {IDC_LOGO, L"Static", nullptr},
};

// The formats pad with %2u, so 3 gives "[COM 3]", 12 gives "[COM12]" and 123 widens to "[COM123]".
std::wstring ComLine(const wchar_t* format, unsigned number) {
    wchar_t line[64] = {};
    ::swprintf(line, std::size(line), format, number);
    return line;
}

LRESULT SliderPos(HWND dialog) {
    // Stays -1 when the message is not answered, a value outside the slider's 0 to 255, so a
    // failed read cannot pass for a position.
    LRESULT position = -1;
    Send(::GetDlgItem(dialog, IDC_CURRENT_SLIDER), TBM_GETPOS, 0, 0, &position);
    return position;
}

// A key pressed on the slider, as the keyboard's focus on it would send it.
void PressOnSlider(HWND dialog, WPARAM key) {
    // Sent straight to the trackbar, so the keys skip the dialog manager's loop. The trackbar
    // notifies its parent while it handles the key, so the box can be read as soon as this
    // returns.
    const HWND slider = ::GetDlgItem(dialog, IDC_CURRENT_SLIDER);
    Send(slider, WM_KEYDOWN, key, 0);
    Send(slider, WM_KEYUP, key, 0);
}

HWND FocusOf(HWND window) {
    // GetFocus would report on the calling thread, which is the script's and owns no control. This
    // call asks about the thread that owns the window, and fails unless cbSize is filled in first.
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    return ::GetGUIThreadInfo(::GetWindowThreadProcessId(window, nullptr), &info) ? info.hwndFocus
                                                                                  : nullptr;
}

// A device notification as the system hands it: the record stays the
// sender's, so it lives here while the dialog reads it.
struct PortRecord {
    // The system's structure declares its name with one character and lets it run on behind; rest
    // is the room for that.
    DEV_BROADCAST_PORT_W header;
    wchar_t rest[16];
};

// Must send and not post: lParam points at a local, which is gone once this returns. The device
// type sits at the same place in the other kinds of notification record, so volume notices can use
// this one too.
LRESULT Notify(HWND dialog, UINT event, DWORD deviceType, const wchar_t* name) {
    PortRecord record{};
    // Counts the tail as well as the header. The zeroed record also ends the copied name, as the
    // names used here are far shorter than the 16 characters allowed.
    record.header.dbcp_size = sizeof record;
    record.header.dbcp_devicetype = deviceType;
    ::wcsncpy(record.header.dbcp_name, name, std::size(record.rest));
    // Left at 0 when the message times out, which then also fails the callers' comparison with
    // TRUE.
    LRESULT answer = 0;
    EXPECT_TRUE(Send(dialog, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(&record), &answer));
    return answer;
}

// ---- what comes up ----

TEST_F(MainDialogTest, TheTemplateMakesEveryControlWithTheSystemsOwnClass) {
    Run([&](HWND dialog) {
        EXPECT_EQ(TextOf(dialog), L"Tarvesk UV Lumiforge ");
        for (const Control& control : kControls) {
            const HWND item = ::GetDlgItem(dialog, control.id);
            // A fatal assertion in a script leaves just the lambda. Run still cancels the dialog
            // and returns, so a failure here does not hang the test.
            ASSERT_NE(item, nullptr) << "control " << control.id;
            EXPECT_EQ(ClassOf(item), control.className) << "control " << control.id;
            if (control.text != nullptr) {
                EXPECT_EQ(Utf8(TextOf(item)), Utf8(control.text)) << "control " << control.id;
            }
        }
        // The static control answers with its bitmap's handle, 0 meaning that none is set. The
        // check shows that a picture is there, not which one.
        LRESULT logo = 0;
        Send(::GetDlgItem(dialog, IDC_LOGO), STM_GETIMAGE, IMAGE_BITMAP, 0, &logo);
        EXPECT_NE(logo, 0) << "the logo shows bitmap 130";
        // With no OK or Cancel button in the template, Enter and Escape rely on the dialog
        // manager's own IDOK and IDCANCEL commands, which the ending cases below exercise.
        for (const int unused : {1004, 1005, IDOK, IDCANCEL}) {
            EXPECT_EQ(::GetDlgItem(dialog, unused), nullptr) << "control " << unused;
        }
        EXPECT_EQ(FocusOf(dialog), ::GetDlgItem(dialog, IDC_OPEN_COM));
    });
}

TEST_F(MainDialogTest, SetUpGivesTheSliderItsRangeAndTheWindowItsIconAndAboutItem) {
    Run([&](HWND dialog) {
        const HWND slider = ::GetDlgItem(dialog, IDC_CURRENT_SLIDER);
        // Start from -1 so that an unanswered message fails the comparisons instead of looking
        // like a low end of 0.
        LRESULT low = -1, high = -1, ticks = -1;
        Send(slider, TBM_GETRANGEMIN, 0, 0, &low);
        Send(slider, TBM_GETRANGEMAX, 0, 0, &high);
        Send(slider, TBM_GETNUMTICS, 0, 0, &ticks);
        EXPECT_EQ(low, 0);
        EXPECT_EQ(high, 255);
        // Positions 20, 40 and so on up to 240 make 12 ticks, and the two ends bring them to 14.
        EXPECT_EQ(ticks, 14) << "the ends and every 20th position";
        EXPECT_EQ(SliderPos(dialog), 127);

        // The icon the window shows is the one it offers while dragged.
        LRESULT big = 0, small = 0, dragged = 0;
        Send(dialog, WM_GETICON, ICON_BIG, 0, &big);
        Send(dialog, WM_GETICON, ICON_SMALL, 0, &small);
        Send(dialog, WM_QUERYDRAGICON, 0, 0, &dragged);
        EXPECT_NE(big, 0);
        // One icon handle serves both sizes, so a separately loaded small icon would fail here.
        EXPECT_EQ(small, big);
        EXPECT_EQ(dragged, big);

        // FALSE asks for the window's own copy of the menu, where set-up added its entries; TRUE
        // would put the standard menu back.
        const HMENU menu = ::GetSystemMenu(dialog, FALSE);
        ASSERT_NE(menu, nullptr);
        const int count = ::GetMenuItemCount(menu);
        // The positions below are count - 2 and count - 1, so fewer than two entries would make
        // them meaningless.
        ASSERT_GE(count, 2);
        // The state holds several flags at once, so the separator bit is masked out before it is
        // compared.
        EXPECT_EQ(::GetMenuState(menu, count - 2, MF_BYPOSITION) & MF_SEPARATOR, MF_SEPARATOR);
        EXPECT_EQ(::GetMenuItemID(menu, count - 1), IDM_ABOUTBOX);
        wchar_t item[64] = {};
        ::GetMenuStringW(menu, count - 1, item, std::size(item), MF_BYPOSITION);
        // Spelt as UTF-8 bytes, so the check does not depend on how this source file is encoded.
        // The space after the last escape ends it.
        EXPECT_EQ(Utf8(item), "\xE5\x85\xB3\xE4\xBA\x8E Lumiforge(&A)...");
    });
}

TEST_F(MainDialogTest, FirstStartCreatesTheSettingsKeysWithoutAValue) {
    // An empty script is enough: set-up has run by the time the window shows, and Run then cancels
    // the dialog.
    Run([](HWND) {});
    HKEY key = nullptr;
    ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, SettingsKey(kAppName).c_str(), 0, KEY_READ, &key),
              ERROR_SUCCESS);
    ::RegCloseKey(key);
    // Opening the key proves that it exists; this proves that start-up did not also write the
    // default of 127 into it.
    EXPECT_FALSE(SavedCurrent(kAppName));
}

struct Preset {
    // Empty means that no value is in the registry, which differs from a saved 0.
    std::optional<DWORD> saved;
    LRESULT slider;
    const wchar_t* box;
};

class PresetTest : public MainDialogTest, public ::testing::WithParamInterface<Preset> {};

TEST_P(PresetTest, SliderAndBoxStartFromTheSavedCurrent) {
    // The settings must be in place before Run, as the dialog reads them while it sets itself up.
    if (GetParam().saved) {
        SaveCurrent(kAppName, *GetParam().saved);
    }
    Run([&](HWND dialog) {
        EXPECT_EQ(SliderPos(dialog), GetParam().slider);
        EXPECT_EQ(ItemText(dialog, IDC_CURRENT_BOX), GetParam().box);
    });
    // Compares optionals, so a missing value must stay missing, and the out-of-range 300 must
    // still be 300 although the dialog showed 127.
    EXPECT_EQ(SavedCurrent(kAppName), GetParam().saved) << "start-up writes nothing";
}

// Both ends of the range, 0 and 255, are taken as saved. No value at all, or 300, which is past
// the end, falls back to 127.
INSTANTIATE_TEST_SUITE_P(Saved, PresetTest,
                         ::testing::Values(Preset{std::nullopt, 127, L"127"},
                                           Preset{200, 200, L"200"}, Preset{0, 0, L"0"},
                                           Preset{255, 255, L"255"}, Preset{300, 127, L"127"}));

// ---- buttons, slider and log ----

TEST_F(MainDialogTest, WithNoPortOpenAClickFailsAndWarnsAndOtherCommandsWriteNothing) {
    Run([&](HWND dialog) {
        LogReader log(dialog);
        ASSERT_TRUE(Click(dialog, IDC_POWER_ON));
        EXPECT_EQ(log.Added(), std::wstring(L"Power On:\t\t[FAIL]\r\n") + kWarn);

        const HWND button = ::GetDlgItem(dialog, IDC_LED_OFF);
        // The command a button press would send, made by hand: it must be handled just as the real
        // click above was.
        Send(dialog, WM_COMMAND, MAKEWPARAM(IDC_LED_OFF, BN_CLICKED),
             reinterpret_cast<LPARAM>(button));
        EXPECT_EQ(log.Added(), std::wstring(L"Set LED Off:\t\t[FAIL]\r\n") + kWarn);

        // The same button, but a focus notice and not a click. Together with the next message, for
        // an id that has no control, it must leave the log alone.
        Send(dialog, WM_COMMAND, MAKEWPARAM(IDC_LED_OFF, BN_SETFOCUS),
             reinterpret_cast<LPARAM>(button));
        Send(dialog, WM_COMMAND, MAKEWPARAM(1004, BN_CLICKED), 0);
        // One read covers both messages, so a line written by either would show.
        EXPECT_EQ(log.Added(), L"");
    });
}

TEST_F(MainDialogTest, SliderKeysMoveTheBoxAndSetCurrentWithNoPortSavesNothing) {
    Run([&](HWND dialog) {
        // End, Home and Right in this order give 255, 0 and 1. Home has to come before Right,
        // since the single step is counted from 0.
        PressOnSlider(dialog, VK_END);
        EXPECT_EQ(ItemText(dialog, IDC_CURRENT_BOX), L"255");
        PressOnSlider(dialog, VK_HOME);
        EXPECT_EQ(ItemText(dialog, IDC_CURRENT_BOX), L"0");
        PressOnSlider(dialog, VK_RIGHT);
        EXPECT_EQ(ItemText(dialog, IDC_CURRENT_BOX), L"1");
        EXPECT_EQ(SliderPos(dialog), 1);

        // Made after the key presses, so it starts from the log as they left it.
        LogReader log(dialog);
        ASSERT_TRUE(Click(dialog, IDC_SET_CURRENT));
        EXPECT_EQ(log.Added(), std::wstring(L"Set Current:\t\t[FAIL]\r\n") + kWarn);
    });
    // Read after the dialog has ended, so a save on closing would be caught as well as one on the
    // failed command.
    EXPECT_FALSE(SavedCurrent(kAppName));
}

TEST_F(MainDialogTest, OpenComFindsTheSimulatorAndEveryButtonWritesItsLine) {
    const auto com = SimulatorCom(kProjector);
    if (!com) {
        GTEST_SKIP() << "no simulator on a COM port";
    }
    Run([&](HWND dialog) {
        LogReader log(dialog);
        ASSERT_TRUE(Click(dialog, IDC_OPEN_COM));
        // Fatal, because the steps below mean nothing without an open port.
        ASSERT_EQ(log.Added(), ComLine(L"[COM%2u] Open:\t\t[DONE]\r\n", *com));
        // The same button opens and closes. Its caption tells which comes next, and the second
        // click on it below closes the port.
        EXPECT_EQ(ItemText(dialog, IDC_OPEN_COM), L"Close COM");

        ASSERT_TRUE(Click(dialog, IDC_POWER_ON));
        EXPECT_EQ(log.Added(), L"Power On:\t\t[DONE]\r\n");
        ASSERT_TRUE(Click(dialog, IDC_LED_ON));
        EXPECT_EQ(log.Added(), L"Set LED On:\t\t[DONE]\r\n");
        ASSERT_TRUE(Click(dialog, IDC_GET_STATUS));
        // The state is padded to four characters, so "On" has two spaces before it.
        EXPECT_EQ(log.Added(), L"LED Status:\t\t[  On]\r\n");
        ASSERT_TRUE(Click(dialog, IDC_TEMPERATURE));
        EXPECT_EQ(log.Added(), L"Get Temperature: 36 \u2103\r\n");

        // The slider moved as the trackbar reports a drag's end.
        const HWND slider = ::GetDlgItem(dialog, IDC_CURRENT_SLIDER);
        // Setting the position from code does not make a trackbar notify its parent, so the scroll
        // message has to be sent separately. The box would otherwise keep its old text.
        Send(slider, TBM_SETPOS, TRUE, 200);
        Send(dialog, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 200),
             reinterpret_cast<LPARAM>(slider));
        EXPECT_EQ(ItemText(dialog, IDC_CURRENT_BOX), L"200");
        EXPECT_FALSE(SavedCurrent(kAppName)) << "moving the slider saves nothing";
        ASSERT_TRUE(Click(dialog, IDC_SET_CURRENT));
        EXPECT_EQ(log.Added(), L"Set Current:\t\t[DONE]\r\n");
        // The value reaches the registry once the device has accepted the command: it was missing
        // after the slider moved and is 200 after [DONE].
        EXPECT_EQ(SavedCurrent(kAppName), 200u);

        ASSERT_TRUE(Click(dialog, IDC_OPEN_COM));
        EXPECT_EQ(log.Added(), ComLine(L"[COM%2u] Close:\t\t[DONE]\r\n", *com));
        EXPECT_EQ(ItemText(dialog, IDC_OPEN_COM), L"Open COM");
        // Shows that the port is really closed and not just the caption changed, as the command
        // now fails for want of a port.
        ASSERT_TRUE(Click(dialog, IDC_POWER_DOWN));
        EXPECT_EQ(log.Added(), std::wstring(L"Power Down:\t\t[FAIL]\r\n") + kWarn);
    });
}

// The scan takes the lowest COM number it can open, so this case needs the
// refusing simulator to be the only one, or the lowest.
TEST_F(MainDialogTest, ARefusedSetCurrentKeepsTheSavedValue) {
    const auto projector = SimulatorCom(kProjector);
    const auto refusing = SimulatorCom(kRefusing);
    // With the projector on COM3 and the refusing one on COM5 the scan would open the projector,
    // so the case is skipped; the other way round it runs.
    if (!refusing || (projector && *projector < *refusing)) {
        GTEST_SKIP() << "no refusing simulator on the lowest COM port";
    }
    SaveCurrent(kAppName, 42);
    Run([&](HWND dialog) {
        LogReader log(dialog);
        ASSERT_TRUE(Click(dialog, IDC_OPEN_COM));
        ASSERT_EQ(log.Added(), ComLine(L"[COM%2u] Open:\t\t[DONE]\r\n", *refusing));
        // Moves the slider to 255, away from the saved 42, so a value wrongly stored after the
        // refusal would show at the end.
        PressOnSlider(dialog, VK_END);
        ASSERT_TRUE(Click(dialog, IDC_SET_CURRENT));
        // No warning follows, because a port is open and it was the device that said no.
        EXPECT_EQ(log.Added(), L"Set Current:\t\t[FAIL]\r\n");
    });
    EXPECT_EQ(SavedCurrent(kAppName), 42u);
}

// ---- the system menu and the ways the window ends ----

TEST_F(MainDialogTest, EveryAboutCommandOfTheSystemMenuRunsTheAboutBoxOwnedByTheWindow) {
    Run([&](HWND dialog) {
        const DWORD thread = ::GetWindowThreadProcessId(dialog, nullptr);
        // The system uses the low four bits of a system command itself, so a handler has to mask
        // them off. The second command sets all four and must open the box just the same.
        for (const WPARAM command : {WPARAM{IDM_ABOUTBOX}, WPARAM{IDM_ABOUTBOX | 0xF}}) {
            // Posted: the box runs modally inside the handler.
            ::PostMessageW(dialog, WM_SYSCOMMAND, command, 0);
            // Looks for a dialog owned by this one, so the main window itself cannot match.
            const HWND about = WaitForDialog(thread, dialog);
            ASSERT_NE(about, nullptr) << "command " << command;
            EXPECT_EQ(TextOf(about), L"About Lumiforge");
            EXPECT_FALSE(::IsWindowEnabled(dialog)) << "the main window waits for the box";
            ASSERT_TRUE(Click(about, IDOK));
            // Both waits are needed before the next round. Otherwise the search could find the old
            // box on its way out, or the main window could still be disabled.
            EXPECT_TRUE(WaitUntil([&] { return !::IsWindow(about); }));
            EXPECT_TRUE(WaitUntil([&] { return ::IsWindowEnabled(dialog) != FALSE; }));
        }
    });
}

TEST_F(MainDialogTest, SystemCommandsOtherThanAboutGetTheSystemsHandling) {
    Run([&](HWND dialog) {
        // Wine passes a minimise through the X server, whose answer may come
        // after the command returned: the state is waited for.
        Send(dialog, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        EXPECT_TRUE(WaitUntil([&] { return ::IsIconic(dialog) != FALSE; }));
        Send(dialog, WM_PAINT, 0, 0);  // the icon drawn in the middle
        // Restoring tests the other direction, and shows that the minimised window still passes
        // commands on.
        Send(dialog, WM_SYSCOMMAND, SC_RESTORE, 0);
        EXPECT_TRUE(WaitUntil([&] { return ::IsIconic(dialog) == FALSE; }));
    });
}

struct Ending {
    // Becomes the suffix of the test's name, so it has to be unique and made of letters, digits or
    // underscores.
    const char* name;
    std::function<void(HWND)> action;
    // What DoModal must return, and so the command that ended the dialog.
    INT_PTR result;
};

class EndingTest : public MainDialogTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(EndingTest, TheWindowEndsWithTheCommandItsWayGives) {
    EXPECT_EQ(Run([&](HWND dialog) {
                  GetParam().action(dialog);
                  // Holds the script back until the window has gone. Returning at once would let
                  // the clean-up post its own IDCANCEL, which could overtake the Enter case and
                  // spoil its IDOK.
                  WaitUntil([&] { return !::IsWindow(dialog); });
              }),
              GetParam().result);
}

// Keys go through the dialog manager's own loop, so they are posted.
INSTANTIATE_TEST_SUITE_P(
    Ways, EndingTest,
    ::testing::Values(
        Ending{"CloseBox", [](HWND dialog) { ::PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); },
               IDCANCEL},
        Ending{"Close", [](HWND dialog) { ::PostMessageW(dialog, WM_CLOSE, 0, 0); }, IDCANCEL},
        Ending{"Escape",
               [](HWND dialog) {
                   ::PostMessageW(::GetDlgItem(dialog, IDC_OPEN_COM), WM_KEYDOWN, VK_ESCAPE, 0);
               },
               IDCANCEL},
        Ending{"EnterOnTheSlider",
               [](HWND dialog) {
                   // The focus starts on Open COM, where Enter would press that button. It is
                   // moved to the slider by a sent message, so the move is complete before the key
                   // is posted.
                   const HWND slider = ::GetDlgItem(dialog, IDC_CURRENT_SLIDER);
                   Send(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(slider), TRUE);
                   ::PostMessageW(slider, WM_KEYDOWN, VK_RETURN, 0);
               },
               IDOK}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- serial ports coming and going ----

TEST_F(MainDialogTest, PortNoticesWriteTheirLinesAndAnswerTrue) {
    Run([&](HWND dialog) {
        LogReader log(dialog);
        struct Notice {
            UINT event;
            DWORD type;
            const wchar_t* name;
            const wchar_t* line;  // in the log; an arrival's also goes to standard output
        };
        // The first four rows are port arrivals and write a line. The other four, a removal with
        // no port open, a volume, a removal query and a general change, write nothing but must
        // still be answered with TRUE.
        const Notice notices[] = {
            {DBT_DEVICEARRIVAL, DBT_DEVTYP_PORT, L"COM12", L"INFO: [COM12] Detected!\r\n"},
            {DBT_DEVICEARRIVAL, DBT_DEVTYP_PORT, L"COM3", L"INFO: [COM 3] Detected!\r\n"},
            {DBT_DEVICEARRIVAL, DBT_DEVTYP_PORT, L"COM123", L"INFO: [COM12] Detected!\r\n"},
            {DBT_DEVICEARRIVAL, DBT_DEVTYP_PORT, L"LPT1", L"INFO: [COM12] Detected!\r\n"},
            {DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_PORT, L"COM7", L""},
            {DBT_DEVICEARRIVAL, DBT_DEVTYP_VOLUME, L"COM4", L""},
            {DBT_DEVICEQUERYREMOVE, DBT_DEVTYP_PORT, L"COM5", L""},
            {DBT_DEVNODES_CHANGED, 0, L"", L""},
        };
        for (const Notice& notice : notices) {
            // A new capture for each notice, so the text compared belongs to that notice alone.
            StreamCapture out(STD_OUTPUT_HANDLE, 1);
            EXPECT_EQ(Notify(dialog, notice.event, notice.type, notice.name), TRUE);
            std::string traced = out.Text();
            EXPECT_EQ(log.Added(), notice.line) << Utf8(notice.name);
            std::erase(traced, '\r');  // a text-mode stream ends its lines in CR LF
            // The log's line ends in CR LF, so its CR is dropped too and both sides end in a plain
            // LF. For silent notices both sides are empty.
            std::wstring shown = notice.line;
            std::erase(shown, L'\r');
            EXPECT_EQ(traced, Utf8(shown)) << Utf8(notice.name);
        }
        // Arrivals are just reported: none of them may open a port.
        EXPECT_EQ(ItemText(dialog, IDC_OPEN_COM), L"Open COM");
    });
}

TEST_F(MainDialogTest, ARemovedPortClosesTheOpenOneAndTheNextCommandWarns) {
    const auto com = SimulatorCom(kProjector);
    if (!com) {
        GTEST_SKIP() << "no simulator on a COM port";
    }
    Run([&](HWND dialog) {
        LogReader log(dialog);
        ASSERT_TRUE(Click(dialog, IDC_OPEN_COM));
        ASSERT_EQ(log.Added(), ComLine(L"[COM%2u] Open:\t\t[DONE]\r\n", *com));
        // The notice need not name the port that is open. The dialog closes its port all the same,
        // and the line carries the notice's number.
        EXPECT_EQ(Notify(dialog, DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_PORT, L"COM123"), TRUE);
        EXPECT_EQ(log.Added(), L"[COM123] Close:\t\t[DONE]\r\n");
        EXPECT_EQ(ItemText(dialog, IDC_OPEN_COM), L"Open COM");
        // The port must be gone for the commands too, not just in the caption.
        ASSERT_TRUE(Click(dialog, IDC_POWER_ON));
        EXPECT_EQ(log.Added(), std::wstring(L"Power On:\t\t[FAIL]\r\n") + kWarn);
    });
}

}  // namespace
}  // namespace win32_test
