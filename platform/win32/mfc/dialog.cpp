// Dialogs made by the system's dialog manager from the template resources and
// run in its modal loop. The dialog procedure attaches the object when the
// window has been made; from then on the window's messages reach the message
// maps first, and what they leave goes to the dialog manager's own handling.
#include "platform/dialog.h"

#include "platform/app.h"

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, &CDialog::OnOK)
ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CDialogEx, CDialog)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog() = default;

INT_PTR CDialog::DoModal() {
    if (m_hWnd != nullptr) {
        return -1;
    }
    CWnd* owner = m_pParentWnd ? m_pParentWnd : AfxGetMainWnd();
    const HWND hOwner = owner != nullptr && owner != this ? owner->GetSafeHwnd() : nullptr;
    return ::DialogBoxParamW(AfxGetInstanceHandle(),
                             MAKEINTRESOURCEW(static_cast<WORD>(m_nIDTemplate)), hOwner,
                             &CDialog::DialogProc, reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hWnd, UINT message, WPARAM, LPARAM lParam) {
    // Every later message reaches the object through its window procedure;
    // here it only says "not handled", so the dialog manager does its part.
    if (message != WM_INITDIALOG) {
        return FALSE;
    }
    auto* dialog = reinterpret_cast<CDialog*>(lParam);
    if (dialog == nullptr || !dialog->Attach(hWnd)) {
        ::EndDialog(hWnd, -1);
        return FALSE;
    }
    return dialog->OnInitDialog();
}

void CDialog::EndDialog(int nResult) {
    ::EndDialog(m_hWnd, nResult);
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
