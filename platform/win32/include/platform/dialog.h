// Dialogs made by the system's dialog manager from the module's dialog
// templates, run modally.
#pragma once

#include "platform/types.h"
#include "platform/window.h"

class CDialog : public CWnd {
  public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    // Has the system create the window and its controls from the template,
    // calls OnInitDialog, shows the window and runs until EndDialog. Its owner
    // is the parent given, else the application's main window. Returns the
    // result given to EndDialog, or -1 when the window could not be created.
    virtual INT_PTR DoModal();
    void EndDialog(int nResult);

    // Called once the window and its controls exist and before it is shown;
    // TRUE gives the keyboard focus to the first control with WS_TABSTOP.
    virtual BOOL OnInitDialog();

  protected:
    DECLARE_MESSAGE_MAP()

    virtual void OnOK();
    virtual void OnCancel();
    void OnPaint();

  private:
    static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;
};

// The dialog class with the platform's visual styles; behaves as CDialog.
class CDialogEx : public CDialog {
  public:
    explicit CDialogEx(UINT nIDTemplate, CWnd* pParentWnd = nullptr)
        : CDialog(nIDTemplate, pParentWnd) {}

  protected:
    DECLARE_MESSAGE_MAP()
};
