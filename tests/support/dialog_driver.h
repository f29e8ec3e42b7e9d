// Drives the program's dialogs on Qt's offscreen platform as an operator does:
// runs a dialog modally while a test's steps click and type on its controls.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "platform/dialog.h"

class QWidget;

namespace test_support {

// The one QApplication of a test program, on the offscreen platform.
void EnsureQtApplication();

// The widget behind a window object, or null.
QWidget* WidgetOf(const CWnd* pWnd);
// The widget of a dialog's control.
QWidget* ControlOf(const CWnd& dialog, int nID);
// A window's text, exactly as the platform keeps it, in UTF-8.
std::string TextOf(const CWnd* pWnd);
std::string Utf8(LPCWSTR text);

// Runs the dialog modally. steps runs once the window is shown; whatever it
// leaves running is ended afterwards, so a failing test never hangs. Returns
// what DoModal returned.
INT_PTR RunModal(CDialog& dialog, const std::function<void()>& steps);

// Waits, processing events, until condition holds; false at the deadline.
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds deadline = std::chrono::milliseconds(5000));

// Runs action as soon as a modal window other than below is up (processing
// events meanwhile). Use it before the step that opens that window.
void WhenModalAbove(QWidget* below, std::function<void(QWidget*)> action);

}  // namespace test_support
