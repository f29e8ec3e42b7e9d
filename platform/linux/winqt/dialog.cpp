// Dialogs from templates over QDialog: the window and its controls, the dialog
// keys, the close box and the system menu as messages, and the modal run.
#include "platform/dialog.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

#include "dialog_units.h"
#include "platform/app.h"
#include "window_record.h"

namespace platform::winqt {
namespace {

using platform::resources::DialogTemplate;

// The Qt side of a dialog window. It turns keys, close requests and paints into messages for the
// record and ends nothing itself: the dialog goes away through CDialog::EndDialog.
class DialogWidget : public QDialog {
  public:
    DialogWidget(HWND record, QWidget* owner, Qt::WindowFlags flags)
        : QDialog(owner, flags), record_(record) {}

    // Alt+Space and Alt+F4 belong to the window, whichever control has the
    // focus: the dialog sees them before its controls do.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // CreateDialogWindow installs this filter on each control. A true result consumes the key,
        // so the control never sees it.
        if (event->type() == QEvent::KeyPress && HandleWindowKey(static_cast<QKeyEvent*>(event))) {
            return true;
        }
        return QDialog::eventFilter(watched, event);
    }

    // Returns whether the key was taken. Alt must be the sole modifier, the keypad flag aside:
    // Ctrl+Alt+F4 falls through to the caller.
    bool HandleWindowKey(const QKeyEvent* key) {
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::AltModifier) {
            return false;
        }
        if (key->key() == Qt::Key_Space) {
            ShowSystemMenu(record_, mapToGlobal(QPoint(0, 0)));
            return true;
        }
        if (key->key() == Qt::Key_F4) {
            SendMessageW(record_, WM_CLOSE, 0, 0);
            return true;
        }
        return false;
    }

    // Enter and Escape that no control took: the platform's dialog keys.
    void keyPressEvent(QKeyEvent* event) override {
        if (HandleWindowKey(event)) {
            return;
        }
        const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
        // Dialog keys count without modifiers, so Shift+Enter is passed on, while the keypad's
        // Enter works like Return.
        if (modifiers != Qt::NoModifier) {
            event->ignore();
            return;
        }
        switch (event->key()) {
            case Qt::Key_Escape:
                // QDialog's own handling of Escape would reject the dialog at once; as a command,
                // it lets OnCancel decide and the record receive the result.
                SendMessageW(record_, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
                return;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                SendMessageW(record_, WM_COMMAND, MAKEWPARAM(DefaultCommand(), BN_CLICKED), 0);
                return;
            default:
                event->ignore();
        }
    }

    // The close box (and a window manager's close) is WM_CLOSE; the dialog
    // decides whether and how it ends.
    void closeEvent(QCloseEvent* event) override {
        // Ignoring the event keeps the widget open until a handler calls EndDialog.
        event->ignore();
        // DestroyWindow unregisters the record before deleting the widget, so a close arriving in
        // between sends nothing.
        if (Lookup(record_) != nullptr) {
            SendMessageW(record_, WM_CLOSE, 0, 0);
        }
    }

    // The window manager owns the title bar, so the system menu opens on a
    // right-click on the dialog's background.
    void contextMenuEvent(QContextMenuEvent* event) override {
        // A control that can take the focus keeps its right-click; one that cannot, such as a
        // plain label, counts as background.
        const QWidget* child = childAt(event->pos());
        if (child != nullptr && child->focusPolicy() != Qt::NoFocus) {
            event->ignore();
            return;
        }
        ShowSystemMenu(record_, event->globalPos());
    }

    void paintEvent(QPaintEvent* event) override {
        QDialog::paintEvent(event);
        // The flag is up just while WM_PAINT is handled, after Qt has painted the dialog's own
        // background.
        record_->inPaint = true;
        SendMessageW(record_, WM_PAINT, 0, 0);
        record_->inPaint = false;
    }

  private:
    // Enter sends the default push button's command, or IDOK when there is none.
    WORD DefaultCommand() const {
        // The first match in template order wins. The mask is needed because the style also
        // carries bits other than the button's type.
        for (const auto& child : record_->children) {
            if (child->controlClass == platform::resources::ControlClass::kButton &&
                (child->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
                return static_cast<WORD>(child->id);
            }
        }
        return IDOK;
    }

    HWND record_;
};

// CustomizeWindowHint drops Qt's default title bar buttons, so the close and minimize buttons
// appear only where the template's style asks for them.
Qt::WindowFlags FlagsOf(const DialogTemplate& dialog, bool owned) {
    Qt::WindowFlags flags =
        (dialog.exStyle & WS_EX_APPWINDOW) != 0 || !owned ? Qt::Window : Qt::Dialog;
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if ((dialog.style & WS_SYSMENU) != 0) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    }
    if ((dialog.style & WS_MINIMIZEBOX) != 0) {
        flags |= Qt::WindowMinimizeButtonHint;
    }
    return flags;
}

// Takes ownership, so the record outlives the widget, which holds a bare pointer to it.
// Unregistering comes first so that lookups already fail during teardown; clearing m_hWnd lets the
// same object run DoModal again.
void DestroyWindow(std::unique_ptr<HWND__> record) {
    Unregister(record.get());
    if (record->object != nullptr) {
        record->object->m_hWnd = nullptr;
    }
    DestroyMenu(record->systemMenu);
    delete record->widget.data();
}

// Builds the window hidden and returns null if any control cannot be made, after tearing down what
// exists. The caller owns the record and must set the object's m_hWnd.
std::unique_ptr<HWND__> CreateDialogWindow(const DialogTemplate& dialog, CWnd* object,
                                           QWidget* owner) {
    auto record = std::make_unique<HWND__>();
    record->isDialog = true;
    record->object = object;
    record->style = dialog.style;
    record->widget = new DialogWidget(record.get(), owner, FlagsOf(dialog, owner != nullptr));
    Register(record.get());

    const QFont font = DialogFont(dialog.font.face, dialog.font.pointSize, dialog.font.weight,
                                  dialog.font.italic != 0);
    record->widget->setFont(font);
    // The same font gives the units for the controls and for the dialog's size, so both scale
    // together.
    const BaseUnits units = BaseUnitsOf(font);
    for (const auto& item : dialog.items) {
        auto control = CreateControl(record.get(), item,
                                     DialogToPixels(units, item.x, item.y, item.cx, item.cy));
        if (!control) {
            DestroyWindow(std::move(record));
            return nullptr;
        }
        control->widget->installEventFilter(record->widget);
        record->children.push_back(std::move(control));
    }
    record->widget->setFixedSize(DialogToPixels(units, 0, 0, dialog.cx, dialog.cy).size());
    SetText(record.get(), dialog.caption ? dialog.caption : u"");
    return record;
}

// Centres on the owner's screen, not on the owner. A 400 by 300 dialog in a 1920 by 1040 area at
// the origin goes to (759, 369).
void Center(QWidget* widget) {
    const QWidget* owner = widget->parentWidget();
    QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    const QRect area = screen->availableGeometry();
    widget->move(area.center() - QPoint(widget->width() / 2, widget->height() / 2));
}

void FocusFirstTabStop(HWND record) {
    for (const auto& child : record->children) {
        if ((child->style & WS_TABSTOP) != 0 && child->widget->isEnabled()) {
            child->widget->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

}  // namespace
}  // namespace platform::winqt

using platform::winqt::Lookup;

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, &CDialog::OnOK)
ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CDialogEx, CDialog)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog() = default;

// Returns -1 if the template is unknown, the object already has a window or a control fails;
// otherwise the value given to EndDialog.
INT_PTR CDialog::DoModal() {
    const auto* dialog = platform::resources::FindDialog(static_cast<WORD>(m_nIDTemplate));
    if (dialog == nullptr || m_hWnd != nullptr) {
        return -1;
    }
    CWnd* owner = m_pParentWnd ? m_pParentWnd : AfxGetMainWnd();
    // The main window may be this very dialog, which cannot own itself. An owner without a
    // registered window counts as none.
    QWidget* ownerWidget = owner && owner != this && Lookup(owner->m_hWnd)
                               ? Lookup(owner->m_hWnd)->widget.data()
                               : nullptr;
    auto record = platform::winqt::CreateDialogWindow(*dialog, this, ownerWidget);
    if (!record) {
        return -1;
    }
    // Set before OnInitDialog, whose code reaches the window through this handle.
    m_hWnd = record.get();
    // A false result means OnInitDialog has placed the focus itself, so it is left alone.
    if (OnInitDialog()) {
        platform::winqt::FocusFirstTabStop(record.get());
    }
    auto* widget = static_cast<QDialog*>(record->widget.data());
    if ((dialog->style & DS_CENTER) != 0 || ownerWidget == nullptr) {
        platform::winqt::Center(widget);
    }
    widget->setWindowModality(Qt::ApplicationModal);
    // OnInitDialog may already have called EndDialog. Running exec then would show the dialog
    // again and wait for a second ending.
    if (!record->ended) {
        widget->show();
        widget->activateWindow();
        widget->exec();
    }
    // Read before the record is moved away and destroyed.
    const int result = record->result;
    platform::winqt::DestroyWindow(std::move(record));
    return result;
}

// Stores the result before done() makes exec return. The window itself lives on until DoModal
// destroys it, so the calling handler can still use it.
void CDialog::EndDialog(int nResult) {
    const HWND record = Lookup(m_hWnd);
    if (record == nullptr) {
        return;
    }
    record->result = nResult;
    record->ended = true;
    static_cast<QDialog*>(record->widget.data())->done(nResult);
}

BOOL CDialog::OnInitDialog() {
    return TRUE;
}

void CDialog::OnOK() {
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

void CDialog::OnPaint() {
    Default();
}

// An unhandled WM_CLOSE becomes IDCANCEL, which the message map gives to OnCancel: the close box,
// Alt+F4 and Escape thus end alike.
LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        // The platform's dialog handling: closing is the Cancel command.
        return SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    }
    return CWnd::DefWindowProc(message, wParam, lParam);
}
