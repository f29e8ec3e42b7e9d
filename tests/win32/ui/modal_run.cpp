// Runs a dialog modally here while a second thread drives it.
#include "modal_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace win32_test {
namespace {

// Keeps a modal dialog on the calling thread and works it from a driver thread, which finds the
// window by polling, runs the script and then cancels what is still open. The two share an atomic
// flag, set when DoModal returns, that ends the driver's loops. The helpers below reach windows by
// messages with a timeout, so a stuck window fails a test instead of hanging it. This interval is
// the pause between two checks.
constexpr std::chrono::milliseconds kPoll{20};

struct Search {
    HWND owner;
    HWND found;
};

BOOL CALLBACK MatchDialog(HWND window, LPARAM lParam) {
    auto* search = reinterpret_cast<Search*>(lParam);
    // "#32770" is the system's class for dialogs. A modal dialog is shown after its set-up has
    // run, so waiting for a visible one keeps a script from starting too early.
    if (ClassOf(window) == L"#32770" && ::IsWindowVisible(window) &&
        ::GetWindow(window, GW_OWNER) == search->owner) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK CollectDialog(HWND window, LPARAM lParam) {
    // Takes hidden dialogs too, unlike the search above, so that none is left to keep DoModal from
    // returning.
    if (ClassOf(window) == L"#32770") {
        reinterpret_cast<std::vector<HWND>*>(lParam)->push_back(window);
    }
    return TRUE;
}

// Cancels every dialog of the thread, owned ones (boxes on top) first, until
// none is left.
void CancelDialogs(DWORD threadId, const std::atomic<bool>& ended) {
    while (!ended) {
        std::vector<HWND> dialogs;
        ::EnumThreadWindows(threadId, &CollectDialog, reinterpret_cast<LPARAM>(&dialogs));
        for (const HWND dialog : dialogs) {
            // One dialog is cancelled per round. With a box over the main window, the box has an
            // owner and goes first; the next round finds the main window alone and cancels that.
            if (::GetWindow(dialog, GW_OWNER) != nullptr || dialogs.size() == 1) {
                ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
                break;
            }
        }
        // 200 ms, time for the posted cancel to take effect before the dialogs are listed again.
        std::this_thread::sleep_for(kPoll * 10);
    }
}

}  // namespace

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    // The condition is tested before the clock, so it gets at least one try even with a deadline
    // of zero.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(kPoll);
    }
    return true;
}

HWND WaitForDialog(DWORD threadId, HWND owner, std::chrono::milliseconds deadline) {
    Search search{owner, nullptr};
    WaitUntil(
        [&] {
            ::EnumThreadWindows(threadId, &MatchDialog, reinterpret_cast<LPARAM>(&search));
            return search.found != nullptr;
        },
        deadline);
    return search.found;
}

INT_PTR RunModal(CDialog& dialog, const std::function<void(HWND)>& script) {
    // Taken here because the driver would get its own id, and the dialog belongs to this thread.
    const DWORD threadId = ::GetCurrentThreadId();
    std::atomic<bool> ended = false;
    // Has to start before DoModal, which blocks this thread until the dialog ends.
    std::thread driver([&] {
        HWND window = nullptr;
        WaitUntil([&] {
            // Each search lasts one poll interval, so the flag is looked at in between. If DoModal
            // returns without showing a window, the driver stops soon and not after the full
            // deadline.
            window = ended ? nullptr : WaitForDialog(threadId, nullptr, kPoll);
            return ended || window != nullptr;
        });
        if (window != nullptr) {
            script(window);
        } else {
            ADD_FAILURE() << "the dialog did not come up";
        }
        // Without this, a script that leaves its dialog open would keep DoModal from ever
        // returning.
        CancelDialogs(threadId, ended);
    });
    const INT_PTR result = dialog.DoModal();
    // Set before the join, or the driver would go on looking for dialogs and the join would never
    // finish.
    ended = true;
    driver.join();
    return result;
}

bool Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    DWORD_PTR answer = 0;
    const auto timeout = static_cast<UINT>(kDeadline.count());
    // Zero means failure or timeout, which is why the window's own answer, which may well be 0,
    // comes back separately. On failure the caller's result is left as it was.
    if (::SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, timeout, &answer) ==
        0) {
        return false;
    }
    if (result != nullptr) {
        *result = static_cast<LRESULT>(answer);
    }
    return true;
}

bool Click(HWND dialog, int id) {
    const HWND button = ::GetDlgItem(dialog, id);
    // True says that the click was handled, not that the command behind it succeeded. The handler
    // has finished by then, so its effects can be read at once.
    return button != nullptr && Send(button, BM_CLICK, 0, 0);
}

std::wstring TextOf(HWND window) {
    LRESULT length = 0;
    if (!Send(window, WM_GETTEXTLENGTH, 0, 0, &length)) {
        return L"<no answer>";
    }
    // The extra character is for the terminator, which WM_GETTEXT counts in the buffer size but
    // not in its answer: "127" needs 4 and reports 3.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    LRESULT copied = 0;
    Send(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), &copied);
    text.resize(static_cast<size_t>(copied));
    return text;
}

std::wstring ItemText(HWND dialog, int id) {
    const HWND item = ::GetDlgItem(dialog, id);
    return item ? TextOf(item) : L"<no control>";
}

std::wstring ClassOf(HWND window) {
    WCHAR name[64] = {};
    const int length = ::GetClassNameW(window, name, static_cast<int>(std::size(name)));
    return std::wstring(name, static_cast<size_t>(length > 0 ? length : 0));
}

std::string Utf8(const std::wstring& text) {
    // The first call measures and the second fills. Lengths are passed explicitly, so no
    // terminator is counted; an empty text measures 0 and gives an empty result.
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                            nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(),
                          bytes, nullptr, nullptr);
    return narrow;
}

}  // namespace win32_test
