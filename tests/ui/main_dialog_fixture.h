// The main dialog as the application makes it, for the dialog's tests: Qt
// first (the dialog's constructor already loads its icon), the trackbar's
// class registered, a settings store in a private folder, standard output
// captured, and the log read back as the operator sees it.
#pragma once

#include <QPlainTextEdit>
#include <QString>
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

    // The log as the view shows it, and the kept text as the view should show
    // it: each CR LF, lone CR or LF one line break; line and paragraph
    // separators and no-break spaces as the view's plain text gives them.
    std::string Shown() {
        auto* view = static_cast<QPlainTextEdit*>(test_support::ControlOf(dlg, IDC_LOG));
        return view->toPlainText().toStdString();
    }
    static std::string AsShown(const std::string& text) {
        QString shown = QString::fromStdString(text);
        shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        for (const QChar breakLike :
             {QChar(u'\r'), QChar(QChar::LineSeparator), QChar(QChar::ParagraphSeparator)}) {
            shown.replace(breakLike, QLatin1Char('\n'));
        }
        shown.replace(QChar(QChar::Nbsp), QLatin1Char(' '));
        return shown.toStdString();
    }

    // Clicks a button and gives what the click appended to the log by the time
    // its handler returned; the view must show exactly the kept text.
    std::string Click(int nID) {
        const size_t before = Log().size();
        QTest::mouseClick(test_support::ControlOf(dlg, nID), Qt::LeftButton);
        EXPECT_EQ(Shown(), AsShown(Log())) << "the log view shows other text than it keeps";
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
