// The controls of a dialog as Qt widgets: push buttons, group boxes, statics,
// edits and the trackbar, with the notifications they send to their dialog and
// the edit and trackbar messages they answer.
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTextCursor>
#include <algorithm>

#include "platform/commctrl.h"
#include "window_record.h"

namespace platform::winqt {
namespace {

using platform::resources::ControlClass;
using platform::resources::DialogItem;
using platform::resources::ImageKind;

constexpr int kDefaultRangeMax = 100;  // a new trackbar spans 0 to 100
constexpr int kPageFraction = 5;       // a page is a fifth of the range
// The highest limit an edit can hold; EM_LIMITTEXT with 0 selects it, and larger requests are cut
// down to it.
constexpr size_t kUnlimited = 0x7FFFFFFE;

// The control's handle travels in lParam, where WM_COMMAND and WM_HSCROLL handlers look for the
// sender. The record's parent must therefore be set before the widget can send anything.
void Notify(HWND control, UINT message, WPARAM wParam) {
    SendMessageW(control->parent, message, wParam, reinterpret_cast<LPARAM>(control));
}

// A control without WS_TABSTOP is skipped by Tab but still takes the focus on a click.
Qt::FocusPolicy FocusFor(DWORD style) {
    return (style & WS_TABSTOP) != 0 ? Qt::StrongFocus : Qt::ClickFocus;
}

QWidget* MakeButton(HWND record, const DialogItem& item, QWidget* parent) {
    // The button type is a number in the low style bits, not a set of flags. BS_GROUPBOX (7)
    // contains the bit of BS_DEFPUSHBUTTON (1), so the masked value has to be compared as a whole.
    if ((item.style & BS_TYPEMASK) == BS_GROUPBOX) {
        auto* box = new QGroupBox(parent);
        // A group box only frames its neighbours: clicks go through to them and
        // to the dialog's background.
        box->setAttribute(Qt::WA_TransparentForMouseEvents);
        box->setFocusPolicy(Qt::NoFocus);
        return box;
    }
    auto* button = new QPushButton(parent);
    button->setAutoDefault(true);  // Enter on a focused push button presses it
    button->setDefault((item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
    button->setFocusPolicy(FocusFor(item.style));
    // The button is the connection's context, so the connection ends with it. The record is
    // captured as a bare pointer and must stay at its address for as long as the button can be
    // clicked.
    QObject::connect(button, &QPushButton::clicked, button, [record] {
        Notify(record, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(record->id), BN_CLICKED));
    });
    return button;
}

QWidget* MakeStatic(const DialogItem& item, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Left to itself, QLabel guesses the format, and a text that looks like markup would be
    // rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFocusPolicy(Qt::NoFocus);
    const DWORD type = item.style & SS_TYPEMASK;
    if (type == SS_ICON || type == SS_BITMAP) {
        const QPixmap image =
            ImagePixmap(item.imageId, type == SS_ICON ? ImageKind::kIcon : ImageKind::kBitmap);
        const int iconSize = GetSystemMetrics(SM_CXICON);
        // An icon is fitted into the system's icon square with its proportions kept: 64x32 becomes
        // 32x16 where the icon size is 32. A bitmap keeps its own size. A null image is set as it
        // is, and CreateControl then treats the control as a text one.
        label->setPixmap(
            type == SS_ICON && !image.isNull()
                ? image.scaled(iconSize, iconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                : image);
    }
    return label;
}

QWidget* MakeEdit(HWND record, const DialogItem& item, QWidget* parent) {
    const bool readOnly = (item.style & ES_READONLY) != 0;
    if ((item.style & ES_MULTILINE) != 0) {
        auto* edit = new QPlainTextEdit(parent);
        edit->setReadOnly(readOnly);
        // Without a history, text added again and again through EM_REPLACESEL leaves no undo steps
        // piling up.
        edit->setUndoRedoEnabled(false);
        // Tab moves on to the next control instead of putting a tab character into the text.
        edit->setTabChangesFocus(true);
        edit->setLineWrapMode((item.style & ES_AUTOHSCROLL) != 0 ? QPlainTextEdit::NoWrap
                                                                 : QPlainTextEdit::WidgetWidth);
        edit->setVerticalScrollBarPolicy((item.style & WS_VSCROLL) != 0 ? Qt::ScrollBarAlwaysOn
                                                                        : Qt::ScrollBarAlwaysOff);
        edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // This has to follow setReadOnly, which chooses interaction flags of its own. The flags
        // here replace those, so a read-only edit can still be selected with both mouse and
        // keyboard.
        edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard |
                                      (readOnly ? Qt::NoTextInteraction : Qt::TextEditable));
        edit->setFrameShape((item.style & WS_BORDER) != 0 ? QFrame::StyledPanel : QFrame::NoFrame);
        edit->setFocusPolicy(FocusFor(item.style));
        return edit;
    }
    auto* line = new QLineEdit(parent);
    line->setReadOnly(readOnly);
    line->setFrame((item.style & WS_BORDER) != 0);
    line->setAlignment((item.style & ES_CENTER) != 0 ? Qt::AlignCenter : Qt::AlignLeft);
    line->setFocusPolicy(FocusFor(item.style));
    // textEdited comes only from the user's editing, not from setText, so a text set by the
    // program does not come back through here.
    QObject::connect(line, &QLineEdit::textEdited, line,
                     [record](const QString& text) { record->text = text.toStdU16String(); });
    return line;
}

// The trackbar's keys as the platform defines them: left and up lower the
// position, right and down raise it; each key is one WM_HSCROLL.
class TrackbarKeys : public QObject {
  public:
    // The slider is the filter's parent and deletes it, so slider_ stays valid for the filter's
    // whole life.
    TrackbarKeys(HWND record, QSlider* slider)
        : QObject(slider), record_(record), slider_(slider) {}

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) {
            return false;
        }
        const auto* key = static_cast<QKeyEvent*>(event);
        // Arrow keys on the numeric pad carry KeypadModifier and still count. Any other modifier,
        // as in Ctrl+Left, leaves the key to the slider.
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
            return false;
        }
        const int page = slider_->pageStep();
        const int now = slider_->value();
        switch (key->key()) {
            case Qt::Key_Left:
            case Qt::Key_Up:
                return Move(SB_LINELEFT, now - 1);
            case Qt::Key_Right:
            case Qt::Key_Down:
                return Move(SB_LINERIGHT, now + 1);
            case Qt::Key_PageUp:
                return Move(SB_PAGELEFT, now - page);
            case Qt::Key_PageDown:
                return Move(SB_PAGERIGHT, now + page);
            case Qt::Key_Home:
                return Move(SB_LEFT, slider_->minimum());
            case Qt::Key_End:
                return Move(SB_RIGHT, slider_->maximum());
            default:
                return false;
        }
    }

  private:
    // The slider moves first, so a handler asking for TBM_GETPOS gets the new position. At 90 with
    // a page of 20, Page Down stops at 100; at the end of the range the notification is still
    // sent. setValue does not emit actionTriggered, and returning true keeps the key from QSlider,
    // so one key press gives one WM_HSCROLL.
    bool Move(UINT code, int position) {
        slider_->setValue(std::clamp(position, slider_->minimum(), slider_->maximum()));
        Notify(record_, WM_HSCROLL, MAKEWPARAM(static_cast<WORD>(code), 0));
        return true;
    }

    HWND record_;
    QSlider* slider_;
};

UINT ScrollCodeOf(int action, const QSlider* slider) {
    switch (action) {
        case QAbstractSlider::SliderSingleStepAdd:
            return SB_LINERIGHT;
        case QAbstractSlider::SliderSingleStepSub:
            return SB_LINELEFT;
        case QAbstractSlider::SliderPageStepAdd:
            return SB_PAGERIGHT;
        case QAbstractSlider::SliderPageStepSub:
            return SB_PAGELEFT;
        case QAbstractSlider::SliderToMinimum:
            return SB_LEFT;
        case QAbstractSlider::SliderToMaximum:
            return SB_RIGHT;
        default:
            // A plain move with the handle held down is a drag in progress; without it, as with
            // the wheel, the move is reported as a finished position.
            return slider->isSliderDown() ? SB_THUMBTRACK : SB_THUMBPOSITION;
    }
}

QWidget* MakeTrackbar(HWND record, const DialogItem& item, QWidget* parent) {
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setRange(0, kDefaultRangeMax);
    // 100 / 5 gives a page of 20 until a range message works it out again.
    slider->setPageStep(kDefaultRangeMax / kPageFraction);
    slider->setTickInterval(1);
    if ((item.style & TBS_AUTOTICKS) != 0) {
        slider->setTickPosition((item.style & TBS_TOP) != 0 ? QSlider::TicksAbove
                                                            : QSlider::TicksBelow);
    }
    slider->setFocusPolicy(FocusFor(item.style));
    slider->installEventFilter(new TrackbarKeys(record, slider));
    // Pointer and wheel moves; the position already stands where the move
    // goes, so TBM_GETPOS in the handler reads the new one.
    QObject::connect(
        slider, &QAbstractSlider::actionTriggered, slider, [record, slider](int action) {
            const UINT code = ScrollCodeOf(action, slider);
            // Only the two thumb codes carry a position in the high word. It is read from
            // sliderPosition because value() has not caught up yet when actionTriggered is
            // emitted.
            const WORD position =
                code == SB_THUMBTRACK || code == SB_THUMBPOSITION ? slider->sliderPosition() : 0;
            Notify(record, WM_HSCROLL, MAKEWPARAM(static_cast<WORD>(code), position));
        });
    return slider;
}

QWidget* MakeWidget(HWND record, const DialogItem& item, QWidget* parent) {
    switch (item.controlClass) {
        case ControlClass::kButton:
            return MakeButton(record, item, parent);
        case ControlClass::kEdit:
            return MakeEdit(record, item, parent);
        case ControlClass::kTrackbar:
            // Until the control classes are registered a trackbar cannot be made; the null makes
            // CreateControl return no control at all.
            return ControlClassesRegistered() ? MakeTrackbar(record, item, parent) : nullptr;
        case ControlClass::kStatic:
        default:
            return MakeStatic(item, parent);
    }
}

// ---- edit messages ----

// Position in the widget's document of a position in the platform's text,
// where each "\r\n" is one paragraph break.
int ShownPosition(const std::u16string& text, size_t position) {
    // The '\r' of a pair is skipped and its '\n' counted: in "a\r\nb", position 3 (before 'b')
    // becomes 2. A lone '\r' counts as one character, and a position past the end gives the length
    // of the shown text.
    int shown = 0;
    for (size_t i = 0; i < position && i < text.size(); ++i) {
        if (!(text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')) {
            ++shown;
        }
    }
    return shown;
}

// The first call moves both ends of the cursor to the start; the second moves only its free end,
// which makes the span a selection.
void SelectInWidget(HWND record, QTextCursor& cursor) {
    cursor.setPosition(ShownPosition(record->text, record->selStart));
    cursor.setPosition(ShownPosition(record->text, record->selEnd), QTextCursor::KeepAnchor);
}

// The selection is kept in the record, in positions of the platform's text. The widget is not
// touched here; EM_REPLACESEL and EM_SCROLLCARET carry the positions over to it.
LRESULT SetSelection(HWND record, WPARAM start, LPARAM end) {
    const size_t length = record->text.size();
    const auto startAt = static_cast<std::intptr_t>(start);
    if (startAt < 0) {  // -1 removes the selection
        record->selStart = record->selEnd;
        return 0;
    }
    // Positions past the end are pulled back, so 12 and 12 on a text of 10 put the caret at 10,
    // ready to append. A negative end means the end of the text: 0 and -1 select everything.
    record->selStart = std::min(static_cast<size_t>(startAt), length);
    record->selEnd = end < 0 ? length : std::min(static_cast<size_t>(end), length);
    // Keeps selStart <= selEnd <= the text's length; ReplaceSelection subtracts these unsigned
    // values and relies on that order.
    if (record->selStart > record->selEnd) {
        std::swap(record->selStart, record->selEnd);
    }
    return 0;
}

LRESULT ReplaceSelection(HWND record, LPCWSTR replacement) {
    std::u16string_view inserted = replacement ? replacement : u"";
    // The selected text makes room for the new. With 10 characters, 4 of them selected, and a
    // limit of 8, 6 are kept and 2 fit, so "abc" goes in as "ab". The comparison keeps the
    // subtraction from wrapping when the text is already over the limit.
    const size_t kept = record->text.size() - (record->selEnd - record->selStart);
    const size_t room = record->limit > kept ? record->limit - kept : 0;
    inserted = inserted.substr(0, std::min(inserted.size(), room));

    if (auto* edit = qobject_cast<QPlainTextEdit*>(record->widget)) {
        QTextCursor cursor(edit->document());
        // The positions are converted against the old text, so this must come before record->text
        // is changed below.
        SelectInWidget(record, cursor);
        cursor.insertText(ShownText(inserted));
        record->text.replace(record->selStart, record->selEnd - record->selStart, inserted);
    } else {
        std::u16string text = record->text;
        // Saved before SetText and put back after it, so the new caret is counted from the
        // insertion point whatever SetText leaves in selStart.
        const size_t at = record->selStart;
        text.replace(at, record->selEnd - at, inserted);
        SetText(record, text);
        record->selStart = at;
    }
    // The caret ends up behind the inserted text with nothing selected, so a further EM_REPLACESEL
    // continues from there.
    record->selStart += inserted.size();
    record->selEnd = record->selStart;
    return 0;
}

// Only here does the multi-line widget's own cursor follow the record, and only to the selection's
// end, without highlighting it. A single-line edit has nothing done to it.
LRESULT ScrollCaret(HWND record) {
    if (auto* edit = qobject_cast<QPlainTextEdit*>(record->widget)) {
        QTextCursor cursor(edit->document());
        cursor.setPosition(ShownPosition(record->text, record->selEnd));
        edit->setTextCursor(cursor);
        edit->ensureCursorVisible();
    }
    return TRUE;
}

LRESULT EditMessage(HWND record, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case EM_SETSEL:
            return SetSelection(record, wParam, lParam);
        case EM_REPLACESEL:
            return ReplaceSelection(record, reinterpret_cast<LPCWSTR>(lParam));
        case EM_SCROLLCARET:
            return ScrollCaret(record);
        case EM_LIMITTEXT:
            // The new limit is applied by later replacements; text already there is not shortened.
            record->limit = wParam == 0 ? kUnlimited : std::min<size_t>(wParam, kUnlimited);
            return 0;
        default:
            return DefaultWindowMessage(record, message, wParam, lParam);
    }
}

// ---- trackbar messages ----

void SetRange(QSlider* slider, int minimum, int maximum) {
    // A minimum above the maximum lifts the maximum with it. From 0..100, a minimum of 150 gives
    // 150..150, and a maximum of 300 then gives 150..300 with a page of 30. The page never falls
    // below 1, so the page keys still move in a tiny range.
    slider->setRange(minimum, std::max(minimum, maximum));
    slider->setPageStep(std::max(1, (slider->maximum() - slider->minimum()) / kPageFraction));
}

LRESULT TrackbarMessage(HWND record, UINT message, WPARAM wParam, LPARAM lParam) {
    // The cast succeeds because MakeWidget gives this class either a QSlider or no widget, and
    // without a widget there is no record to send messages to.
    auto* slider = qobject_cast<QSlider*>(record->widget);
    // A position or range set by the program is no move of the operator's.
    const QSignalBlocker quiet(slider);
    const int value = static_cast<int>(lParam);
    switch (message) {
        case TBM_GETPOS:
            // During a notification from the pointer or wheel, value() may still be the old
            // position; sliderPosition() is already the new one.
            return slider->sliderPosition();
        case TBM_SETPOS:
            slider->setValue(value);
            return 0;
        case TBM_SETRANGEMIN:
            SetRange(slider, value, slider->maximum());
            return 0;
        case TBM_SETRANGEMAX:
            SetRange(slider, slider->minimum(), value);
            return 0;
        case TBM_SETTICFREQ:
            // Qt takes an interval of 0 as leave to choose one itself, so the smallest passed on
            // is 1.
            slider->setTickInterval(std::max(1, static_cast<int>(wParam)));
            return 0;
        default:
            return DefaultWindowMessage(record, message, wParam, lParam);
    }
}

}  // namespace

std::unique_ptr<HWND__> CreateControl(HWND dialog, const DialogItem& item, const QRect& rect) {
    auto record = std::make_unique<HWND__>();
    record->parent = dialog;
    record->id = item.id;
    record->controlClass = item.controlClass;
    record->style = item.style;
    // The widget's callbacks keep the record's address, so the record is allocated first and
    // handed out by pointer, never copied. The dialog's widget must already exist, as it becomes
    // the parent.
    QWidget* widget = MakeWidget(record.get(), item, dialog->widget);
    if (widget == nullptr) {
        return nullptr;
    }
    record->widget = widget;
    record->ownedObject = std::make_unique<CWnd>();
    record->object = record->ownedObject.get();
    record->object->m_hWnd = record.get();
    // Registered only once widget and object are in place; the early return above leaves nothing
    // registered.
    Register(record.get());
    auto* label = qobject_cast<QLabel*>(widget);
    const bool picture = label != nullptr && !label->pixmap().isNull();
    // QLabel drops its pixmap when it is given a text, so a picture's text goes into the record
    // alone. Of the rectangle only the top left corner is used.
    if (picture) {
        // A picture control takes the size of its picture, and keeps it.
        record->text = item.text ? item.text : u"";
        widget->setGeometry(QRect(rect.topLeft(), label->pixmap().size()));
    } else {
        SetText(record.get(), item.text ? item.text : u"");
        widget->setGeometry(rect);
    }
    return record;
}

LRESULT ControlMessage(HWND record, UINT message, WPARAM wParam, LPARAM lParam) {
    if (record->controlClass == ControlClass::kEdit) {
        return EditMessage(record, message, wParam, lParam);
    }
    if (record->controlClass == ControlClass::kTrackbar) {
        return TrackbarMessage(record, message, wParam, lParam);
    }
    return DefaultWindowMessage(record, message, wParam, lParam);
}

}  // namespace platform::winqt
