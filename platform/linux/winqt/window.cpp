// Window objects and the window calls: routing a message through the message
// maps of the window's object, and what the platform does with the rest.
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWindow>
#include <algorithm>
#include <unordered_set>

#include "platform/gdi.h"
#include "qt_bridge.h"
#include "window_record.h"

namespace platform::winqt {
namespace {

// Routes messages to windows and supplies the default behaviour for those a window's object leaves
// alone. Live holds the registered handles, and the window calls resolve theirs through Lookup, so
// an unregistered one is turned away without being dereferenced. SendMessageW gives a dialog's
// message to its object's WindowProc, which tries the message maps and falls back to DefWindowProc
// and DefaultWindowMessage; other windows' messages go to ControlMessage. The text lives in the
// record, and SetText copies it to the widget.
std::unordered_set<HWND>& Live() {
    static std::unordered_set<HWND> live;
    return live;
}

constexpr const char* kRecordProperty = "platformWindowRecord";

}  // namespace

HWND Lookup(HWND hWnd) {
    return hWnd != nullptr && Live().contains(hWnd) ? hWnd : nullptr;
}

HWND RecordOf(const QWidget* widget) {
    if (widget == nullptr) {
        return nullptr;
    }
    // The property is a bare pointer that can outlast the record's registration, so Lookup decides
    // whether it still counts.
    return Lookup(static_cast<HWND>(widget->property(kRecordProperty).value<void*>()));
}

// Adds this record alone, so children need their own call, while Unregister takes out the whole
// tree. The property set on the widget is what RecordOf reads to get back to the handle.
void Register(HWND record) {
    Live().insert(record);
    if (record->widget) {
        record->widget->setProperty(kRecordProperty, QVariant::fromValue<void*>(record));
    }
}

void Unregister(HWND record) {
    for (auto& child : record->children) {
        Unregister(child.get());
    }
    Live().erase(record);
}

QWidget* WidgetOf(HWND hWnd) {
    const HWND record = Lookup(hWnd);
    return record ? record->widget.data() : nullptr;
}

HWND HandleOf(const QWidget* widget) {
    return RecordOf(widget);
}

QString ShownText(std::u16string_view text) {
    QString shown = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // A lone CR (a projector's text may hold one) is a line break of its own,
    // one position here as in the kept text; left alone, Qt would join it with
    // a following LF and every later position would be one off.
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

// A dialog's widget is used unchecked, so the record's widget must still exist;
// DefaultWindowMessage makes sure of that before it calls.
void SetText(HWND record, std::u16string_view text) {
    record->text.assign(text);
    // The old selection could lie beyond the end of the new text, so it collapses to the start.
    record->selStart = record->selEnd = 0;
    QWidget* widget = record->widget;
    // Record and widget count positions differently: "a\r\nb" is 4 units in the record but 3 in
    // the widget.
    const QString shown = ShownText(text);
    if (record->isDialog) {
        widget->setWindowTitle(shown);
    } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
        box->setTitle(shown);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(shown);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(shown);
    } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        line->setText(shown);
    } else if (auto* edit = qobject_cast<QPlainTextEdit*>(widget)) {
        edit->setPlainText(shown);
    }
}

namespace {

LRESULT SystemCommand(HWND record, UINT command) {
    QWidget* widget = record->widget;
    // The low four bits of a system command are reserved by the platform and must be masked off
    // before comparing: 0xF063 is still SC_CLOSE, 0xF060.
    switch (command & 0xFFF0) {
        case SC_CLOSE:
            // Going through SendMessageW lets the window's own object handle the close.
            return SendMessageW(record, WM_CLOSE, 0, 0);
        case SC_MINIMIZE:
            widget->showMinimized();
            return 0;
        case SC_RESTORE:
            widget->showNormal();
            return 0;
        case SC_MOVE:
            // The window manager moves windows; Qt hands it a move that the
            // pointer then drives.
            if (widget->windowHandle() != nullptr) {
                widget->windowHandle()->startSystemMove();
            }
            return 0;
        // Ids the program appended to the menu end here without effect unless the window's object
        // acted on them first.
        default:
            return 0;
    }
}

}  // namespace

LRESULT DefaultWindowMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    const HWND record = Lookup(hWnd);
    if (record == nullptr || !record->widget) {
        return 0;
    }
    switch (message) {
        case WM_SETTEXT:
            SetText(record, lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"");
            return TRUE;
        case WM_GETTEXTLENGTH:
            // Counts UTF-16 units of the kept text, so a "\r\n" counts as two and no terminator is
            // included.
            return static_cast<LRESULT>(record->text.size());
        case WM_SETFONT: {
            const QFont* font = FontOf(reinterpret_cast<HFONT>(wParam));
            // A null or unknown font handle puts the application's font back.
            record->widget->setFont(font ? *font : QApplication::font());
            return 0;
        }
        case WM_SETICON: {
            const QPixmap* pixmap = IconPixmap(reinterpret_cast<HICON>(lParam));
            record->widget->setWindowIcon(pixmap ? QIcon(*pixmap) : QIcon());
            return 0;
        }
        case WM_SYSCOMMAND:
            return SystemCommand(record, static_cast<UINT>(wParam));
        case WM_DEVICECHANGE:
            return TRUE;
        default:
            return 0;
    }
}

}  // namespace platform::winqt

using platform::winqt::Lookup;

// ---- window calls ----

LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    const HWND record = Lookup(hWnd);
    if (record == nullptr) {
        return 0;
    }
    // A dialog whose object is already gone falls through to ControlMessage, as the controls do.
    if (record->isDialog && record->object != nullptr) {
        return record->object->WindowProc(Msg, wParam, lParam);
    }
    return platform::winqt::ControlMessage(record, Msg, wParam, lParam);
}

int GetWindowTextLengthW(HWND hWnd) {
    return static_cast<int>(SendMessageW(hWnd, WM_GETTEXTLENGTH, 0, 0));
}

// Reads the record directly, without sending a message. nMaxCount includes the terminator: with 5,
// the text "Channel" is cut to "Chan" plus the null, and 4 is returned.
int GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount) {
    const HWND record = Lookup(hWnd);
    if (record == nullptr || lpString == nullptr || nMaxCount <= 0) {
        return 0;
    }
    const size_t count = std::min(record->text.size(), static_cast<size_t>(nMaxCount - 1));
    std::copy_n(record->text.begin(), count, lpString);
    lpString[count] = u'\0';
    return static_cast<int>(count);
}

BOOL SetWindowTextW(HWND hWnd, LPCWSTR lpString) {
    return static_cast<BOOL>(SendMessageW(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString)));
}

BOOL IsIconic(HWND hWnd) {
    const HWND record = Lookup(hWnd);
    return record && record->widget && record->widget->isMinimized() ? TRUE : FALSE;
}

BOOL GetClientRect(HWND hWnd, LPRECT lpRect) {
    const HWND record = Lookup(hWnd);
    if (record == nullptr || !record->widget || lpRect == nullptr) {
        return FALSE;
    }
    *lpRect = RECT{0, 0, record->widget->width(), record->widget->height()};
    return TRUE;
}

int GetSystemMetrics(int nIndex) {
    constexpr int kIconSize = 32;
    return nIndex == SM_CXICON || nIndex == SM_CYICON ? kIconSize : 0;
}

// ---- CWnd ----

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::~CWnd() {
    // The object may die before its window; clearing the pointer keeps SendMessageW and FromHandle
    // from reaching a dead object. The comparison leaves the record alone if it belongs to another
    // object by now.
    if (const HWND record = Lookup(m_hWnd); record != nullptr && record->object == this) {
        record->object = nullptr;
    }
}

CWnd* CWnd::FromHandle(HWND hWnd) {
    const HWND record = Lookup(hWnd);
    return record ? record->object : nullptr;
}

CWnd* CWnd::GetDlgItem(int nID) const {
    const HWND record = Lookup(m_hWnd);
    if (record == nullptr) {
        return nullptr;
    }
    // Looks at direct children only, and the first with the id wins, so a duplicate further on is
    // not found.
    for (const auto& child : record->children) {
        if (child->id == nID) {
            return child->object;
        }
    }
    return nullptr;
}

void CWnd::SetWindowText(LPCWSTR lpszString) {
    ::SetWindowTextW(m_hWnd, lpszString);
}

int CWnd::GetWindowTextLength() const {
    return ::GetWindowTextLengthW(m_hWnd);
}

void CWnd::GetWindowText(CString& rString) const {
    const HWND record = Lookup(m_hWnd);
    // A handle that is no longer live empties rString instead of leaving its old content.
    rString =
        record ? CString(record->text.c_str(), static_cast<int>(record->text.size())) : CString();
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::SendMessageW(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::IsIconic() const {
    return ::IsIconic(m_hWnd);
}

void CWnd::GetClientRect(LPRECT lpRect) const {
    ::GetClientRect(m_hWnd, lpRect);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    const CurrentMessage current{message, wParam, lParam};
    // A handler may send this window another message before it returns. Saving the outer message
    // and restoring it afterwards lets the outer handler's Default still see its own arguments,
    // and leaves no pointer to the local once this call ends.
    const CurrentMessage* saved = m_pCurrentMsg;
    m_pCurrentMsg = &current;
    LRESULT result = 0;
    if (message == WM_COMMAND) {
        // WM_COMMAND skips the lookup by message and goes by id and notification code through
        // OnCommand; only a command nobody took reaches the platform.
        result = OnCommand(wParam, lParam) ? 0 : DefWindowProc(message, wParam, lParam);
    } else if (const platform::MessageEntry* entry = FindEntry(message, 0)) {
        result = entry->thunk(this, wParam, lParam);
    } else {
        result = DefWindowProc(message, wParam, lParam);
    }
    m_pCurrentMsg = saved;
    return result;
}

// Passes on the arguments as they arrived, whatever a handler has done with its own copies.
// Outside a message there is nothing to pass on, and the result is 0.
LRESULT CWnd::Default() {
    return m_pCurrentMsg
               ? DefWindowProc(m_pCurrentMsg->message, m_pCurrentMsg->wParam, m_pCurrentMsg->lParam)
               : 0;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return platform::winqt::DefaultWindowMessage(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM) {
    // The low word is the id and the high word the notification code: 0x012C0005 means id 5 with
    // code 300.
    return OnCmdMsg(LOWORD(wParam), HIWORD(wParam));
}

void CWnd::OnHScroll(UINT, UINT, CScrollBar*) {
    Default();
}
void CWnd::OnPaint() {
    Default();
}
// DefaultWindowMessage has no case for WM_CLOSE, so this leaves the window open; a window that
// should end on it needs its own handler.
void CWnd::OnClose() {
    Default();
}
void CWnd::OnSysCommand(UINT, LPARAM) {
    Default();
}
