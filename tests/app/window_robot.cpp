// An operator for the window program run as a process: the program's own entry,
// application and window, plus this hand, which takes one request a line on
// descriptor 3 and answers each there once the window has done it. A click is
// answered only after its handler returned, so an answer is also the sign that
// the window's thread is free again.
//   click ID     clicks the button with that control ID
//   top          moves the current slider to its highest position
//   caption ID   answers with the control's text
//   log          answers with the log's text, line ends shown as "|"
#include <fcntl.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <string>

#include "platform/app.h"
#include "res/resource.h"
#include "winqt/qt_bridge.h"

namespace {

constexpr int kRequests = 3;

void Answer(std::string line) {
    line += '\n';
    std::string_view rest = line;
    while (!rest.empty()) {
        const ssize_t wrote = ::write(kRequests, rest.data(), rest.size());
        if (wrote <= 0) {
            return;
        }
        rest.remove_prefix(static_cast<std::size_t>(wrote));
    }
}

QWidget* Control(int id) {
    CWnd* main = AfxGetMainWnd();
    CWnd* item = main != nullptr ? main->GetDlgItem(id) : nullptr;
    return item != nullptr ? platform::winqt::WidgetOf(item->GetSafeHwnd()) : nullptr;
}

std::string TextOf(int id) {
    CWnd* main = AfxGetMainWnd();
    CWnd* item = main != nullptr ? main->GetDlgItem(id) : nullptr;
    if (item == nullptr) {
        return "<none>";
    }
    CString text;
    item->GetWindowText(text);
    std::string narrow = QString::fromUtf16(static_cast<LPCWSTR>(text)).toStdString();
    std::string shown;
    for (std::size_t i = 0; i < narrow.size(); ++i) {
        if (narrow[i] == '\r' && i + 1 < narrow.size() && narrow[i + 1] == '\n') {
            shown += '|';
            ++i;
        } else {
            shown += narrow[i];
        }
    }
    return shown;
}

void Do(const std::string& request) {
    if (request.starts_with("click ")) {
        auto* button = qobject_cast<QAbstractButton*>(Control(std::stoi(request.substr(6))));
        if (button == nullptr) {
            Answer("no such button");
            return;
        }
        button->click();
        Answer("done");
    } else if (request == "top") {
        auto* slider = qobject_cast<QAbstractSlider*>(Control(IDC_CURRENT_SLIDER));
        if (slider == nullptr) {
            Answer("no slider");
            return;
        }
        slider->triggerAction(QAbstractSlider::SliderToMaximum);
        Answer("done");
    } else if (request.starts_with("caption ")) {
        Answer(TextOf(std::stoi(request.substr(8))));
    } else if (request == "log") {
        Answer(TextOf(IDC_LOG));
    } else {
        Answer("unknown request");
    }
}

void Listen() {
    if (::fcntl(kRequests, F_GETFD) == -1) {
        return;
    }
    auto* notifier = new QSocketNotifier(kRequests, QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier] {
        static std::string pending;
        char buffer[256];
        const ssize_t got = ::read(kRequests, buffer, sizeof buffer);
        if (got <= 0) {
            notifier->setEnabled(false);
            return;
        }
        pending.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string request = pending.substr(0, end);
            pending.erase(0, end + 1);
            Do(request);
        }
    });
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(Listen)
