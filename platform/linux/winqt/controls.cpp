// The controls of a dialog as Qt widgets: push buttons, group boxes, statics,
// edits and the trackbar, with the notifications they send to their dialog and
// the edit and trackbar messages they answer.
#include <QFontMetricsF>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyleOptionFocusRect>
#include <QStyleOptionSlider>
#include <QTextCursor>
#include <algorithm>
#include <vector>

#include "dialog_units.h"
#include "platform/commctrl.h"
#include "window_record.h"

namespace platform::winqt {
namespace {

using platform::resources::ControlClass;
using platform::resources::DialogItem;
using platform::resources::ImageKind;

constexpr int kDefaultRangeMax = 100;  // a new trackbar spans 0 to 100
constexpr int kPageFraction = 5;       // a page is a fifth of the range
constexpr size_t kUnlimited = 0x7FFFFFFE;

void Notify(HWND control, UINT message, WPARAM wParam) {
    SendMessageW(control->parent, message, wParam, reinterpret_cast<LPARAM>(control));
}

Qt::FocusPolicy FocusFor(DWORD style) {
    return (style & WS_TABSTOP) != 0 ? Qt::StrongFocus : Qt::ClickFocus;
}

// A group box drawn as the platform draws one: a caption stands at the top of
// the control's rectangle, and the frame's top line runs half a text line lower,
// through the caption's middle, with the caption breaking it. The frame is set
// that far down in every box, caption or none: the templates rely on it, as a
// box nested just below a caption then lies inside the outer frame and clear
// of the caption. Qt's own box puts the caption above a frame drawn lower down,
// which crosses the boxes nested in it.
class GroupBox final : public QGroupBox {
  public:
    using QGroupBox::QGroupBox;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QFontMetrics metrics(font());
        const QString caption = title();
        const int top = std::max(0, metrics.height() / 2 - 1);
        // An etched line: a shadow and a highlight one pixel right of and below it.
        const QRect frame = rect().adjusted(0, top, -1, 0);
        painter.setPen(palette().color(QPalette::Light));
        painter.drawRect(frame.adjusted(1, 1, 0, -1));
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawRect(frame.adjusted(0, 0, -1, -2));
        if (caption.isEmpty()) {
            return;
        }
        const int gap = 2;
        const int left = metrics.averageCharWidth();
        const QRect text(left, 0, metrics.horizontalAdvance(caption), metrics.height());
        painter.fillRect(text.adjusted(-gap, 0, gap, 0), palette().color(QPalette::Window));
        style()->drawItemText(&painter, text, Qt::AlignLeft | Qt::AlignTop | Qt::TextHideMnemonic,
                              palette(), isEnabled(), caption, QPalette::WindowText);
    }
};

// A push button that Enter presses while it has the focus, as the platform's
// dialog keys do, without being a default button: Qt would otherwise mark the
// last focused button as the dialog's default and show it so while the focus
// is on a control that Enter does not press.
class PushButton final : public QPushButton {
  public:
    using QPushButton::QPushButton;

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            click();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

QWidget* MakeButton(HWND record, const DialogItem& item, QWidget* parent) {
    if ((item.style & BS_TYPEMASK) == BS_GROUPBOX) {
        auto* box = new GroupBox(parent);
        // A group box only frames its neighbours: clicks go through to them and
        // to the dialog's background.
        box->setAttribute(Qt::WA_TransparentForMouseEvents);
        box->setFocusPolicy(Qt::NoFocus);
        return box;
    }
    auto* button = new PushButton(parent);
    button->setAutoDefault(false);
    button->setDefault((item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
    button->setFocusPolicy(FocusFor(item.style));
    QObject::connect(button, &QPushButton::clicked, button, [record] {
        Notify(record, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(record->id), BN_CLICKED));
    });
    return button;
}

QWidget* MakeStatic(const DialogItem& item, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFocusPolicy(Qt::NoFocus);
    const DWORD type = item.style & SS_TYPEMASK;
    if (type == SS_ICON || type == SS_BITMAP) {
        const QPixmap image =
            ImagePixmap(item.imageId, type == SS_ICON ? ImageKind::kIcon : ImageKind::kBitmap);
        const int iconSize = GetSystemMetrics(SM_CXICON);
        label->setPixmap(
            type == SS_ICON && !image.isNull()
                ? image.scaled(iconSize, iconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                : image);
    }
    return label;
}

// A multi-line edit control puts a tab stop every 32 dialog units of its own
// font, as the platform's does; Qt's fixed 80 pixels would push a log line's
// "\t\t[DONE]" past the right edge and wrap it.
class MultiLineEdit final : public QPlainTextEdit {
  public:
    explicit MultiLineEdit(QWidget* parent) : QPlainTextEdit(parent) { ApplyTabStops(); }

  protected:
    void changeEvent(QEvent* event) override {
        QPlainTextEdit::changeEvent(event);
        if (event->type() == QEvent::FontChange) {
            ApplyTabStops();
        }
    }

  private:
    // In the layout's own, unrounded advances: with a fixed-pitch face a stop is
    // then exactly eight characters, so "Reset Work Time:\t" lines up with
    // "Power On:\t\t", as the log's formats expect.
    void ApplyTabStops() {
        constexpr int kTabStopDialogUnits = 32;
        const QString letters =
            QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
        const qreal averageWidth =
            QFontMetricsF(font()).horizontalAdvance(letters) / letters.size();
        setTabStopDistance(kTabStopDialogUnits * averageWidth / 4.0);
    }
};

QWidget* MakeEdit(HWND record, const DialogItem& item, QWidget* parent) {
    const bool readOnly = (item.style & ES_READONLY) != 0;
    if ((item.style & ES_MULTILINE) != 0) {
        auto* edit = new MultiLineEdit(parent);
        edit->setReadOnly(readOnly);
        edit->setUndoRedoEnabled(false);
        edit->setTabChangesFocus(true);
        edit->setLineWrapMode((item.style & ES_AUTOHSCROLL) != 0 ? QPlainTextEdit::NoWrap
                                                                 : QPlainTextEdit::WidgetWidth);
        edit->setVerticalScrollBarPolicy((item.style & WS_VSCROLL) != 0 ? Qt::ScrollBarAlwaysOn
                                                                        : Qt::ScrollBarAlwaysOff);
        edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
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
    QObject::connect(line, &QLineEdit::textEdited, line,
                     [record](const QString& text) { record->text = text.toStdU16String(); });
    return line;
}

// The trackbar's keys as the platform defines them: left and up lower the
// position, right and down raise it; each key is one WM_HSCROLL.
class TrackbarKeys : public QObject {
  public:
    TrackbarKeys(HWND record, QSlider* slider)
        : QObject(slider), record_(record), slider_(slider) {}

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) {
            return false;
        }
        const auto* key = static_cast<QKeyEvent*>(event);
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
            return slider->isSliderDown() ? SB_THUMBTRACK : SB_THUMBPOSITION;
    }
}

// The positions a trackbar with automatic ticks marks: every freq-th from the
// start, and always the first and the last.
std::vector<int> TickPositions(int minimum, int maximum, int freq) {
    std::vector<int> ticks;
    for (long long at = minimum; at < maximum; at += std::max(1, freq)) {
        ticks.push_back(static_cast<int>(at));
    }
    ticks.push_back(maximum);
    return ticks;
}

// The trackbar draws its own ticks, since Qt's slider leaves out the last one
// when the range is no multiple of the tick interval, and its own focus cue,
// a dotted frame, since the style shows none on a slider.
class Trackbar final : public QSlider {
  public:
    explicit Trackbar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QStyleOptionSlider option;
        initStyleOption(&option);
        option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
        style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
        if (tickPosition() != NoTicks) {
            DrawTicks(painter, option);
        }
        if (hasFocus()) {
            QPen dotted(palette().color(QPalette::WindowText), 1, Qt::DotLine);
            painter.setPen(dotted);
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(rect().adjusted(0, 0, -1, -1));
        }
    }

  private:
    static constexpr int kTickLength = 4;

    void DrawTicks(QPainter& painter, QStyleOptionSlider option) const {
        painter.setPen(palette().color(QPalette::WindowText));
        for (const int tick : TickPositions(minimum(), maximum(), tickInterval())) {
            option.sliderPosition = tick;
            const QRect handle =
                style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
            const int x = handle.center().x();
            if ((tickPosition() & TicksAbove) != 0) {
                const int end = std::max(kTickLength, handle.top() - 2);
                painter.drawLine(x, end - kTickLength, x, end - 1);
            }
            if ((tickPosition() & TicksBelow) != 0) {
                const int start = std::min(height() - kTickLength, handle.bottom() + 3);
                painter.drawLine(x, start, x, start + kTickLength - 1);
            }
        }
    }
};

QWidget* MakeTrackbar(HWND record, const DialogItem& item, QWidget* parent) {
    auto* slider = new Trackbar(parent);
    slider->setRange(0, kDefaultRangeMax);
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
    int shown = 0;
    for (size_t i = 0; i < position && i < text.size(); ++i) {
        if (!(text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')) {
            ++shown;
        }
    }
    return shown;
}

void SelectInWidget(HWND record, QTextCursor& cursor) {
    cursor.setPosition(ShownPosition(record->text, record->selStart));
    cursor.setPosition(ShownPosition(record->text, record->selEnd), QTextCursor::KeepAnchor);
}

LRESULT SetSelection(HWND record, WPARAM start, LPARAM end) {
    const size_t length = record->text.size();
    const auto startAt = static_cast<std::intptr_t>(start);
    if (startAt < 0) {  // -1 removes the selection
        record->selStart = record->selEnd;
        return 0;
    }
    record->selStart = std::min(static_cast<size_t>(startAt), length);
    record->selEnd = end < 0 ? length : std::min(static_cast<size_t>(end), length);
    if (record->selStart > record->selEnd) {
        std::swap(record->selStart, record->selEnd);
    }
    return 0;
}

LRESULT ReplaceSelection(HWND record, LPCWSTR replacement) {
    std::u16string_view inserted = replacement ? replacement : u"";
    const size_t kept = record->text.size() - (record->selEnd - record->selStart);
    const size_t room = record->limit > kept ? record->limit - kept : 0;
    inserted = inserted.substr(0, std::min(inserted.size(), room));

    if (auto* edit = qobject_cast<QPlainTextEdit*>(record->widget)) {
        QTextCursor cursor(edit->document());
        SelectInWidget(record, cursor);
        cursor.insertText(ShownText(inserted));
        record->text.replace(record->selStart, record->selEnd - record->selStart, inserted);
    } else {
        std::u16string text = record->text;
        const size_t at = record->selStart;
        text.replace(at, record->selEnd - at, inserted);
        SetText(record, text);
        record->selStart = at;
    }
    record->selStart += inserted.size();
    record->selEnd = record->selStart;
    return 0;
}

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
            record->limit = wParam == 0 ? kUnlimited : std::min<size_t>(wParam, kUnlimited);
            return 0;
        default:
            return DefaultWindowMessage(record, message, wParam, lParam);
    }
}

// ---- trackbar messages ----

void SetRange(QSlider* slider, int minimum, int maximum) {
    slider->setRange(minimum, std::max(minimum, maximum));
    slider->setPageStep(std::max(1, (slider->maximum() - slider->minimum()) / kPageFraction));
}

LRESULT TrackbarMessage(HWND record, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* slider = qobject_cast<QSlider*>(record->widget);
    // A position or range set by the program is no move of the operator's.
    const QSignalBlocker quiet(slider);
    const int value = static_cast<int>(lParam);
    switch (message) {
        case TBM_GETPOS:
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
    QWidget* widget = MakeWidget(record.get(), item, dialog->widget);
    if (widget == nullptr) {
        return nullptr;
    }
    record->widget = widget;
    record->ownedObject = std::make_unique<CWnd>();
    record->object = record->ownedObject.get();
    record->object->m_hWnd = record.get();
    Register(record.get());
    auto* label = qobject_cast<QLabel*>(widget);
    const bool picture = label != nullptr && !label->pixmap().isNull();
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
