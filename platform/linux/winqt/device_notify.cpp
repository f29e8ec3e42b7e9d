// Sign-ups for device notifications and their delivery. The port watcher's
// descriptor is read from Qt's event loop, so a notice reaches the windows only
// when the user-interface thread takes its next event: never in the middle of
// a handler, such as a button's exchange with the projector.
//
// An open port is followed through its own descriptor as well: a line that
// hangs up (its far end closed, its carrier lost) has gone for whoever holds
// it, though no name of the namespace changed, and is announced as removed.
// A name that comes to lead to the device of an open port is no second port,
// as that device cannot be opened again, and is not announced.
#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "platform/comm_device.h"
#include "platform/dbt.h"
#include "platform/device_record.h"
#include "platform/port_names.h"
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
        platform::SetOpenPortsListener([this] { FollowOpenPorts(); });
        FollowOpenPorts();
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
        platform::SetOpenPortsListener(nullptr);
        LetGoOfOpenPorts(fromNotifier);
        hungUp_.clear();
        gone_.clear();
        hidden_.clear();
        revealed_.clear();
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
    // Each open port's descriptor is polled for its hang-up alone (POLLHUP
    // comes with POLLERR, which an exception notifier wakes for), never for
    // the data that comes between exchanges. Rebuilt whenever a port opens or
    // closes, before a closed port's descriptor goes.
    void FollowOpenPorts() {
        // Called also from a handler that runs inside one of these notifiers'
        // own signal: each is disabled at once and deleted later.
        LetGoOfOpenPorts(true);
        for (const auto& port : platform::OpenPorts()) {
            if (port.hangUpDescriptor < 0) {
                continue;
            }
            auto* notifier =
                new QSocketNotifier(port.hangUpDescriptor, QSocketNotifier::Exception, qApp);
            const unsigned number = port.number;
            QObject::connect(notifier, &QSocketNotifier::activated, [this, notifier, number] {
                // Once hung up, a line stays so: one notice is all it gives.
                notifier->setEnabled(false);
                hungUp_.push_back(number);
                DeliverPending();
            });
            openPorts_.push_back(notifier);
        }
        // A name kept quiet because its device was open is a port once that
        // device is closed: it arrives then, after the handler that closed it.
        bool freed = false;
        for (auto at = hidden_.begin(); at != hidden_.end();) {
            if (LeadsToAnotherOpenPort(at->second)) {
                ++at;
                continue;
            }
            // One whose device went with the port stays quiet, its leaving too.
            struct stat device {};
            if (::stat(at->second.device.c_str(), &device) != 0 || !S_ISCHR(device.st_mode)) {
                ++at;
                continue;
            }
            revealed_.push_back(at->second);
            at = hidden_.erase(at);
            freed = true;
        }
        if (freed) {
            QMetaObject::invokeMethod(
                qApp, [this] { DeliverPending(); }, Qt::QueuedConnection);
        }
    }

    void LetGoOfOpenPorts(bool later) {
        for (const auto& notifier : openPorts_) {
            if (!notifier) {
                continue;
            }
            notifier->setEnabled(false);
            if (later) {
                notifier->deleteLater();
            } else {
                delete notifier.data();
            }
        }
        openPorts_.clear();
    }

    // What the windows are told of this change: nothing for a name whose
    // device is that of another open port, or for the leaving of a name never
    // announced or already announced gone.
    bool Announced(const platform::PortChange& change) {
        if (change.kind == platform::PortChange::Kind::kRemoval) {
            return hidden_.erase(change.name) == 0 && gone_.erase(change.name) == 0;
        }
        gone_.erase(change.name);
        if (LeadsToAnotherOpenPort(change)) {
            hidden_.insert_or_assign(change.name, change);
            return false;
        }
        hidden_.erase(change.name);
        return true;
    }

    static bool LeadsToAnotherOpenPort(const platform::PortChange& change) {
        struct stat device {};
        if (::stat(change.device.c_str(), &device) != 0 || !S_ISCHR(device.st_mode)) {
            return false;
        }
        for (const auto& port : platform::OpenPorts()) {
            struct stat open {};
            if (platform::ComEntryName(port.number) != change.name && port.hangUpDescriptor >= 0 &&
                ::fstat(port.hangUpDescriptor, &open) == 0 && open.st_rdev == device.st_rdev) {
                return true;
            }
        }
        return false;
    }

    // The removal a hung-up port stands for, as the watcher would give it.
    static platform::PortChange HangUp(unsigned number) {
        const std::string name = platform::ComEntryName(number);
        return {platform::PortChange::Kind::kRemoval, name,
                platform::ComDevicePath(number).value_or(platform::PortsFolder() / name)};
    }

    void DeliverPending() {
        if (!watcher_) {
            return;
        }
        if (delivering_) {
            // A handler runs an event loop of its own (a message box, say):
            // the news waits until that handler has returned.
            notifier_->setEnabled(false);
            return;
        }
        delivering_ = true;
        // A handler may close a port that hangs up meanwhile: its notice is
        // given before this one returns.
        do {
            for (const auto& change : std::exchange(revealed_, {})) {
                Send(change);
            }
            for (const unsigned number : std::exchange(hungUp_, {})) {
                const auto change = HangUp(number);
                if (Announced(change)) {
                    gone_.insert(change.name);
                    Send(change);
                }
            }
            for (const auto& change : watcher_->TakeChanges()) {
                if (Announced(change)) {
                    Send(change);
                }
            }
        } while ((!hungUp_.empty() || !revealed_.empty()) && watcher_);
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
    std::vector<QPointer<QSocketNotifier>> openPorts_;
    std::vector<unsigned> hungUp_;  // ports whose hang-up is still to be told
    std::set<std::string> gone_;    // announced gone by a hang-up, the name still there
    // arrived leading to another open port's device, kept until it is closed
    std::map<std::string, platform::PortChange> hidden_;
    std::vector<platform::PortChange> revealed_;  // their arrivals, still to be told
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
