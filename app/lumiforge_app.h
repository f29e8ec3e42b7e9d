// The application object: starts the main dialog and ends with it.
#pragma once

#include "platform/app.h"

class CLumiforgeApp : public CWinApp {
  public:
    CLumiforgeApp();
    ~CLumiforgeApp() override;

    BOOL InitInstance() override;

  protected:
    DECLARE_MESSAGE_MAP()
};

extern CLumiforgeApp theApp;
