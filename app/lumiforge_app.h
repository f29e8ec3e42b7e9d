// The application object: starts the main dialog and ends with it.
#pragma once

#include "platform/app.h"

class CLumiforgeApp : public CWinApp {
  public:
    CLumiforgeApp();
    ~CLumiforgeApp() override;

  protected:
    DECLARE_MESSAGE_MAP()

  public:
    // Runs the main dialog modally; FALSE, so the application ends with it.
    BOOL InitInstance() override;
};

extern CLumiforgeApp theApp;
