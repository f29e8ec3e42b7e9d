// Sign-ups for device notifications. Nothing watches the system's ports yet:
// a sign-up is recorded and lasts until the process ends.
#include <deque>

#include "platform/dbt.h"
#include "window_record.h"

struct HDEVNOTIFY__ {
    HWND recipient;
    DWORD flags;
};

HDEVNOTIFY RegisterDeviceNotificationW(HANDLE hRecipient, LPVOID NotificationFilter, DWORD Flags) {
    const HWND recipient = platform::winqt::Lookup(static_cast<HWND>(hRecipient));
    const auto* filter = static_cast<const DEV_BROADCAST_HDR*>(NotificationFilter);
    if (recipient == nullptr || filter == nullptr ||
        filter->dbch_size < sizeof(DEV_BROADCAST_HDR)) {
        return nullptr;
    }
    static std::deque<HDEVNOTIFY__> registrations;
    return &registrations.emplace_back(HDEVNOTIFY__{recipient, Flags});
}
