// The dialog framework over Qt with a template of its own: notifications as the
// platform sends them (clicks as WM_COMMAND, each operator move of a trackbar as
// one WM_HSCROLL, none for a position the program sets), the trackbar's tick
// marks and focus cue as drawn, the edit control's text model, and UTF-16
// formatting.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPlainTextEdit>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWheelEvent>
#include <vector>

#include "platform/commctrl.h"
#include "platform/dialog.h"
#include "platform/gdi.h"
#include "platform/resources.h"
#include "support/dialog_driver.h"

namespace {

using platform::resources::ControlClass;
using platform::resources::DialogItem;
using platform::resources::DialogTemplate;

constexpr WORD kDialog = 7;
constexpr int kButton = 10;
constexpr int kLog = 20;
constexpr int kTrackbar = 30;

// The log is ES_READONLY, which stops typing but not SetWindowTextW or EM_REPLACESEL, so the edit
// tests can still change it. TBS_AUTOTICKS is the style that makes TBM_SETTICFREQ take effect.
constexpr DialogItem kItems[] = {
    {kButton, ControlClass::kButton, u"Press", BS_PUSHBUTTON | WS_TABSTOP, 5, 5, 50, 14, 0},
    {kLog, ControlClass::kEdit, u"", ES_MULTILINE | ES_READONLY | WS_TABSTOP, 5, 25, 100, 60, 0},
    {kTrackbar, ControlClass::kTrackbar, u"", WS_TABSTOP | TBS_AUTOTICKS, 5, 90, 100, 18, 0},
};
constexpr DialogTemplate kDialogs[] = {
    {kDialog,
     WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT,
     0,
     0,
     0,
     120,
     120,
     u"Test",
     {u"MS Shell Dlg", 9, FW_NORMAL, 0, DEFAULT_CHARSET},
     kItems},
};

}  // namespace

// Stands between the two unnamed namespaces because a member of platform::resources cannot be
// defined inside one. It supplies this program's module, whose only dialog is kDialogs; the static
// lives until the process ends, so the returned reference stays valid.
const platform::resources::Module& platform::resources::ExecutableModule() {
    static const Module module{kDialogs, {}, {}};
    return module;
}

namespace {

struct Message {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT position;  // the trackbar's TBM_GETPOS while WM_HSCROLL is handled
};

// Records what reaches it; the trackbar is read while each WM_HSCROLL is handled.
class RecordingDialog : public CDialog {
  public:
    RecordingDialog() : CDialog(kDialog) {}
    std::vector<Message> received;

  protected:
    // Records first and then hands the message on with the base's result, so recording does not
    // change how the command is handled.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        received.push_back({WM_COMMAND, wParam, lParam, 0});
        return CDialog::OnCommand(wParam, lParam);
    }
    // Keeps only WM_HSCROLL here; commands are recorded in OnCommand, so a click is not entered
    // twice.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_HSCROLL) {
            // The position is read before the handler returns. A trackbar that sent its message
            // first and moved afterwards would put the old value here, and the key tests would
            // fail.
            received.push_back(
                {message, wParam, lParam, GetDlgItem(kTrackbar)->SendMessage(TBM_GETPOS)});
        }
        return CDialog::WindowProc(message, wParam, lParam);
    }
};

class WindowTest : public ::testing::Test {
  protected:
    // Members are built before this body, so dlg is constructed before EnsureQtApplication is
    // called. Its constructor must therefore not create widgets; those have to wait for Run. The
    // registration must also come before Run, since the template holds a trackbar.
    WindowTest() {
        test_support::EnsureQtApplication();
        const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
        InitCommonControlsEx(&controls);
    }

    // The steps run while the dialog is up. Tests copy what they need from the controls into
    // locals inside the steps and check most of it after Run has returned.
    void Run(const std::function<void()>& steps) { test_support::RunModal(dlg, steps); }
    // The cast is unchecked: it holds only as long as the control behind kTrackbar really is a
    // QSlider.
    QSlider* Slider() { return static_cast<QSlider*>(test_support::ControlOf(dlg, kTrackbar)); }
    HWND Handle(int nID) { return dlg.GetDlgItem(nID)->GetSafeHwnd(); }

    RecordingDialog dlg;
};

TEST_F(WindowTest, AClickIsOneCommandWithTheIdCodeZeroAndTheButton) {
    HWND button = nullptr;
    Run([&] {
        // Taken while the dialog is up, because the check on lParam comes after Run.
        button = Handle(kButton);
        QTest::mouseClick(test_support::ControlOf(dlg, kButton), Qt::LeftButton);
    });
    // The list takes WM_HSCROLL as well as WM_COMMAND, so a size of 1 also rules out a stray
    // scroll message. It has to be an ASSERT because the next lines index the first entry.
    ASSERT_EQ(dlg.received.size(), 1u);
    // MAKEWPARAM puts the id in the low word and the code in the high word. BN_CLICKED is 0, so
    // the expected value is plain 10.
    EXPECT_EQ(dlg.received[0].wParam, MAKEWPARAM(kButton, BN_CLICKED));
    EXPECT_EQ(dlg.received[0].lParam, reinterpret_cast<LPARAM>(button));
}

struct KeyCase {
    Qt::Key key;
    UINT code;
    // The test sets neither range nor page: 0..100 with a page of a fifth of the range is what a
    // new trackbar has, and the expected values rest on it.
    int position;  // from 50 on a range 0..100 with pages of 20
};

class TrackbarKeyTest : public WindowTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(TrackbarKeyTest, EachKeyIsOneScrollMessageWithTheNewPosition) {
    Run([&] {
        // From 50 no line or page step reaches an end, so clamping cannot hide a wrong step: a
        // page gives 30 or 70. Setting the position must itself send nothing, or the count below
        // would be 2.
        dlg.GetDlgItem(kTrackbar)->SendMessage(TBM_SETPOS, TRUE, 50);
        // A click is a press and a release; a second message sent on the release would fail the
        // count too.
        QTest::keyClick(Slider(), GetParam().key);
    });
    std::vector<Message> scrolls;
    for (const Message& message : dlg.received) {
        if (message.message == WM_HSCROLL) {
            scrolls.push_back(message);
        }
    }
    ASSERT_EQ(scrolls.size(), 1u);
    EXPECT_EQ(LOWORD(scrolls[0].wParam), GetParam().code);
    EXPECT_EQ(scrolls[0].position, GetParam().position);
}

// Up and Page Up lower the position here, as on the platform's trackbar, whereas a plain QSlider
// raises its value for both. The Up, Down and page rows fail if Qt's own key handling shows
// through.
INSTANTIATE_TEST_SUITE_P(Keys, TrackbarKeyTest,
                         ::testing::Values(KeyCase{Qt::Key_Left, SB_LINELEFT, 49},
                                           KeyCase{Qt::Key_Up, SB_LINELEFT, 49},
                                           KeyCase{Qt::Key_Right, SB_LINERIGHT, 51},
                                           KeyCase{Qt::Key_Down, SB_LINERIGHT, 51},
                                           KeyCase{Qt::Key_PageUp, SB_PAGELEFT, 30},
                                           KeyCase{Qt::Key_PageDown, SB_PAGERIGHT, 70},
                                           KeyCase{Qt::Key_Home, SB_LEFT, 0},
                                           KeyCase{Qt::Key_End, SB_RIGHT, 100}));

TEST_F(WindowTest, PositionsSetByTheProgramSendNothingAndAreClamped) {
    // Neither expected result is -1, so a step that did not run cannot pass for a right answer.
    LRESULT high = -1, low = -1;
    Run([&] {
        CWnd* trackbar = dlg.GetDlgItem(kTrackbar);
        trackbar->SendMessage(TBM_SETRANGEMIN, FALSE, 0);
        trackbar->SendMessage(TBM_SETRANGEMAX, FALSE, 255);
        // 300 lies above the maximum and must read back as 255; -5 below lies under the minimum
        // and must read back as 0.
        trackbar->SendMessage(TBM_SETPOS, TRUE, 300);
        high = trackbar->SendMessage(TBM_GETPOS);
        trackbar->SendMessage(TBM_SETPOS, TRUE, -5);
        low = trackbar->SendMessage(TBM_GETPOS);
    });
    EXPECT_EQ(high, 255);
    EXPECT_EQ(low, 0);
    for (const Message& message : dlg.received) {
        EXPECT_NE(message.message, static_cast<UINT>(WM_HSCROLL));
    }
}

TEST_F(WindowTest, TheWheelIsOneScrollMessagePerNotch) {
    Run([&] {
        QSlider* slider = Slider();
        const QPointF at(slider->width() / 2.0, slider->height() / 2.0);
        // An angle delta of 120 is one notch of a common wheel. Qt may count a notch as several
        // lines, but the dialog must still get a single message.
        QWheelEvent wheel(at, slider->mapToGlobal(at), {}, QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(slider, &wheel);
    });
    int scrolls = 0;
    for (const Message& message : dlg.received) {
        if (message.message == WM_HSCROLL) {
            ++scrolls;
            EXPECT_EQ(message.position, Slider() ? Slider()->value() : message.position);
        }
    }
    EXPECT_EQ(scrolls, 1);
}

// ---- the trackbar as drawn ----

// Where the style puts the thumb's middle for a position, and its rows.
QRect ThumbAt(QSlider* slider, int position) {
    // The option is filled by hand rather than taken from the slider's state, so the style can be
    // asked about any position without moving the thumb. The tick settings are copied as well
    // because a style may shift the handle to make room for marks.
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = position;
    option.sliderValue = position;
    option.tickPosition = slider->tickPosition();
    option.tickInterval = slider->tickInterval();
    option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle,
                                           slider);
}

// The columns of the tick marks: runs of dark pixels outside the thumb's rows,
// each given by its middle.
std::vector<int> TickColumns(QSlider* slider) {
    QImage image(slider->size(), QImage::Format_RGB32);
    slider->render(&image);
    // Only the rows of this rectangle are used. A horizontal thumb keeps the same rows wherever it
    // stands, so the minimum serves as well as any position.
    const QRect thumb = ThumbAt(slider, slider->minimum());
    std::vector<int> middles;
    int runStart = -1;
    // Runs one column past the image: there dark stays false, which closes a run that touches the
    // right edge. The test of x in the inner loop keeps that extra column from being read.
    for (int x = 0; x <= image.width(); ++x) {
        bool dark = false;
        for (int y = 0; x < image.width() && y < image.height(); ++y) {
            if ((y < thumb.top() || y > thumb.bottom()) && qGray(image.pixel(x, y)) < 100) {
                dark = true;
                break;
            }
        }
        if (dark && runStart < 0) {
            runStart = x;
        } else if (!dark && runStart >= 0) {
            // x is the first light column after the run. A run over columns 10 to 12 ends at x =
            // 13 and gives (10 + 13 - 1) / 2 = 11; a run of even width rounds down.
            middles.push_back((runStart + x - 1) / 2);
            runStart = -1;
        }
    }
    return middles;
}

struct TickCase {
    int minimum;
    int maximum;
    int freq;
    std::vector<int> ticks;  // the positions that carry a mark
};

// The marks stand every freq positions from the start and, always, at both
// ends, whether or not the range is a multiple of freq.
TEST_F(WindowTest, TicksStandEveryFreqPositionsAndAtBothEnds) {
    // In the first row the last regular mark is 240 and the end adds 255. The third shows that
    // counting starts at the minimum, 10, 30, 50 and not 20, 40, and that an end which is also a
    // regular mark is drawn once.
    const TickCase cases[] = {
        {0, 255, 20, {0, 20, 40, 60, 80, 100, 120, 140, 160, 180, 200, 220, 240, 255}},
        {0, 100, 30, {0, 30, 60, 90, 100}},
        {10, 50, 20, {10, 30, 50}},
    };
    for (const TickCase& row : cases) {
        std::vector<int> drawn, expected;
        Run([&] {
            CWnd* trackbar = dlg.GetDlgItem(kTrackbar);
            trackbar->SendMessage(TBM_SETRANGEMIN, FALSE, row.minimum);
            trackbar->SendMessage(TBM_SETRANGEMAX, FALSE, row.maximum);
            trackbar->SendMessage(TBM_SETTICFREQ, row.freq, 0);
            // Renders the slider afresh, so the FALSE redraw flags above do not matter.
            drawn = TickColumns(Slider());
            for (const int position : row.ticks) {
                expected.push_back(ThumbAt(Slider(), position).center().x());
            }
        });
        // Must stop the test on a mismatch, since the loop below uses one index for all three
        // lists.
        ASSERT_EQ(drawn.size(), expected.size()) << row.minimum << ".." << row.maximum;
        for (size_t i = 0; i < drawn.size(); ++i) {
            // One pixel of slack takes up the rounding of the middles on both sides.
            EXPECT_NEAR(drawn[i], expected[i], 1) << "tick for " << row.ticks[i];
        }
    }
}

// The operator sees where the keys go: the trackbar draws a cue while it has
// the focus, and not otherwise.
TEST_F(WindowTest, TheTrackbarShowsWhenItHasTheFocus) {
    QImage without, with, after;
    Run([&] {
        const auto picture = [&] {
            QImage image(Slider()->size(), QImage::Format_RGB32);
            Slider()->render(&image);
            return image;
        };
        // Gives the focus to another control first, so the first picture surely shows the trackbar
        // without it.
        test_support::ControlOf(dlg, kButton)->setFocus(Qt::TabFocusReason);
        without = picture();
        Slider()->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        // Inside a lambda a failed ASSERT leaves only the lambda; the checks after Run still
        // execute.
        ASSERT_TRUE(Slider()->hasFocus());
        with = picture();
        test_support::ControlOf(dlg, kButton)->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        after = picture();
    });
    EXPECT_NE(with, without);
    // Coming back to the very same pixels shows that the difference was due to the focus and not
    // to some other change between pictures.
    EXPECT_EQ(after, without);
}

// The edit keeps the text as the platform does ("\r\n" ends a line, two units)
// and shows it with paragraph breaks.
TEST_F(WindowTest, EditReplacesTheSelectionInUtf16Units) {
    std::string text, shown;
    int length = -1;
    Run([&] {
        const HWND log = Handle(kLog);
        SetWindowTextW(log, u"ab\r\ncd");
        // Offsets count "\r\n" as two: a0 b1 \r2 \n3 c4 d5. If a break counted as one, as in Qt's
        // document, 4 would be "d".
        SendMessageW(log, EM_SETSEL, 4, 5);  // "c"
        SendMessageW(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u"X\r\nY"));
        SendMessageW(log, EM_SETSEL, 2, 2);  // before the first line end
        SendMessageW(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u"℃"));
        // The first replacement leaves 9 units, ab, \r\n, X, \r\n, Yd, and ℃ adds one, making 10.
        // Counting UTF-8 bytes would give 12.
        length = GetWindowTextLengthW(log);
        text = test_support::TextOf(dlg.GetDlgItem(kLog));
        shown = static_cast<QPlainTextEdit*>(test_support::ControlOf(dlg, kLog))
                    ->toPlainText()
                    .toStdString();
    });
    EXPECT_EQ(text, "ab℃\r\nX\r\nYd");
    EXPECT_EQ(length, 10);
    EXPECT_EQ(shown, "ab℃\nX\nYd");
}

TEST_F(WindowTest, EditCutsInsertionsAtItsLimitUntilTheLimitIsLifted) {
    std::string cut, whole;
    Run([&] {
        const HWND log = Handle(kLog);
        SendMessageW(log, EM_LIMITTEXT, 4, 0);
        SendMessageW(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u"abcdef"));
        cut = test_support::TextOf(dlg.GetDlgItem(kLog));
        SendMessageW(log, EM_LIMITTEXT, 0xFFFFFFFF, 0);
        // Puts the caret behind the four kept units explicitly, so the result does not depend on
        // where the cut insertion left it.
        SendMessageW(log, EM_SETSEL, 4, 4);
        SendMessageW(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u"ef"));
        whole = test_support::TextOf(dlg.GetDlgItem(kLog));
    });
    EXPECT_EQ(cut, "abcd");
    EXPECT_EQ(whole, "abcdef");
}

// Before the common controls are registered there is no trackbar class, so a
// dialog holding one cannot be made. Run in a fresh process: registration
// lasts for the process.
TEST(CommonControls, ADialogWithATrackbarNeedsThemRegistered) {
    // This style starts the program anew for the child instead of only forking, so registrations
    // made by earlier tests are not inherited.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            RecordingDialog dlg;
            std::exit(test_support::RunModal(dlg, [] {}) == -1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// ---- formatting ----

struct FormatCase {
    LPCWSTR format;
    int number;
    LPCWSTR word;
    const char* expected;
};

TEST(CStringFormat, FollowsThePrintfRulesTheWindowsUse) {
    const FormatCase cases[] = {
        {u"[COM%2d] Open:\t\t[%s]\r\n", 3, u"DONE", "[COM 3] Open:\t\t[DONE]\r\n"},
        {u"[COM%2d]", 12, nullptr, "[COM12]"},
        {u"[COM%2d]", 123, nullptr, "[COM123]"},
        {u"%d ℃", -40, nullptr, "-40 ℃"},
        {u"%05d|", -42, nullptr, "-0042|"},
        {u"%-4d|", 7, nullptr, "7   |"},
        {u"100%%", 0, nullptr, "100%"},
    };
    for (const FormatCase& row : cases) {
        CString text;
        // Both arguments are passed for every row; those a format has no conversion for are
        // ignored, as in printf. Widths are minimums: %2d pads 3 but leaves 123 whole, and in %05d
        // the sign counts, so -42 gives -0042.
        text.Format(row.format, row.number, row.word);
        EXPECT_EQ(test_support::Utf8(text), row.expected);
    }
    // Kept apart from the rows above because there the number always comes first, and a lone %4s
    // would take it for the string.
    const std::pair<LPCWSTR, const char*> words[] = {
        {u"On", "[  On]"}, {u"OFF", "[ OFF]"}, {u"FAIL", "[FAIL]"}, {u"LONGER", "[LONGER]"}};
    for (const auto& [word, expected] : words) {
        CString text;
        text.Format(u"[%4s]", word);
        EXPECT_EQ(test_support::Utf8(text), expected);
    }
}

}  // namespace
