// A dialog run modally on the test's own thread, as the program runs it, while
// a script on a second thread drives it with the messages an operator's
// actions send, and reads back what the windows show.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "platform/dialog.h"

namespace win32_test {

// Under Wine on an emulated processor a window takes seconds, not milliseconds.
inline constexpr std::chrono::milliseconds kDeadline{60000};

// Waits until condition() holds, checking every few milliseconds; false when
// the deadline passed first.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds deadline = kDeadline);

// Runs dialog.DoModal() on this thread. Once its window is shown, script runs
// on a second thread with the window's handle; whatever dialogs are still up
// when it returns (also after a failed assertion) are then cancelled, boxes
// on top first. Returns DoModal's result. The script is not run, and a test
// failure is recorded, when the window does not come up.
INT_PTR RunModal(CDialog& dialog, const std::function<void(HWND)>& script);

// A shown dialog of the thread that owns window, with the given owner (null:
// one with no owner); null when there is none by the deadline.
HWND WaitForDialog(DWORD threadId, HWND owner, std::chrono::milliseconds deadline = kDeadline);

// Sends a message and waits for the window's thread to handle it; false when
// it did not within the deadline.
bool Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result = nullptr);

// Presses the dialog's button as a click does (BM_CLICK); false when the
// button is missing or the click was not handled within the deadline.
bool Click(HWND dialog, int id);

std::wstring TextOf(HWND window);
std::wstring ItemText(HWND dialog, int id);
std::wstring ClassOf(HWND window);

// A wide text as UTF-8, for readable failure messages.
std::string Utf8(const std::wstring& text);

}  // namespace win32_test
