// Ending the run on the system's request, dialogs on top first: a modal box
// left open would keep the main window's run, and the process, alive.
#include "termination.h"

#include <QApplication>
#include <QWidget>

#include "platform/app.h"
#include "qt_bridge.h"

namespace platform::winqt {

void CloseForTermination() {
    CWnd* main = AfxGetMainWnd();
    const HWND mainWindow = main != nullptr ? main->GetSafeHwnd() : nullptr;
    if (mainWindow == nullptr) {
        QCoreApplication::quit();
        return;
    }
    // Each WM_CLOSE ends one dialog at once, so its widget stops being the
    // active modal one; a dialog that refuses to close must not hold us here.
    QWidget* closed = nullptr;
    while (QWidget* top = QApplication::activeModalWidget()) {
        const HWND window = HandleOf(top);
        if (top == closed || window == nullptr || window == mainWindow) {
            break;
        }
        SendMessageW(window, WM_CLOSE, 0, 0);
        closed = top;
    }
    SendMessageW(mainWindow, WM_CLOSE, 0, 0);
}

}  // namespace platform::winqt
