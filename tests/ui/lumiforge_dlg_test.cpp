// The main dialog in a real Qt window on the offscreen platform, driven with
// clicks and keys, against the projector simulator over a pseudo-terminal:
// every button's log line, the WARN rule, the port scan and its close branch,
// saving the current, the slider, the dialog keys and the About box.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "main_dialog_fixture.h"
#include "platform/app.h"
#include "platform/commctrl.h"
#include "platform/dbt.h"
#include "platform/nls.h"
#include "res/art.h"
#include "res/resource.h"
#include "support/child_process.h"
#include "support/dialog_driver.h"
#include "support/guarded_fifo.h"
#include "support/pty_pair.h"
#include "support/scoped_config_home.h"
#include "support/sim_process.h"
#include "support/stdout_capture.h"
#include "ui/lumiforge_dlg.h"
#include "winqt/termination.h"

namespace {

using test_support::ControlOf;
using test_support::RunModal;
using test_support::SimProcess;
using test_support::TextOf;

// What a new log holds before anything is clicked, in the log's own CR LF form. It is an array
// rather than a pointer so that sizeof kGuide - 1 gives its length without the NUL; tests use that
// to cut the guide off the front of the log.
constexpr char kGuide[] =
    "==== GUIDE ====\r\n"
    "- Insert Serial Port Firstly!\r\n"
    "- Wait And Open UART\r\n"
    "- Power On Device\r\n"
    "- Get SW Version\r\n"
    "- Test Item\r\n"
    "- Power Down Device\r\n"
    "- Close UART or Exit Application.\r\n\r\n";
// Expected directly after a command's FAIL line when no port is open. A scan that finds no port
// does not add it, and neither does a command that fails with the port open.
constexpr char kWarn[] = "WARN: NO Serial Port OPENED!\r\n";

// One dialog as the application makes it: a settings store in a private
// folder, the simulator started on demand, standard output captured.
class MainDialogTest : public ::testing::Test, protected ui_test::MainDialogFixture {
  protected:
    // Called before the scan so that COM 7 exists to be found. A second call replaces the first
    // simulator: the new one is constructed before the assignment destroys the old one, so for a
    // moment both exist.
    void StartSimulator(std::vector<std::string> args = {}) {
        sim = std::make_unique<SimProcess>(std::move(args));
    }

    CWnd* Item(int nID) { return dlg.GetDlgItem(nID); }

    // The key goes straight to the named control's widget, whichever control has the focus, so a
    // test need not move the focus first.
    void Key(int nID, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(ControlOf(dlg, nID), key, modifiers);
    }

    // Needs a running simulator and a closed port, since the same button closes an open one.
    // Taking the output drops the trace of the opening, so a later out.Take() starts with the next
    // command. A failed ASSERT here leaves only this helper; the calling test goes on.
    void OpenPort() {
        ASSERT_EQ(Click(IDC_OPEN_COM), "[COM 7] Open:\t\t[DONE]\r\n");
        out.Take();
    }

    // The file the profile calls use, so a test can see it exists.
    std::filesystem::path SettingsFile() const {
        return home.path() / "Tarvesk Projector" / "lumiforge.conf";
    }

    // Null until StartSimulator. As a member of the derived class it is destroyed before the
    // members of the fixture base, so the simulator goes first at the end of a test.
    std::unique_ptr<SimProcess> sim;
};

// ---- set-up ----

TEST_F(MainDialogTest, FirstStartShowsGuideDefaultCurrentAndFocusOnOpenCom) {
    std::string log, box, caption;
    int slider = -1;
    bool focusOnOpen = false;
    // Widget state is copied out while the dialog runs and compared after RunModal has returned.
    RunModal(dlg, [&] {
        log = Log();
        box = TextOf(Item(IDC_CURRENT_BOX));
        caption = TextOf(&dlg);
        slider = static_cast<QSlider*>(ControlOf(dlg, IDC_CURRENT_SLIDER))->value();
        // The focus may settle only after the window is up, so it is polled for rather than read
        // once.
        focusOnOpen = test_support::WaitFor(
            [&] { return QApplication::focusWidget() == ControlOf(dlg, IDC_OPEN_COM); });
    });
    EXPECT_EQ(log, kGuide);
    EXPECT_EQ(box, "127");
    EXPECT_EQ(slider, 127);
    EXPECT_EQ(caption, "Tarvesk UV Lumiforge ");
    EXPECT_TRUE(focusOnOpen);
    EXPECT_TRUE(std::filesystem::exists(SettingsFile())) << "a first start creates the store";
    EXPECT_EQ(out.Take(), "");
}

// One saved text and what must come of it. The frame holds the same 16-bit current three times,
// low byte first: 200 is 0x00C8 and so gives C8-00-C8-00-C8-00.
struct PresetCase {
    const char* saved;  // the entry's text in the settings file
    int thumb;
    const char* frame;  // the three currents Set Current sends
};

// GoogleTest finds this by argument lookup and uses it to name the failing parameter, as in
// Current=300, in place of a dump of the struct's bytes.
void PrintTo(const PresetCase& saved, std::ostream* os) {
    *os << "Current=" << saved.saved;
}

class PresetTest : public MainDialogTest, public ::testing::WithParamInterface<PresetCase> {};

// The window starts from the saved current only when the slider could have
// given it; anything else in the file (an editor's, a damaged file's) is
// taken as nothing saved. What the box shows is what Set Current sends, and
// setting the position sent no WM_HSCROLL that could have changed it.
TEST_P(PresetTest, SliderBoxAndSetCurrentFollowOnlyASavedValueInTheSlidersRange) {
    std::filesystem::create_directories(SettingsFile().parent_path());
    // The temporary stream closes at the end of this statement, so the entry is on disk before
    // RunModal starts the window. The folder has to exist first, because opening a stream does not
    // create one.
    std::ofstream(SettingsFile()) << "[Settings]\nCurrent=" << GetParam().saved << "\n";
    StartSimulator();
    std::string box;
    int thumb = -1;
    // Thumb and box are read before any click, so they show what the start made of the entry.
    // OpenPort then clears the trace, and what out.Take() returns later belongs to Set Current.
    RunModal(dlg, [&] {
        box = TextOf(Item(IDC_CURRENT_BOX));
        thumb = static_cast<QSlider*>(ControlOf(dlg, IDC_CURRENT_SLIDER))->value();
        OpenPort();
        EXPECT_EQ(Click(IDC_SET_CURRENT), "Set Current:\t\t[DONE]\r\n");
    });
    EXPECT_EQ(thumb, GetParam().thumb);
    EXPECT_EQ(box, std::to_string(GetParam().thumb));
    const std::string trace = out.Take();
    // The ten bytes are three fixed ones, six for the currents and a last one. The closing dash
    // demands that a tenth byte follows, without saying which.
    EXPECT_NE(trace.find(std::string("SEND[ 10]: 55-07-54-") + GetParam().frame + "-"),
              std::string::npos)
        << trace;
    // The default of -1 matches no thumb position, so a missing entry fails here too. For a
    // rejected text such as 300 this also shows that 127 has replaced it in the store.
    EXPECT_EQ(app.GetProfileInt(u"Settings", u"Current", -1), static_cast<UINT>(GetParam().thumb))
        << "the accepted current is saved";
}

// -1 and 256 lie just outside the slider's range, 0 and 255 are its ends. 65636 is 65536 + 100, so
// a reader that kept 16 bits would wrongly accept 100; 4294967295 is what -1 becomes as an
// unsigned 32-bit number.
INSTANTIATE_TEST_SUITE_P(
    Saved, PresetTest,
    ::testing::Values(
        PresetCase{"-1", 127, "7F-00-7F-00-7F-00"}, PresetCase{"256", 127, "7F-00-7F-00-7F-00"},
        PresetCase{"300", 127, "7F-00-7F-00-7F-00"}, PresetCase{"1000", 127, "7F-00-7F-00-7F-00"},
        PresetCase{"65636", 127, "7F-00-7F-00-7F-00"},  // 100 when cut to 16 bits
        PresetCase{"4294967295", 127, "7F-00-7F-00-7F-00"}, PresetCase{"0", 0, "00-00-00-00-00-00"},
        PresetCase{"255", 255, "FF-00-FF-00-FF-00"}, PresetCase{"127", 127, "7F-00-7F-00-7F-00"},
        PresetCase{"200", 200, "C8-00-C8-00-C8-00"}));

// The window's log keeps its line when the store refuses the accepted current
// (its result is not looked at), so the user hears of it on standard error,
// with the path and the reason; the operator's trace stays free of it.
TEST_F(MainDialogTest, ASaveTheStoreRefusesIsToldOnStandardError) {
    std::filesystem::create_directories(SettingsFile().parent_path());
    // The FIFO stands where the settings file belongs, so the store has a path it can find but
    // must not write.
    const test_support::GuardedFifo fifo(SettingsFile());
    StartSimulator();
    // The argument is the descriptor to capture: 2 is standard error here, while the fixture's out
    // holds standard output. The two streams can therefore be checked apart.
    test_support::StdoutCapture err(2);
    RunModal(dlg, [&] {
        OpenPort();
        EXPECT_EQ(Click(IDC_SET_CURRENT), "Set Current:\t\t[DONE]\r\n");
    });
    // The current is 127 because a FIFO yields no saved value and the slider was not moved.
    EXPECT_EQ(err.Take(), "lumiforge: Current=127 not saved: " + SettingsFile().string() +
                              ": is a FIFO, not a regular file\n");
    EXPECT_EQ(out.Take().find("not saved"), std::string::npos);
    // The refusal must leave the FIFO as it was, not put a regular file in its place.
    EXPECT_TRUE(std::filesystem::is_fifo(SettingsFile()));
}

// ---- command buttons ----

TEST_F(MainDialogTest, EveryButtonWritesItsLineWithThePortOpen) {
    // 32768 is 0x8000, the first value that would turn negative in a signed 16-bit number. The log
    // must say 32768, and the reply checked at the end of the test carries it low byte first, as
    // 00-80.
    StartSimulator({"--hours", "32768", "--temperature", "41"});
    struct Step {
        int nID;
        std::string line;
    };
    // The order matters, because the simulator keeps its state between clicks: the status is asked
    // once after LED on and once after LED off, and the work time before and after the reset,
    // going from 32768 to 0.
    const Step steps[] = {
        {IDC_POWER_ON, "Power On:\t\t[DONE]\r\n"},
        {IDC_GET_VERSION, "SW Version:\r\nUVLE-405 FW 2.07 build 31\r\n"},
        {IDC_LED_ON, "Set LED On:\t\t[DONE]\r\n"},
        {IDC_GET_STATUS, "LED Status:\t\t[  On]\r\n"},
        {IDC_LED_OFF, "Set LED Off:\t\t[DONE]\r\n"},
        {IDC_GET_STATUS, "LED Status:\t\t[ OFF]\r\n"},
        {IDC_TEMPERATURE, "Get Temperature: 41 \u2103\r\n"},
        {IDC_WORK_TIME, "Get Work Time: 32768 hour\r\n"},
        {IDC_RESET_TIME, "Reset Work Time:\t[DONE]\r\n"},
        {IDC_WORK_TIME, "Get Work Time: 0 hour\r\n"},
        {IDC_REFRESH_HDMI, "Refresh HDMI:\t\t[DONE]\r\n"},
        {IDC_SET_CURRENT, "Set Current:\t\t[DONE]\r\n"},
        {IDC_POWER_DOWN, "Power Down:\t\t[DONE]\r\n"},
    };
    std::string trace;
    RunModal(dlg, [&] {
        const std::string opened = Click(IDC_OPEN_COM);
        EXPECT_EQ(opened, "[COM 7] Open:\t\t[DONE]\r\n");
        EXPECT_EQ(TextOf(Item(IDC_OPEN_COM)), "Close COM");
        for (const Step& step : steps) {
            EXPECT_EQ(Click(step.nID), step.line) << "button " << step.nID;
        }
        // Taken once after all the clicks, so the trace covers the whole run from the opening on.
        // OpenPort is not used here because it would throw the opening line away.
        trace = out.Take();
    });
    // rfind with position 0 can match only at the very start, so this tests that the trace begins
    // with the opening line.
    EXPECT_EQ(trace.rfind("INFO: [COM 7] Open SUCCESS!\n", 0), 0u) << trace;
    // Both lines are searched for as one string, so the reply has to follow its command directly.
    // It repeats the command byte and adds a 00 before the closing 0D.
    EXPECT_NE(trace.find("SEND[  3]: 2A-FA-0D\nRECV[  4]: 2A-FA-00-0D\n"), std::string::npos);
    EXPECT_NE(trace.find("RECV[  5]: 2A-4F-00-80-0D\n"), std::string::npos) << trace;
}

// The version text is joined, never used as a format, and ends at its NUL.
TEST_F(MainDialogTest, VersionTextKeepsItsPerCentSignAndEndsAtItsNul) {
    StartSimulator({"--odd-version"});
    std::string line;
    RunModal(dlg, [&] {
        OpenPort();
        line = Click(IDC_GET_VERSION);
    });
    // If the text were used as a format, the per cent sign and the characters after it would be
    // read as a conversion and this line would come out changed.
    EXPECT_EQ(line, "SW Version:\r\nUV 100% LED\r\n");
}

// Line breaks in the projector's text, of every kind: the log view must go on
// showing what the log keeps, and later lines at its end.
TEST_F(MainDialogTest, LineBreaksInAVersionTextKeepLaterLinesAtTheEnd) {
    // The cases are a lone CR, CR CR LF, a lone LF, a CR at the very end, and the paragraph
    // separator U+2029 as its three UTF-8 bytes. That last literal is split in two because a hex
    // escape takes every hex digit that follows: the 1 of 1.0 would otherwise join \xa9.
    for (const char* text :
         {"FW\r1.0 build 31 x", "FW\r\r\n1.0 build 31", "FW\n1.0 build 31 xx", "FW 1.0 build 31\r",
          "FW\xe2\x80\xa9"
          "1.0 build 31 x"}) {
        // PrintToString writes the control characters as escapes, so a failure message shows which
        // line break was in the text.
        SCOPED_TRACE(::testing::PrintToString(std::string(text)));
        // The same dialog object runs again for each text, and its log carries over. Only the end
        // of the shown text is compared, so the earlier rounds do not matter.
        StartSimulator({"--version-text", text});
        std::string shown;
        RunModal(dlg, [&] {
            OpenPort();
            Click(IDC_GET_VERSION);
            Click(IDC_POWER_ON);
            // Shown() gives the text as the view displays it, with a bare \n for each line break,
            // where Log() gives \r\n. The version text is followed by one more command so that
            // there is a later line to look for.
            shown = Shown();
            Click(IDC_OPEN_COM);  // closed again for the next simulator
        });
        EXPECT_TRUE(shown.ends_with("Power On:\t\t[DONE]\n")) << shown;
    }
}

// A button and its failure line without any warning, so that the same table serves with the port
// open, where the line stands alone, and without one, where kWarn is added.
struct FailCase {
    int nID;
    const char* line;
};

// Eleven command buttons. Open COM is left out because its failure line names a port number and no
// warning follows it. Temperature, work time and version fail in the tabbed form, though their
// successful lines are laid out differently.
constexpr FailCase kFailLines[] = {
    {IDC_POWER_DOWN, "Power Down:\t\t[FAIL]\r\n"},
    {IDC_POWER_ON, "Power On:\t\t[FAIL]\r\n"},
    {IDC_LED_ON, "Set LED On:\t\t[FAIL]\r\n"},
    {IDC_LED_OFF, "Set LED Off:\t\t[FAIL]\r\n"},
    {IDC_GET_STATUS, "LED Status:\t\t[FAIL]\r\n"},
    {IDC_TEMPERATURE, "Get Temperature:\t[FAIL]\r\n"},
    {IDC_WORK_TIME, "Get Work Time:\t\t[FAIL]\r\n"},
    {IDC_RESET_TIME, "Reset Work Time:\t[FAIL]\r\n"},
    {IDC_GET_VERSION, "SW Version:\t\t[FAIL]\r\n"},
    {IDC_REFRESH_HDMI, "Refresh HDMI:\t\t[FAIL]\r\n"},
    {IDC_SET_CURRENT, "Set Current:\t\t[FAIL]\r\n"},
};

// Rejected replies with the port open: the FAIL line alone, no WARN line.
TEST_F(MainDialogTest, RejectedRepliesGiveFailLinesWithoutWarning) {
    StartSimulator({"--bad-reply"});
    RunModal(dlg, [&] {
        OpenPort();
        for (const FailCase& row : kFailLines) {
            EXPECT_EQ(Click(row.nID), row.line) << "button " << row.nID;
        }
    });
}

// No port open: each button still runs its command, fails, and warns after.
TEST_F(MainDialogTest, WithNoPortOpenEveryButtonFailsAndWarns) {
    RunModal(dlg, [&] {
        for (const FailCase& row : kFailLines) {
            EXPECT_EQ(Click(row.nID), std::string(row.line) + kWarn) << "button " << row.nID;
        }
    });
    // With no port open nothing is sent, so the trace of SEND and RECV lines stays empty although
    // every command ran.
    EXPECT_EQ(out.Take(), "");
}

// Only a click (notification code 0) is acted on; 1004 and 1005 bear no button.
TEST_F(MainDialogTest, OtherNotificationsAndUnusedIdsWriteNothing) {
    std::string log;
    RunModal(dlg, [&] {
        // MAKEWPARAM puts the control's id in the low word and the notification code in the high
        // word. Were the code ignored, Power On would add its FAIL and WARN lines, and Open COM
        // below would scan and log COM 0.
        dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_POWER_ON, 1), 0);
        dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_OPEN_COM, 5), 0);
        dlg.SendMessage(WM_COMMAND, MAKEWPARAM(1004, BN_CLICKED), 0);
        dlg.SendMessage(WM_COMMAND, MAKEWPARAM(1005, BN_CLICKED), 0);
        log = Log();
    });
    EXPECT_EQ(log, kGuide);
    EXPECT_EQ(out.Take(), "");
}

// No simulator is started and no port linked, so the scan ends without a port and reports number
// 0. The button keeps its caption, which means the next click scans again instead of closing.
TEST_F(MainDialogTest, ScanWithoutAnyPortFailsOnComZeroWithoutWarning) {
    std::string line, caption;
    RunModal(dlg, [&] {
        line = Click(IDC_OPEN_COM);
        caption = TextOf(Item(IDC_OPEN_COM));
    });
    EXPECT_EQ(line, "[COM 0] Open:\t\t[FAIL]\r\n");
    EXPECT_EQ(caption, "Open COM");
    EXPECT_EQ(out.Take(), "") << "a failed scan prints nothing";
}

// Tests here capture both of the program's streams; one that fails must still
// say why on the real output, not only into its own capture.
TEST(StdoutCaptureTest, AFailureWhileBothStreamsAreCapturedReachesTheRealOutput) {
    // The pipe plays the real output: the child puts its write end on both streams before any
    // capture starts, and the parent reads the other end afterwards.
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    // Text still waiting in stdio buffers would be copied into a forked child and could be written
    // a second time from there.
    std::fflush(nullptr);
    const int status = test_support::InChild([&ends] {
        ::dup2(ends[1], STDOUT_FILENO);
        ::dup2(ends[1], STDERR_FILENO);
        // The captures start only after the pipe is on descriptors 1 and 2, so the pipe is the
        // output they have to get a failure through to.
        test_support::StdoutCapture out(1);
        test_support::StdoutCapture err(2);
        std::printf("the program's trace\n");
        std::fprintf(stderr, "the program's complaint\n");
        // This failure is raised in the child and counts there. The parent test judges only the
        // exit status and what came through the pipe.
        ADD_FAILURE() << "why the test failed";
        // Only the beginning is compared, since the failure's message may also land in a capture,
        // behind the program's own text.
        const bool kept = out.Take().starts_with("the program's trace\n") &&
                          err.Take().starts_with("the program's complaint\n");
        return kept ? 0 : 1;
    });
    ::close(ends[1]);
    std::string real;
    char chunk[4096];
    // The read ends when no write end is left open, which is why the parent closes its own copy
    // first; otherwise read would wait for ever after the child's output.
    for (ssize_t got; (got = ::read(ends[0], chunk, sizeof chunk)) > 0;) {
        real.append(chunk, static_cast<size_t>(got));
    }
    ::close(ends[0]);
    EXPECT_EQ(status, 0) << "the captures lost the program's own text";
    EXPECT_NE(real.find("why the test failed"), std::string::npos) << real;
    // The opposite check: the failure gets out, but the captured program text must not, or the
    // captures would not be capturing.
    EXPECT_EQ(real.find("the program's"), std::string::npos) << real;
}

// Ports the scan finds but cannot open are explained on standard error, for
// whoever sets the station up; the log and the trace stay as they were.
TEST_F(MainDialogTest, ScanSaysOnStandardErrorWhyEachFoundPortCouldNotBeOpened) {
    // Two different failures in front of the working port: COM3 leads to a terminal that does not
    // exist, COM4 to a file that exists but is no device. The simulator's COM 7 comes after both,
    // so the scan has to go on past them.
    home.LinkPort(3, "/dev/pts/999999");
    std::ofstream(home.path() / "plain-file") << "not a device\n";
    home.LinkPort(4, home.path() / "plain-file");
    StartSimulator();
    test_support::StdoutCapture err(2);
    std::string line;
    RunModal(dlg, [&] { line = Click(IDC_OPEN_COM); });
    EXPECT_EQ(line, "[COM 7] Open:\t\t[DONE]\r\n");
    const std::string ports = (home.path() / "Tarvesk Projector" / "ports").string();
    // The whole text is compared, which fixes the order by COM number, one line for each port
    // passed over, and no line for COM 7, which opened.
    EXPECT_EQ(err.Take(),
              "lumiforge: COM3 (/dev/pts/999999): missing: " + ports +
                  "/COM3 leads to /dev/pts/999999, which is not there; plug the adapter back "
                  "in or remove the entry\n"
                  "lumiforge: COM4 (" +
                  (home.path() / "plain-file").string() +
                  "): refused: " + (home.path() / "plain-file").string() +
                  " is not a serial device (not a terminal, or a pseudo-terminal's master "
                  "side)\n");
    EXPECT_EQ(out.Take(), "INFO: [COM 7] Open SUCCESS!\n");
    // The log can still be read here, after the run has ended; the dialog object keeps it.
    EXPECT_EQ(Log().find("lumiforge:"), std::string::npos);
}

// A line another program has open is passed over as the console is: that
// program would take the replies. Its line, and one for an entry whose name
// would drive the terminal, come escaped, each on its own line.
TEST_F(MainDialogTest, ScanPassesOverALineInUseAndNamesEntriesEscaped) {
    test_support::PtyPair line;
    home.LinkPort(3, line.SlavePath());
    // The holder is a real second process with the terminal open, so its PID and its name, sleep,
    // can be looked for in the message.
    const test_support::SleepHolding user(line.SlavePath());
    ASSERT_TRUE(user.ok());
    // The name holds an escape sequence, a bell and a line feed, followed by words that look like
    // a message of the program. Printed raw, the line feed would let those words start a line of
    // their own and report a COM9 nobody linked.
    const auto hostile = home.path() / "x\x1b]2;T\x07\nlumiforge: COM9 (y)";
    home.LinkPort(4, hostile);
    StartSimulator();
    test_support::StdoutCapture err(2);
    std::string line7;
    RunModal(dlg, [&] { line7 = Click(IDC_OPEN_COM); });
    EXPECT_EQ(line7, "[COM 7] Open:\t\t[DONE]\r\n");
    // Each control byte is expected as a backslash, an x and two upper-case hex digits: the line
    // feed becomes \x0A, so the whole name stays on one line.
    const std::string shown = home.path().string() + "/x\\x1B]2;T\\x07\\x0Alumiforge: COM9 (y)";
    const std::string ports = (home.path() / "Tarvesk Projector" / "ports").string();
    EXPECT_EQ(err.Take(), "lumiforge: COM3 (" + line.SlavePath().string() + "): in use by PID " +
                              std::to_string(user.Pid()) +
                              " (sleep); close it first\n"
                              "lumiforge: COM4 (" +
                              shown + "): missing: " + ports + "/COM4 leads to " + shown +
                              ", which is not there; plug the adapter back in or remove the "
                              "entry\n");
}

// The entry of a simulator killed outright leads to whatever terminal got its
// number next, another program's: the scan passes over it and says why.
TEST_F(MainDialogTest, ScanPassesOverAnEntryMadeBeforeItsTerminal) {
    auto killed = std::make_unique<test_support::PtyPair>();
    const std::string slave = killed->SlavePath().string();
    home.LinkPort(3, slave);
    // The steps must keep this order: the entry is made while the first pair lives, the pair is
    // closed to free its number, and only then is a new pair made under the same path. The entry
    // is then older than the terminal it leads to.
    killed.reset();
    // The vector outlives the run, so the pairs put into it stay open and keep their numbers while
    // the scan runs.
    std::vector<std::unique_ptr<test_support::PtyPair>> bystanders;
    const auto other = test_support::PairNumbered(slave, bystanders);
    // The system hands out terminal numbers to every process, so another program may take the
    // freed one first. The test then stops with that explanation, as the case could not be set up.
    ASSERT_NE(other, nullptr) << "another process kept " << slave;
    StartSimulator();
    test_support::StdoutCapture err(2);
    std::string line;
    RunModal(dlg, [&] { line = Click(IDC_OPEN_COM); });
    EXPECT_EQ(line, "[COM 7] Open:\t\t[DONE]\r\n");
    EXPECT_EQ(err.Take(), "lumiforge: COM3 (" + slave + "): stale: the entry was made before " +
                              slave +
                              " existed, so that terminal is another program's, not the one the "
                              "entry was made for; remove the entry, or make it again for the "
                              "terminal meant\n");
}

// The window's own standard input, output or error on a port's line: its
// trace or complaints would go down that line, so the scan passes over it and
// says why, as for any port it cannot open.
TEST_F(MainDialogTest, ScanPassesOverALineThatIsTheWindowsOwnStandardStream) {
    test_support::PtyPair line;
    home.LinkPort(3, line.SlavePath());
    // From here to the end of the test, standard input is the terminal that COM3 leads to, so the
    // scan meets its own stream under that number.
    const test_support::StreamOn input(STDIN_FILENO, line.SlavePath());
    StartSimulator();
    test_support::StdoutCapture err(2);
    std::string opened;
    RunModal(dlg, [&] { opened = Click(IDC_OPEN_COM); });
    EXPECT_EQ(opened, "[COM 7] Open:\t\t[DONE]\r\n");
    const std::string device = line.SlavePath().string();
    EXPECT_EQ(err.Take(), "lumiforge: COM3 (" + device + "): refused: " + device +
                              " is this program's standard input, which must not share the "
                              "projector line\n");
}

// With standard error on the line, saying why would send the reason down it.
TEST_F(MainDialogTest, ScanSendsNoReasonDownALineThatIsItsStandardError) {
    test_support::PtyPair line;
    home.LinkPort(3, line.SlavePath());
    StartSimulator();
    std::string opened;
    {
        // The block limits the redirection. Standard error is back in place before the checks
        // below, so their messages do not go down the line under test.
        const test_support::StreamOn error(STDERR_FILENO, line.SlavePath());
        RunModal(dlg, [&] { opened = Click(IDC_OPEN_COM); });
        // Whatever the scan wrote there arrives before this.
        ASSERT_EQ(::write(STDERR_FILENO, "#", 1), 1);
    }
    EXPECT_EQ(opened, "[COM 7] Open:\t\t[DONE]\r\n");
    // The first byte to arrive is the marker written after the scan, so nothing was sent before
    // it. This proves the silence without waiting for a time-out.
    EXPECT_EQ(line.Receive(1), "#");
}

// A ports folder that cannot be read keeps every number from opening: the scan
// says so once, naming the folder and the error.
TEST_F(MainDialogTest, ScanSaysOnceOnStandardErrorThatThePortsFolderCannotBeRead) {
    const std::filesystem::path ports = home.path() / "Tarvesk Projector" / "ports";
    std::filesystem::remove_all(ports);
    std::filesystem::create_directories(ports.parent_path());
    // The link leads to itself, so looking up anything below it fails with the error named in the
    // message. That holds for root too, whom missing read permission on a folder would not stop.
    std::filesystem::create_directory_symlink(ports, ports);  // no entry in it can be looked up
    test_support::StdoutCapture err(2);
    std::string line;
    RunModal(dlg, [&] { line = Click(IDC_OPEN_COM); });
    EXPECT_EQ(line, "[COM 0] Open:\t\t[FAIL]\r\n");
    EXPECT_EQ(err.Take(), "lumiforge: cannot read the ports folder " + ports.string() +
                              ": Too many levels of symbolic links; no COM number can be opened "
                              "until it can be read\n");
    EXPECT_EQ(out.Take(), "");
}

// The same button opens and closes, and its caption tells which comes next. After closing, a
// command must behave as if no port had ever been open, warning included.
TEST_F(MainDialogTest, CloseBranchClosesThePortAndLaterButtonsWarn) {
    StartSimulator();
    RunModal(dlg, [&] {
        OpenPort();
        EXPECT_EQ(Click(IDC_OPEN_COM), "[COM 7] Close:\t\t[DONE]\r\n");
        EXPECT_EQ(TextOf(Item(IDC_OPEN_COM)), "Open COM");
        EXPECT_EQ(Click(IDC_POWER_ON), std::string("Power On:\t\t[FAIL]\r\n") + kWarn);
        // The port is free again: a second scan takes it anew.
        EXPECT_EQ(Click(IDC_OPEN_COM), "[COM 7] Open:\t\t[DONE]\r\n");
    });
}

// ---- the current ----

// Home, then four pages of 51: 204.
void MoveSliderTo204(const std::function<void(Qt::Key)>& key) {
    // Home goes to 0 whatever the position was, so the result does not depend on the start. The
    // key sender is passed in because Key is a protected member of the fixture.
    key(Qt::Key_Home);
    for (int i = 0; i < 4; ++i) {
        key(Qt::Key_PageDown);
    }
}

// The current is read back with a default of 127, so 127 in the last field means that nothing was
// saved.
struct SaveCase {
    const char* simulatorFlag;  // null: a good projector
    const char* line;
    UINT saved;
};

class SetCurrentTest : public MainDialogTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SetCurrentTest, SavesOnlyWhatTheProjectorAccepted) {
    StartSimulator(GetParam().simulatorFlag ? std::vector<std::string>{GetParam().simulatorFlag}
                                            : std::vector<std::string>{});
    RunModal(dlg, [&] {
        OpenPort();
        MoveSliderTo204([&](Qt::Key key) { Key(IDC_CURRENT_SLIDER, key); });
        // An ASSERT inside the callback leaves only the callback; the checks after RunModal still
        // run.
        ASSERT_EQ(TextOf(Item(IDC_CURRENT_BOX)), "204");
        EXPECT_EQ(Click(IDC_SET_CURRENT), GetParam().line);
    });
    // 204 (0xCC) for all three LEDs, then the bare 0xFC command.
    const std::string trace = out.Take();
    const size_t currents = trace.find("SEND[ 10]: 55-07-54-CC-00-CC-00-CC-00-");
    // The second search starts where the first one matched, so the 0xFC command has to come after
    // the currents. This holds for the failing cases as well: a rejected or missing reply to the
    // currents does not stop the second command from being sent.
    ASSERT_NE(currents, std::string::npos) << trace;
    EXPECT_NE(trace.find("SEND[  3]: 2A-FC-0D\n", currents), std::string::npos) << trace;
    EXPECT_EQ(app.GetProfileInt(u"Settings", u"Current", 127), GetParam().saved);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, SetCurrentTest,
    ::testing::Values(SaveCase{nullptr, "Set Current:\t\t[DONE]\r\n", 204},
                      SaveCase{"--bad-reply", "Set Current:\t\t[FAIL]\r\n", 127},
                      SaveCase{"--no-reply", "Set Current:\t\t[FAIL]\r\n", 127}));

TEST_F(MainDialogTest, SliderIsNotSavedWithoutSetCurrent) {
    RunModal(dlg, [&] { Key(IDC_CURRENT_SLIDER, Qt::Key_End); });
    // End has moved the thumb to 255, yet reading the entry gives the default of -1. Starting the
    // window creates the store but puts no current in it.
    EXPECT_EQ(app.GetProfileInt(u"Settings", u"Current", -1), static_cast<UINT>(-1))
        << "nothing saved";
}

struct KeyCase {
    Qt::Key key;
    const char* box;
};

// From the saved 127, each key moves the thumb and the box follows it.
TEST_F(MainDialogTest, SliderKeysMoveTheBoxStepByStep) {
    // The rows build on each other and cannot be reordered: 127, 128, 129, 128, 127, then a page
    // of 51 up to 178 and back to 127. Down and Page Down raise the value. Right at 255 and Left
    // at 0 leave it where it is.
    const KeyCase keys[] = {
        {Qt::Key_Right, "128"}, {Qt::Key_Down, "129"},     {Qt::Key_Left, "128"},
        {Qt::Key_Up, "127"},    {Qt::Key_PageDown, "178"}, {Qt::Key_PageUp, "127"},
        {Qt::Key_End, "255"},   {Qt::Key_Right, "255"},    {Qt::Key_Home, "0"},
        {Qt::Key_Left, "0"},
    };
    RunModal(dlg, [&] {
        for (const KeyCase& row : keys) {
            Key(IDC_CURRENT_SLIDER, row.key);
            EXPECT_EQ(TextOf(Item(IDC_CURRENT_BOX)), row.box) << "after key " << row.key;
        }
        EXPECT_EQ(Log(), kGuide) << "moving the slider writes nothing";
    });
}

TEST_F(MainDialogTest, AClickOnTheGrooveIsAPageStepTheBoxFollows) {
    RunModal(dlg, [&] {
        auto* slider = static_cast<QSlider*>(ControlOf(dlg, IDC_CURRENT_SLIDER));
        // Two pixels inside the right edge at half height, which is on the groove to the right of
        // a thumb standing at 127. Only the direction of the step is checked, along with the box
        // agreeing with the slider.
        const QPoint right(slider->width() - 2, slider->height() / 2);
        QTest::mousePress(slider, Qt::LeftButton, {}, right);
        QTest::mouseRelease(slider, Qt::LeftButton, {}, right);
        EXPECT_GT(std::stoi(TextOf(Item(IDC_CURRENT_BOX))), 127);
        EXPECT_EQ(TextOf(Item(IDC_CURRENT_BOX)), std::to_string(slider->value()));
    });
}

// While the thumb is dragged, the box follows it at every move, before the
// button is let go.
TEST_F(MainDialogTest, DraggingTheThumbUpdatesTheBoxAtEachMove) {
    std::vector<std::pair<int, std::string>> seen;
    RunModal(dlg, [&] {
        auto* slider = static_cast<QSlider*>(ControlOf(dlg, IDC_CURRENT_SLIDER));
        // The handle's place depends on the style, so the style is asked for it. QSlider's own
        // initStyleOption is protected, hence the option is filled by hand from the slider's
        // public state.
        QStyleOptionSlider option;
        option.initFrom(slider);
        option.orientation = slider->orientation();
        option.minimum = slider->minimum();
        option.maximum = slider->maximum();
        option.sliderPosition = slider->sliderPosition();
        option.sliderValue = slider->value();
        option.tickPosition = slider->tickPosition();
        option.tickInterval = slider->tickInterval();
        const QPoint thumb =
            slider->style()
                ->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider)
                .center();
        // Pressing on the centre of the thumb takes hold of it; a press beside it would be a page
        // step instead.
        QTest::mousePress(slider, Qt::LeftButton, {}, thumb);
        // The offsets count from where the button went down, not from the move before. The last
        // one, -20, therefore lies left of the start and must bring the value below 127.
        for (const int dx : {15, 30, -20}) {
            const QPointF at(thumb + QPoint(dx, 0));
            QMouseEvent move(QEvent::MouseMove, at, slider->mapToGlobal(at), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            // sendEvent returns only after the slider has handled the move, so the position and
            // the box are read while the button is still held.
            QApplication::sendEvent(slider, &move);
            seen.emplace_back(slider->sliderPosition(), TextOf(Item(IDC_CURRENT_BOX)));
        }
        QTest::mouseRelease(slider, Qt::LeftButton, {}, thumb + QPoint(-20, 0));
    });
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_GT(seen[0].first, 127);
    EXPECT_GT(seen[1].first, seen[0].first);
    EXPECT_LT(seen[2].first, 127);
    for (const auto& [position, box] : seen) {
        EXPECT_EQ(box, std::to_string(position));
    }
}

// ---- ending the dialog ----

TEST_F(MainDialogTest, EscapeEndsWithCancel) {
    EXPECT_EQ(RunModal(dlg, [&] { Key(IDC_OPEN_COM, Qt::Key_Escape); }), IDCANCEL);
}

TEST_F(MainDialogTest, EnterOutsideAButtonEndsWithOk) {
    EXPECT_EQ(RunModal(dlg, [&] { Key(IDC_CURRENT_SLIDER, Qt::Key_Return); }), IDOK);
}

TEST_F(MainDialogTest, EnterInTheLogViewEndsWithOk) {
    EXPECT_EQ(RunModal(dlg, [&] { Key(IDC_LOG, Qt::Key_Enter); }), IDOK);
}

// No control is a default push button, so none may show as one, wherever the
// focus has been: Enter on the slider, the current box or the log view ends
// the dialog, and a button that looked default would promise otherwise.
TEST_F(MainDialogTest, NoButtonShowsAsDefaultWhereverTheFocusGoes) {
    std::vector<std::string> shownDefault;
    const INT_PTR result = RunModal(dlg, [&] {
        QWidget* window = test_support::WidgetOf(&dlg);
        // The LED On button and the slider come up twice, so the slider is reached both from a
        // button and again after the box, the port button and the log view have had the focus.
        for (const int focus : {IDC_LED_ON, IDC_CURRENT_SLIDER, IDC_SET_CURRENT, IDC_CURRENT_BOX,
                                IDC_OPEN_COM, IDC_LOG, IDC_LED_ON, IDC_CURRENT_SLIDER}) {
            ControlOf(dlg, focus)->setFocus(Qt::TabFocusReason);
            QApplication::processEvents();
            EXPECT_EQ(QApplication::focusWidget(), ControlOf(dlg, focus));
            for (const QPushButton* button : window->findChildren<QPushButton*>()) {
                // autoDefault is checked as well as isDefault, because in Qt an auto-default
                // button turns into the default one when it receives the focus.
                if (button->isDefault() || button->autoDefault()) {
                    shownDefault.push_back(button->text().toStdString() + " with the focus on " +
                                           std::to_string(focus));
                }
            }
        }
        Key(IDC_CURRENT_SLIDER, Qt::Key_Return);
    });
    // Comparing with an empty list, not just counting, makes a failure print each button that
    // looked default and where the focus was.
    EXPECT_EQ(shownDefault, std::vector<std::string>{});
    EXPECT_EQ(result, IDOK);
}

TEST_F(MainDialogTest, EnterAndSpaceOnAButtonPressItAndTheDialogStays) {
    std::string afterEnter, afterSpace;
    const INT_PTR result = RunModal(dlg, [&] {
        Key(IDC_OPEN_COM, Qt::Key_Return);
        // The log holds the guide and then what the key caused. The next cut also skips the text
        // after Enter, which leaves only what Space added.
        afterEnter = Log().substr(sizeof kGuide - 1);
        Key(IDC_POWER_ON, Qt::Key_Space);
        afterSpace = Log().substr(sizeof kGuide - 1 + afterEnter.size());
    });
    EXPECT_EQ(afterEnter, "[COM 0] Open:\t\t[FAIL]\r\n");
    EXPECT_EQ(afterSpace, std::string("Power On:\t\t[FAIL]\r\n") + kWarn);
    // RunModal gives -2 when the callback ends with the dialog still open, which tells this apart
    // from IDOK and IDCANCEL.
    EXPECT_EQ(result, -2) << "the dialog was still running";
}

TEST_F(MainDialogTest, CloseBoxEndsWithCancelAndClosesThePort) {
    StartSimulator();
    std::string written;
    const INT_PTR result = RunModal(dlg, [&] {
        OpenPort();
        const size_t before = Log().size();
        test_support::WidgetOf(&dlg)->close();
        written = Log().substr(before);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(written, "") << "closing writes no line";
    CUartPort other;
    // The dialog object still exists here, so the port can be free only because closing the window
    // released it. After Escape the port stays held until the object is destroyed.
    EXPECT_TRUE(other.Open(7)) << "the close box released the port before the dialog went";
}

TEST_F(MainDialogTest, AltF4EndsWithCancel) {
    EXPECT_EQ(RunModal(dlg, [&] { Key(IDC_LOG, Qt::Key_F4, Qt::AltModifier); }), IDCANCEL);
}

TEST_F(MainDialogTest, EscapeLeavesThePortToTheDialogsEnd) {
    StartSimulator();
    RunModal(dlg, [&] {
        OpenPort();
        Key(IDC_OPEN_COM, Qt::Key_Escape);
    });
    CUartPort other;
    // A second open of the same number fails while the first holder keeps it, which makes the
    // attempt a test of who has the port.
    EXPECT_FALSE(other.Open(7)) << "still held by the dialog object";
}

// ---- tab order ----

TEST_F(MainDialogTest, TabWalksTheTemplateOrder) {
    // Starts with the control after Open COM, where the focus lies at first, and ends with Open
    // COM again, so the fifteen steps make a full round. The log view is among them and must pass
    // Tab on instead of taking it as text.
    const int order[] = {IDC_LED_ON,      IDC_LED_OFF,        IDC_GET_STATUS,  IDC_TEMPERATURE,
                         IDC_WORK_TIME,   IDC_RESET_TIME,     IDC_GET_VERSION, IDC_REFRESH_HDMI,
                         IDC_SET_CURRENT, IDC_CURRENT_SLIDER, IDC_CURRENT_BOX, IDC_LOG,
                         IDC_POWER_DOWN,  IDC_POWER_ON,       IDC_OPEN_COM};
    RunModal(dlg, [&] {
        ASSERT_TRUE(test_support::WaitFor(
            [&] { return QApplication::focusWidget() == ControlOf(dlg, IDC_OPEN_COM); }));
        for (int nID : order) {
            // The key goes to whatever has the focus at that moment, as for a user, so each step
            // continues from where the last one really ended.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget(), ControlOf(dlg, nID)) << "expected " << nID;
        }
    });
}

// ---- system menu and About box ----

QMenu* OpenMenu() {
    // Null if no menu came up before the wait ran out; a popup that is not a QMenu also counts as
    // none. Callers have to check the result before using it.
    QMenu* menu = nullptr;
    test_support::WaitFor([&] {
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu != nullptr && menu->isVisible();
    });
    return menu;
}

std::vector<std::string> MenuTexts(QMenu* menu) {
    std::vector<std::string> texts;
    for (QAction* action : menu->actions()) {
        // The texts are kept raw, with the ampersand of the access key and the tab before a
        // shortcut. A separator has no text and is shown as a dash.
        texts.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    }
    return texts;
}

TEST_F(MainDialogTest, RightClickOnTheBackgroundOpensTheSystemMenuAndItsAboutBox) {
    std::vector<std::string> items;
    std::string aboutCaption, aboutLog;
    bool mainBlocked = false;
    RunModal(dlg, [&] {
        QWidget* window = test_support::WidgetOf(&dlg);
        // What the window system makes of a right-click on the background.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2),
                                window->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(window, &event);
        QMenu* menu = OpenMenu();
        ASSERT_NE(menu, nullptr);
        items = MenuTexts(menu);
        // This has to be arranged before the click that opens the box: the box is modal and keeps
        // control until something closes it, here the Escape sent from the callback.
        test_support::WhenModalAbove(window, [&](QWidget* about) {
            ASSERT_NE(about, nullptr);
            aboutCaption = about->windowTitle().toStdString();
            mainBlocked = !window->isEnabled() || QApplication::activeModalWidget() == about;
            QTest::keyClick(about, Qt::Key_Escape);
        });
        // The About entry is the last one, added behind the standard commands.
        QAction* aboutItem = menu->actions().back();
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(aboutItem).center());
        aboutLog = Log();
    });
    const std::vector<std::string> expected{
        "&Restore", "&Move", "Mi&nimize", "-", "&Close\tAlt+F4", "-", "关于 Lumiforge(&A)..."};
    EXPECT_EQ(items, expected);
    EXPECT_EQ(aboutCaption, "About Lumiforge");
    EXPECT_TRUE(mainBlocked);
    EXPECT_EQ(aboutLog, kGuide) << "the About box writes nothing";
}

// A stop from the system (SIGTERM) while the About box is up: the box closes,
// then the main window as its close box closes it, and the run ends.
TEST_F(MainDialogTest, ATerminationRequestEndsTheRunAlsoWithTheAboutBoxUp) {
    StartSimulator();
    // Set only for the run and cleared after it, so that the application object does not go on
    // pointing at this test's dialog.
    app.m_pMainWnd = &dlg;
    bool aboutWasUp = false;
    const INT_PTR result = RunModal(dlg, [&] {
        OpenPort();
        // Arranged before the message is sent, because the About box holds control from then on.
        // The request thus arrives with two modal windows up.
        test_support::WhenModalAbove(test_support::WidgetOf(&dlg), [&](QWidget* about) {
            aboutWasUp = about != nullptr;
            platform::winqt::CloseForTermination();
        });
        dlg.SendMessage(WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
    });
    app.m_pMainWnd = nullptr;
    EXPECT_TRUE(aboutWasUp);
    EXPECT_EQ(result, IDCANCEL);
    CUartPort again;
    // Opening the same number again shows that the window ended through its close path. An end as
    // after Escape would have left the port with the dialog object.
    EXPECT_TRUE(again.Open(sim->ComNumber())) << "the window did not close its port";
}

TEST_F(MainDialogTest, AltSpaceOpensTheSystemMenuAndCloseEndsTheDialog) {
    std::string log;
    const INT_PTR result = RunModal(dlg, [&] {
        // Space alone presses the focused button, and here that is Open COM. With Alt it has to
        // open the menu and leave the log as it was.
        QTest::keyClick(ControlOf(dlg, IDC_OPEN_COM), Qt::Key_Space, Qt::AltModifier);
        QMenu* menu = OpenMenu();
        log = Log();
        ASSERT_NE(menu, nullptr);
        QAction* close = nullptr;
        for (QAction* action : menu->actions()) {
            // The item's text goes on with a tab and its shortcut, so only the beginning is
            // compared.
            if (action->text().startsWith(QStringLiteral("&Close"))) {
                close = action;
            }
        }
        ASSERT_NE(close, nullptr);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(close).center());
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(log, kGuide) << "Alt+Space did not press the focused button";
}

TEST_F(MainDialogTest, AnySystemCommandFrom16To31OpensTheAboutBox) {
    // The two ends of the range. The low four bits of a system command are for the system's own
    // use: 31 is 0x1F, and with those bits cleared it is 0x10, or 16.
    for (WPARAM nID : {WPARAM{16}, WPARAM{31}}) {
        std::string caption;
        RunModal(dlg, [&] {
            QWidget* window = test_support::WidgetOf(&dlg);
            test_support::WhenModalAbove(window, [&](QWidget* about) {
                caption = about ? about->windowTitle().toStdString() : "";
                QTest::keyClick(about, Qt::Key_Return);  // OK is the default button
            });
            dlg.SendMessage(WM_SYSCOMMAND, nID, 0);
        });
        EXPECT_EQ(caption, "About Lumiforge") << nID;
    }
}

// ---- serial ports coming and going ----

// A port record as the system hands it over: the header, then the name.
struct PortRecord {
    DEV_BROADCAST_HDR header;
    WCHAR name[16];
};

LPARAM Notice(PortRecord& record, DWORD type, std::u16string_view name) {
    // The record is filled anew on each call, so no letters of an earlier, longer name remain
    // behind a shorter one. Names of up to 15 characters stay zero-terminated. The result points
    // into the caller's record, which must live until the message has been handled.
    record = PortRecord{{sizeof(PortRecord), type, 0}, {}};
    std::copy(name.begin(), name.end(), record.name);
    return reinterpret_cast<LPARAM>(&record);
}

TEST_F(MainDialogTest, PortArrivalsAreLoggedAndRemovalsCloseTheOpenPort) {
    StartSimulator();
    std::string log;
    LRESULT answers = 0;
    RunModal(dlg, [&] {
        // Remembers where the guide ends, so that only lines written by the notices and the click
        // are compared.
        const size_t start = Log().size();
        PortRecord record{};
        answers += dlg.SendMessage(WM_DEVICECHANGE, DBT_DEVICEARRIVAL,
                                   Notice(record, DBT_DEVTYP_PORT, u"COM3"));
        answers += dlg.SendMessage(WM_DEVICECHANGE, DBT_DEVICEARRIVAL,
                                   Notice(record, DBT_DEVTYP_PORT, u"COM123"));
        answers += dlg.SendMessage(WM_DEVICECHANGE, DBT_DEVICEARRIVAL,
                                   Notice(record, DBT_DEVTYP_PORT, u"LPT1"));
        answers += dlg.SendMessage(WM_DEVICECHANGE, DBT_DEVICEARRIVAL,
                                   Notice(record, DBT_DEVTYP_VOLUME, u"COM5"));
        answers += dlg.SendMessage(WM_DEVICECHANGE, DBT_DEVICEQUERYREMOVE, 0);
        Click(IDC_OPEN_COM);
        answers += dlg.SendMessage(WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE,
                                   Notice(record, DBT_DEVTYP_PORT, u"COM123"));
        log = Log().substr(start);
        EXPECT_EQ(TextOf(Item(IDC_OPEN_COM)), "Open COM");
    });
    // Four arrivals, one removal query and one completed removal were sent, and each is to be
    // answered with TRUE, also those that write no line.
    EXPECT_EQ(answers, 6 * TRUE);
    EXPECT_EQ(log,
              "INFO: [COM 3] Detected!\r\n"
              "INFO: [COM12] Detected!\r\n"
              "INFO: [COM12] Detected!\r\n"
              "[COM 7] Open:\t\t[DONE]\r\n"
              "[COM123] Close:\t\t[DONE]\r\n");
    const std::string trace = out.Take();
    EXPECT_EQ(trace.rfind("INFO: [COM 3] Detected!\nINFO: [COM12] Detected!\nINFO: [COM12] "
                          "Detected!\nINFO: [COM 7] Open SUCCESS!\n",
                          0),
              0u)
        << trace;
    CUartPort other;
    EXPECT_TRUE(other.Open(7)) << "the removal closed the open port";
}

// ---- minimised ----

// Minimised, the window paints its icon centred in the client area; Minimize
// and Restore are the platform's own system commands.
TEST_F(MainDialogTest, MinimisedWindowShowsItsIconCentred) {
    QImage painted;
    bool minimised = false, restored = false;
    RunModal(dlg, [&] {
        QWidget* window = test_support::WidgetOf(&dlg);
        dlg.SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
        // The window state may change some time after the command, so both changes are waited for.
        // The picture is taken between them, while the window is an icon.
        minimised = test_support::WaitFor([&] { return dlg.IsIconic() != FALSE; });
        painted = window->grab().toImage();
        dlg.SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
        restored = test_support::WaitFor([&] { return dlg.IsIconic() == FALSE; });
    });
    ASSERT_TRUE(minimised);
    EXPECT_TRUE(restored);
    const int icon = GetSystemMetrics(SM_CXICON);
    // Half of the space left over, rounded up: with a width of 101 and an icon of 32 it is (101 -
    // 32 + 1) / 2 = 35, and with a width of 100 it is 34.
    const QPoint corner((painted.width() - icon + 1) / 2, (painted.height() - icon + 1) / 2);
    QImage expected;
    ASSERT_TRUE(
        expected.loadFromData(res::IconImage().data(), static_cast<int>(res::IconImage().size())));
    expected = expected.scaled(icon, icon, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The icon's opaque centre lands on the window's centre.
    const QPoint middle(icon / 2, icon / 2);
    // A precondition of the comparison: a see-through pixel would be mixed with the background,
    // and its colour could not be compared with the icon's.
    ASSERT_EQ(qAlpha(expected.pixel(middle)), 255);
    const QColor shown = painted.pixelColor(corner + middle);
    const QColor drawn = expected.pixelColor(middle);
    const int difference = std::abs(shown.red() - drawn.red()) +
                           std::abs(shown.green() - drawn.green()) +
                           std::abs(shown.blue() - drawn.blue());
    // The three channel differences are added up, so 24 allows for example 8 in each of red, green
    // and blue.
    EXPECT_LE(difference, 24) << "window " << std::hex << shown.rgb() << ", icon " << drawn.rgb();
    // One icon width to the right of the centre lies outside the icon. If it had the same colour
    // as the centre, the check above would prove nothing.
    const QColor background = painted.pixelColor(corner + middle + QPoint(icon, 0));
    EXPECT_NE(background.rgb(), shown.rgb()) << "the icon, not the background, is at the centre";
}

// ---- language ----

class LanguageTest : public MainDialogTest {
  protected:
    // LC_ALL and LC_MESSAGES take precedence over LANG, so they have to go before LANG can decide
    // the language.
    void SetLocale(const char* lang) {
        ::unsetenv("LC_ALL");
        ::unsetenv("LC_MESSAGES");
        ::setenv("LANG", lang, 1);
    }
    // The environment belongs to the whole process. Without this, tests that run later would start
    // on a system that looks Chinese.
    ~LanguageTest() override { ::setenv("LANG", "C", 1); }
};

TEST_F(LanguageTest, ChineseSystemRunsTheWindowInEnglish) {
    SetLocale("zh_CN.UTF-8");
    // The thread starts out in Chinese, so English during the run can only come from the dialog's
    // own switch.
    SetThreadUILanguage(kLangChineseSimplified);
    LANGID during = 0;
    std::string lastItem;
    RunModal(dlg, [&] { during = GetThreadUILanguage(); });
    EXPECT_EQ(during, kLangEnglishUs);
}

TEST_F(LanguageTest, OtherSystemsKeepTheirLanguage) {
    SetLocale("en_US.UTF-8");
    // Chinese again, though the system is not: had the dialog switched regardless of the system,
    // English would show up during the run.
    SetThreadUILanguage(kLangChineseSimplified);
    LANGID during = 0;
    RunModal(dlg, [&] { during = GetThreadUILanguage(); });
    EXPECT_EQ(during, kLangChineseSimplified) << "the language is switched on 2052 systems only";
}

// ---- accessibility ----

std::string AccessibleName(QWidget* widget) {
    // A widget without an accessible interface gives a marker text, so the comparison fails with a
    // readable value.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name).toStdString() : "<none>";
}

std::string AccessibleText(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    if (face == nullptr) {
        return "<none>";
    }
    // A text control is read through its text interface, from the first to the last character.
    // Anything without one answers with its accessible value instead.
    if (QAccessibleTextInterface* text = face->textInterface()) {
        return text->text(0, text->characterCount()).toStdString();
    }
    return face->text(QAccessible::Value).toStdString();
}

TEST_F(MainDialogTest, ControlsExposeCaptionsAndTextToAssistiveTechnology) {
    const std::pair<int, const char*> buttons[] = {
        {IDC_OPEN_COM, "Open COM"},         {IDC_POWER_DOWN, "Power Down"},
        {IDC_POWER_ON, "Power On"},         {IDC_LED_ON, "Led On"},
        {IDC_LED_OFF, "Led Off"},           {IDC_GET_STATUS, "Get Status"},
        {IDC_TEMPERATURE, "Temperature"},   {IDC_WORK_TIME, "Work Time"},
        {IDC_RESET_TIME, "Reset Time"},     {IDC_GET_VERSION, "Get Version"},
        {IDC_REFRESH_HDMI, "Refresh HDMI"}, {IDC_SET_CURRENT, "Set Current"},
    };
    RunModal(dlg, [&] {
        for (const auto& [nID, caption] : buttons) {
            EXPECT_EQ(AccessibleName(ControlOf(dlg, nID)), caption);
        }
        std::string shownGuide = kGuide;
        // The view shows bare \n where the log has \r\n, so the expected text is changed the same
        // way. Each pass removes one pair, and the loop ends when none is found.
        for (size_t at; (at = shownGuide.find("\r\n")) != std::string::npos;) {
            shownGuide.replace(at, 2, "\n");
        }
        EXPECT_EQ(AccessibleText(ControlOf(dlg, IDC_LOG)), shownGuide);
        EXPECT_EQ(AccessibleText(ControlOf(dlg, IDC_CURRENT_BOX)), "127");
        // The blank at the end belongs to the window's caption and is expected here as well.
        EXPECT_EQ(AccessibleName(test_support::WidgetOf(&dlg)), "Tarvesk UV Lumiforge ");
    });
}

}  // namespace
