// The About box: the program's icon, name and notice line, and OK.
#pragma once

#include "platform/dialog.h"

class CAboutDlg : public CDialogEx {
  public:
    CAboutDlg();
    ~CAboutDlg() override;

  protected:
    DECLARE_MESSAGE_MAP()
};
