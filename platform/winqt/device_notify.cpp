// Sign-ups for device notifications and their delivery. The port watcher's
// descriptor is read from Qt's event loop, so a notice reaches the windows only
// when the user-interface thread takes its next event: never in the middle of
// a handler, such as a button's exchange with the projector.
#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "platform/dbt.h"
#include "platform/device_record.h"
#include "platform/port_watcher.h"
#include "window_record.h"

struct HDEVNOTIFY__ {
    HWND recipient;
    QPointer<QWidget> widget;  // the window's widget at sign-up, so a reused handle is not taken
    bool allClasses;
    GUID classGuid;
    bool windowGone = false;
};

namespace platform::winqt {
namespace {

bool SameGuid(const GUID& a, const GUID& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool IsLive(const HDEVNOTIFY__& registration) {
    if (registration.windowGone || !registration.widget) {
        return false;
    }
    const HWND record = Lookup(registration.recipient);
    return record != nullptr && record->widget == registration.widget;
}

bool WantsPortInterfaces(const HDEVNOTIFY__& registration) {
    return registration.allClasses || SameGuid(registration.classGuid, GUID_DEVINTERFACE_COMPORT);
}

// The platform's windows that have no parent window: where broadcasts go.
std::vector<HWND> TopLevelWindows() {
    std::vector<HWND> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        const HWND record = RecordOf(widget);
        if (record != nullptr && record->isDialog) {
            windows.push_back(record);
        }
    }
    return windows;
}

std::u16string Utf16(const QString& text) {
    return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())};
}

class Delivery {
  public:
    std::deque<HDEVNOTIFY__> registrations;

    bool Running() const { return watcher_ != nullptr; }

    // Reads the namespace as it is now, so ports present at sign-up send nothing.
    bool Start() {
        auto watcher = std::make_unique<platform::PortWatcher>();
        if (!watcher->Start()) {
            return false;
        }
        watcher_ = std::move(watcher);
        notifier_ = new QSocketNotifier(watcher_->Descriptor(), QSocketNotifier::Read);
        QObject::connect(notifier_, &QSocketNotifier::activated, [this] { DeliverPending(); });
        return true;
    }

    // Inside the notifier's own signal it may only be deleted later; outside
    // it goes at once, as the program may end without another turn of the
    // event loop.
    void Stop(bool fromNotifier = false) {
        if (notifier_ && fromNotifier) {
            notifier_->setEnabled(false);
            notifier_->deleteLater();
        } else {
            delete notifier_.data();
        }
        notifier_ = nullptr;
        watcher_.reset();
    }

    bool AnyLive() const {
        for (const auto& registration : registrations) {
            if (IsLive(registration)) {
                return true;
            }
        }
        return false;
    }

    void StopWhenUnused() {
        if (!delivering_ && !AnyLive()) {
            Stop();
        }
    }

  private:
    void DeliverPending() {
        if (delivering_) {
            // A handler runs an event loop of its own (a message box, say):
            // the news waits until that handler has returned.
            notifier_->setEnabled(false);
            return;
        }
        delivering_ = true;
        for (const auto& change : watcher_->TakeChanges()) {
            Send(change);
        }
        delivering_ = false;
        if (!AnyLive()) {
            Stop(true);
        } else if (notifier_ && !notifier_->isEnabled()) {
            notifier_->setEnabled(true);
        }
    }

    // A window may go while an earlier one handles the notice: each is looked
    // up again just before it is sent to.
    void Send(const platform::PortChange& change) {
        const UINT event = change.kind == platform::PortChange::Kind::kArrival
                               ? DBT_DEVICEARRIVAL
                               : DBT_DEVICEREMOVECOMPLETE;
        const auto port = platform::DeviceRecord::Port(Utf16(QString::fromStdString(change.name)));
        const auto device = platform::DeviceRecord::Interface(
            GUID_DEVINTERFACE_COMPORT, Utf16(QFile::decodeName(change.device.c_str())));
        for (const HWND window : TopLevelWindows()) {
            if (Lookup(window) != nullptr) {
                SendMessageW(window, WM_DEVICECHANGE, event, port.Param());
            }
        }
        for (size_t i = 0; i < registrations.size(); ++i) {
            if (IsLive(registrations[i]) && WantsPortInterfaces(registrations[i])) {
                SendMessageW(registrations[i].recipient, WM_DEVICECHANGE, event, device.Param());
            }
        }
    }

    std::unique_ptr<platform::PortWatcher> watcher_;
    QPointer<QSocketNotifier> notifier_;
    bool delivering_ = false;
};

Delivery& TheDelivery() {
    static Delivery delivery;
    return delivery;
}

}  // namespace
}  // namespace platform::winqt

HDEVNOTIFY RegisterDeviceNotificationW(HANDLE hRecipient, LPVOID NotificationFilter, DWORD Flags) {
    using platform::winqt::TheDelivery;
    constexpr DWORD kRecipientKind = 0x3;  // window, service or interface handle
    const HWND recipient = platform::winqt::Lookup(static_cast<HWND>(hRecipient));
    const auto* filter = static_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(NotificationFilter);
    if (recipient == nullptr || !recipient->widget || filter == nullptr ||
        (Flags & kRecipientKind) != DEVICE_NOTIFY_WINDOW_HANDLE ||
        filter->dbcc_devicetype != DBT_DEVTYP_DEVICEINTERFACE ||
        filter->dbcc_size < sizeof(DEV_BROADCAST_DEVICEINTERFACE_W)) {
        return nullptr;
    }
    auto& delivery = TheDelivery();
    // A watcher nobody listens to any more may follow folders of an earlier
    // window's time: start afresh.
    delivery.StopWhenUnused();
    if (!delivery.Running() && !delivery.Start()) {
        return nullptr;
    }
    auto& registration = delivery.registrations.emplace_back(
        HDEVNOTIFY__{recipient, recipient->widget,
                     (Flags & DEVICE_NOTIFY_ALL_INTERFACE_CLASSES) != 0, filter->dbcc_classguid});
    QObject::connect(recipient->widget, &QObject::destroyed, [&registration] {
        registration.windowGone = true;
        TheDelivery().StopWhenUnused();
    });
    return &registration;
}
