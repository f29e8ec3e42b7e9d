// Runs dialogs under test on the offscreen platform and reaches their widgets.
#include "support/dialog_driver.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdlib>

#include "winqt/qt_bridge.h"

// fontconfig keeps its pattern caches until exit and never frees them; Qt's
// font database holds them for the whole run. Not a leak of ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace test_support {

void EnsureQtApplication() {
    if (QApplication::instance() != nullptr) {
        return;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "lumiforge-tests";
    static char* argv[] = {name, nullptr};
    static auto* application = new QApplication(argc, argv);
    (void)application;
}

QWidget* WidgetOf(const CWnd* pWnd) {
    return pWnd ? platform::winqt::WidgetOf(pWnd->GetSafeHwnd()) : nullptr;
}

QWidget* ControlOf(const CWnd& dialog, int nID) {
    return WidgetOf(dialog.GetDlgItem(nID));
}

std::string Utf8(LPCWSTR text) {
    return QString::fromUtf16(text).toStdString();
}

std::string TextOf(const CWnd* pWnd) {
    if (pWnd == nullptr) {
        return "<no window>";
    }
    CString text;
    pWnd->GetWindowText(text);
    return Utf8(text);
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

INT_PTR RunModal(CDialog& dialog, const std::function<void()>& steps) {
    EnsureQtApplication();
    // Owned here, so steps never run after a dialog that could not be made.
    QTimer start;
    start.setSingleShot(true);
    QObject::connect(&start, &QTimer::timeout, [&dialog, &steps] {
        steps();
        if (dialog.GetSafeHwnd() != nullptr) {
            QWidget* widget = WidgetOf(&dialog);
            if (widget != nullptr && widget->isVisible()) {
                dialog.EndDialog(-2);
            }
        }
    });
    start.start(0);
    return dialog.DoModal();
}

void WhenModalAbove(QWidget* below, std::function<void(QWidget*)> action) {
    QTimer::singleShot(0, [below, action = std::move(action)] {
        QWidget* modal = nullptr;
        WaitFor([&] {
            modal = QApplication::activeModalWidget();
            return modal != nullptr && modal != below && modal->isVisible();
        });
        action(modal != below ? modal : nullptr);
    });
}

}  // namespace test_support
