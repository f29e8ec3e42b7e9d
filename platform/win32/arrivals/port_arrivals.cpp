// Ports coming and going for a console program on Windows: a hidden top-level
// window, on a thread of its own that does nothing but take messages, turns
// the system's device notices into a queue; Wait sleeps on the queue's event,
// a wake-up event and the console's stop, never on a timer.
#include "platform/port_arrivals.h"

#include <windows.h>
// after windows.h
#include <dbt.h>

#include <cstddef>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "platform/port_arrivals_window.h"
#include "platform/port_names.h"
#include "platform/port_survey.h"
#include "platform/stop_event.h"
#include "system_text.h"

namespace platform {

namespace {

// What the window's thread hands to the waiting one.
struct Queue {
    HANDLE queued = nullptr;  // auto-reset: set when events were added
    std::mutex mutex;
    std::vector<PortEvent> events;  // under mutex

    void Add(PortEvent event) {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            events.push_back(event);
        }
        SetEvent(queued);
    }

    std::vector<PortEvent> Take() {
        std::vector<PortEvent> taken;
        const std::lock_guard<std::mutex> lock(mutex);
        taken.swap(events);
        return taken;
    }
};

}  // namespace

struct PortArrivals::State {
    Queue queue;
    HANDLE wake = nullptr;  // auto-reset: Wake
    std::vector<unsigned> present;

    std::thread pump;
    HWND window = nullptr;  // made, used and ended by the pump's thread

    ~State() {
        if (window != nullptr) {
            // The window belongs to the pump's thread: it ends it there.
            PostMessageW(window, WM_CLOSE, 0, 0);
        }
        if (pump.joinable()) {
            pump.join();
        }
        for (const HANDLE event : {queue.queued, wake}) {
            if (event != nullptr) {
                CloseHandle(event);
            }
        }
    }
};

namespace {

// The port a notice is about; nothing for other devices and other notices.
// The record's own size bounds the name: it comes from another process.
std::optional<PortEvent> PortNotice(WPARAM kind, LPARAM record) {
    if (kind != DBT_DEVICEARRIVAL && kind != DBT_DEVICEREMOVECOMPLETE) {
        return std::nullopt;
    }
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(record);
    if (header == nullptr || header->dbch_devicetype != DBT_DEVTYP_PORT ||
        header->dbch_size <= offsetof(DEV_BROADCAST_PORT_W, dbcp_name)) {
        return std::nullopt;
    }
    const auto* port = reinterpret_cast<const DEV_BROADCAST_PORT_W*>(header);
    const std::size_t room =
        (header->dbch_size - offsetof(DEV_BROADCAST_PORT_W, dbcp_name)) / sizeof(wchar_t);
    std::wstring_view name(port->dbcp_name, room);
    name = name.substr(0, name.find(L'\0'));
    const auto number = ParseComName(name);
    if (!number) {
        return std::nullopt;
    }
    return PortEvent{
        kind == DBT_DEVICEARRIVAL ? PortEvent::Kind::kArrival : PortEvent::Kind::kRemoval, *number};
}

LRESULT CALLBACK NoticeWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    auto* queue = reinterpret_cast<Queue*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
        case WM_DEVICECHANGE:
            if (queue != nullptr) {
                if (const auto event = PortNotice(wParam, lParam)) {
                    queue->Add(*event);
                }
            }
            return TRUE;
        // Once a program has a window, the end of the session comes to its
        // windows, no longer to its console handler.
        case WM_QUERYENDSESSION:
            return TRUE;
        case WM_ENDSESSION:
            if (wParam != FALSE) {
                console::NoteSessionEnd();
            }
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

// The pump's thread: makes the window, says whether that worked (made is set
// either way, after window and error), then takes messages until the window
// is closed.
void Pump(Queue* queue, HANDLE made, HWND* window, DWORD* error) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = NoticeWindow;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kPortArrivalsWindowClass;
    // Registered once per process; a second PortArrivals finds it there.
    if (RegisterClassExW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        *error = GetLastError();
        SetEvent(made);
        return;
    }
    // Top-level and a pop-up: the system broadcasts device notices only to
    // such windows. Never shown, and no taskbar button (tool window).
    *window = CreateWindowExW(WS_EX_TOOLWINDOW, kPortArrivalsWindowClass, L"", WS_POPUP, 0, 0, 0, 0,
                              nullptr, nullptr, windowClass.hInstance, queue);
    if (*window == nullptr) {
        *error = GetLastError();
        SetEvent(made);
        return;
    }
    SetEvent(made);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// Wine without a display refuses a top-level window and sets no error.
std::string Failed(const char* what, DWORD error) {
    return std::string(what) + ": " +
           (error != 0 ? system_text::Describe(error) : "the system gave no reason");
}

}  // namespace

PortArrivals::PortArrivals() : state_(std::make_unique<State>()) {}

PortArrivals::~PortArrivals() = default;

bool PortArrivals::Start(std::string& why) {
    State& state = *state_;
    state.queue.queued = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    state.wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    const HANDLE made = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (state.queue.queued == nullptr || state.wake == nullptr || made == nullptr) {
        why = Failed("no event to wait on", GetLastError());
        if (made != nullptr) {
            CloseHandle(made);
        }
        return false;
    }
    DWORD error = 0;
    state.pump = std::thread(Pump, &state.queue, made, &state.window, &error);
    WaitForSingleObject(made, INFINITE);
    CloseHandle(made);
    if (state.window == nullptr) {
        state.pump.join();
        why =
            Failed("the ports cannot be watched: no window for the system's device notices", error);
        return false;
    }
    // After the window is there, so that a port plugged in meanwhile is at
    // least in one of the two.
    state.present = PresentComNumbers();
    return true;
}

std::vector<unsigned> PortArrivals::Present() const {
    return state_->present;
}

std::vector<PortEvent> PortArrivals::Wait() {
    State& state = *state_;
    HANDLE handles[3] = {state.queue.queued, state.wake, console::StopEvent()};
    const DWORD count = handles[2] != nullptr ? 3 : 2;
    WaitForMultipleObjects(count, handles, FALSE, INFINITE);
    return state.queue.Take();
}

void PortArrivals::Wake() {
    SetEvent(state_->wake);
}

}  // namespace platform
