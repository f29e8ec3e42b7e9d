// The main dialog as the application makes it, for the dialog's tests: Qt
// first (the dialog's constructor already loads its icon), the trackbar's
// class registered, a settings store in a private folder, standard output
// captured, and the log read back as the operator sees it.
#pragma once

#include <QTest>
#include <string>

#include "platform/app.h"
#include "platform/commctrl.h"
#include "res/resource.h"
#include "support/dialog_driver.h"
#include "support/scoped_config_home.h"
#include "support/stdout_capture.h"
#include "ui/lumiforge_dlg.h"

namespace ui_test {

class MainDialogFixture {
  protected:
    // As the application starts: the trackbar's class, then the store.
    MainDialogFixture() {
        const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
        InitCommonControlsEx(&controls);
        app.SetRegistryKey(u"Tarvesk Projector");
    }

    std::string Log() { return test_support::TextOf(dlg.GetDlgItem(IDC_LOG)); }
    std::string Caption() { return test_support::TextOf(dlg.GetDlgItem(IDC_OPEN_COM)); }

    // Clicks a button and gives what the click appended to the log by the time
    // its handler returned.
    std::string Click(int nID) {
        const size_t before = Log().size();
        QTest::mouseClick(test_support::ControlOf(dlg, nID), Qt::LeftButton);
        return Log().substr(before);
    }

    struct QtFirst {
        QtFirst() { test_support::EnsureQtApplication(); }
    } qt;
    test_support::ScopedConfigHome home;
    CWinApp app{u"lumiforge"};
    test_support::StdoutCapture out;
    CLumiforgeDlg dlg;
};

}  // namespace ui_test
