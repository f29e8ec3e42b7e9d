// The application's start-up: controls, visual style and settings store, then
// the main dialog run modally; the application ends when the dialog has ended.
#include "lumiforge_app.h"

#include <string>
#include <string_view>

#include "platform/commctrl.h"
#include "texts/current_setting.h"
#include "ui/lumiforge_dlg.h"

BEGIN_MESSAGE_MAP(CLumiforgeApp, CWinApp)
ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CLumiforgeApp::CLumiforgeApp() {
    m_dwRestartManagerSupportFlags = AFX_RESTART_MANAGER_SUPPORT_RESTART;
}

CLumiforgeApp::~CLumiforgeApp() = default;

CLumiforgeApp theApp;

BOOL CLumiforgeApp::InitInstance() {
    INITCOMMONCONTROLSEX InitCtrls{};
    InitCtrls.dwSize = sizeof InitCtrls;
    InitCtrls.dwICC = ICC_WIN95_CLASSES;
    InitCommonControlsEx(&InitCtrls);

    CWinApp::InitInstance();

    AfxEnableControlContainer(nullptr);

    CShellManager* pShellManager = new CShellManager;

    CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManagerWindows));

    const std::u16string_view key = current_setting::kRegistryKey;
    SetRegistryKey(std::basic_string<WCHAR>(key.begin(), key.end()).c_str());

    CLumiforgeDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();

    delete pShellManager;

    // The dialog has ended: end the application instead of running a message loop.
    return FALSE;
}
