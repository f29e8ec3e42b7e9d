// The application object and the start-up services around it: the settings
// store, the shell and visual managers, the control container.
#pragma once

#include "platform/gdi.h"
#include "platform/types.h"
#include "platform/window.h"

inline constexpr UINT ID_HELP = 0xE146;
inline constexpr DWORD AFX_RESTART_MANAGER_SUPPORT_RESTART = 0x01;

class CWinThread : public CCmdTarget {
  public:
    // The application's main window: the owner of dialogs made without a parent.
    CWnd* m_pMainWnd = nullptr;

    // Returns FALSE to end the application at once, TRUE to run its message loop.
    virtual BOOL InitInstance();
    // Runs the message loop until the application quits; returns the exit code.
    virtual int Run();
    virtual int ExitInstance();
};

// The one application object. Constructed before the entry code runs; the
// entry code calls InitInstance once on the main thread.
class CWinApp : public CWinThread {
  public:
    // With no name, the application is named after the executable's file name
    // without folder and extension.
    explicit CWinApp(LPCWSTR lpszAppName = nullptr);
    ~CWinApp() override;

    // AFX_RESTART_MANAGER_SUPPORT_RESTART asks InitInstance to register the
    // program with the session manager for restart, where one is present.
    DWORD m_dwRestartManagerSupportFlags = 0;

    BOOL InitInstance() override;

    // From here on the profile calls use the settings file of this key and the
    // application name: $XDG_CONFIG_HOME/<key>/<application name>.conf.
    void SetRegistryKey(LPCWSTR lpszRegistryKey);
    // The saved number, or nDefault when there is none. Creates the file on
    // first use, as a first start creates the keys.
    UINT GetProfileInt(LPCWSTR lpszSection, LPCWSTR lpszEntry, int nDefault);
    BOOL WriteProfileInt(LPCWSTR lpszSection, LPCWSTR lpszEntry, int nValue);

    LPCWSTR AppName() const;

    // The platform's help command; the program has no help of its own.
    void OnHelp();

  protected:
    DECLARE_MESSAGE_MAP()

  private:
    CString m_strAppName;
    CString m_strRegistryKey;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
// The module that holds the program's resources.
HINSTANCE AfxGetInstanceHandle();

// Dialogs could host embedded components; none of the program's dialogs holds one.
void AfxEnableControlContainer(void* pOccManager = nullptr);

// Support for shell tree and list controls; none of the program's dialogs holds one.
class CShellManager {
  public:
    CShellManager() = default;
};

// A class made known by name, as the visual managers are chosen.
struct CRuntimeClass {
    const char* m_lpszClassName;
};
#define RUNTIME_CLASS(class_name) (class_name::GetThisClass())

class CMFCVisualManager {
  public:
    // Selects how the controls are drawn. The windows manager's own theme is the
    // only style here, so the choice is recorded and the style stays the system's.
    static void SetDefaultManager(const CRuntimeClass* pRTI);
    static const CRuntimeClass* GetDefaultManager();
    static const CRuntimeClass* GetThisClass();
};

class CMFCVisualManagerWindows : public CMFCVisualManager {
  public:
    static const CRuntimeClass* GetThisClass();
};
