// The application object and the start-up services around it: the settings
// store in the registry, the restart registration, the shell and visual
// managers, the control container.
#pragma once

#include "platform/gdi.h"
#include "platform/types.h"
#include "platform/window.h"

// The member bears the name of the system's macro for GetProfileIntW, which
// reads the old initialisation file, not the application's settings.
#undef GetProfileInt

inline constexpr UINT ID_HELP = 0xE146;
inline constexpr DWORD AFX_RESTART_MANAGER_SUPPORT_RESTART = 0x01;

class CWinThread : public CCmdTarget {
  public:
    // The application's main window: the owner of dialogs made without a parent.
    CWnd* m_pMainWnd = nullptr;

    // Returns FALSE to end the application at once, TRUE to run its message loop.
    virtual BOOL InitInstance();
    // Runs the message loop until the thread's WM_QUIT; returns ExitInstance's code.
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
    // process with the system's restart manager (RegisterApplicationRestart).
    DWORD m_dwRestartManagerSupportFlags = 0;

    BOOL InitInstance() override;

    // From here on the profile calls use the registry key
    // HKEY_CURRENT_USER\Software\<key>\<application name>\<section>.
    void SetRegistryKey(LPCWSTR lpszRegistryKey);
    // The section's REG_DWORD value, or nDefault when there is none (or the
    // store cannot be reached). Creates the keys down to the section, as a
    // write does, so a first start leaves them in place.
    UINT GetProfileInt(LPCWSTR lpszSection, LPCWSTR lpszEntry, int nDefault);
    // Stores the value as REG_DWORD. A failure is also told on standard error,
    // as callers may not look at the result.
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
// The module that holds the program's resources: the executable.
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
    // Selects how the controls are drawn. The system's own theme, which the
    // manifest asks the Common Controls to follow, is the only style here, so
    // the choice is recorded and the style stays the system's.
    static void SetDefaultManager(const CRuntimeClass* pRTI);
    static const CRuntimeClass* GetDefaultManager();
    static const CRuntimeClass* GetThisClass();
};

class CMFCVisualManagerWindows : public CMFCVisualManager {
  public:
    static const CRuntimeClass* GetThisClass();
};
