// The platform's record behind a window handle: its Qt widget, its window
// object, and the state the window messages read and change. Private to winqt.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/resources.h"
#include "platform/window.h"

struct HWND__ {
    QPointer<QWidget> widget;
    CWnd* object = nullptr;             // the window object messages go to
    std::unique_ptr<CWnd> ownedObject;  // a control's object, made by the platform
    HWND parent = nullptr;
    int id = 0;
    bool isDialog = false;
    platform::resources::ControlClass controlClass = platform::resources::ControlClass::kStatic;
    DWORD style = 0;

    // The window's text as the platform keeps it: for edits "\r\n" ends a line.
    std::u16string text;
    // Edits: the selection in UTF-16 units of text, and the length limit.
    size_t selStart = 0;
    size_t selEnd = 0;
    size_t limit = 30000;

    HMENU systemMenu = nullptr;
    bool inPaint = false;  // set while the window handles WM_PAINT
    bool ended = false;    // a dialog's EndDialog has run
    int result = 0;        // a dialog's EndDialog value
    std::vector<std::unique_ptr<HWND__>> children;
};

namespace platform::winqt {

// The record of a live window, or null for a null or destroyed handle.
HWND Lookup(HWND hWnd);
// The record behind a widget made by the platform, or null.
HWND RecordOf(const QWidget* widget);
// Makes a record known; the caller keeps the ownership.
void Register(HWND record);
void Unregister(HWND record);

// The text as the edit control shows it: a line ends with "\r\n" here, with a
// paragraph break in the widget.
QString ShownText(std::u16string_view text);

// Pops up the window's system menu at a global position; a chosen item is sent
// as WM_SYSCOMMAND.
void ShowSystemMenu(HWND hWnd, QPoint globalPos);

}  // namespace platform::winqt

namespace platform::winqt {

// What every window does with a message its object leaves to the platform.
LRESULT DefaultWindowMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
// Sets the window's text and shows it in its widget.
void SetText(HWND record, std::u16string_view text);

// The controls: made from a template item at a rectangle in pixels (null when
// the control's class is not registered), and their own messages.
std::unique_ptr<HWND__> CreateControl(HWND dialog, const platform::resources::DialogItem& item,
                                      const QRect& rect);
LRESULT ControlMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
bool ControlClassesRegistered();

// The font behind a handle; null for a null or unknown handle.
const QFont* FontOf(HFONT__* hFont);
// The font of a dialog template: the face mapped to an installed equivalent.
QFont DialogFont(LPCWSTR face, int pointSize, int weight, bool italic);
// The icon behind a handle, or null.
const QPixmap* IconPixmap(HICON__* hIcon);
// The pixmap of an image resource; null pixmap when absent or undecodable.
QPixmap ImagePixmap(WORD id, platform::resources::ImageKind kind);

}  // namespace platform::winqt

namespace platform::winqt {
void DestroyMenu(HMENU menu);
}  // namespace platform::winqt
