// The application object: its name, the registry behind the profile calls,
// the restart registration, and the start-up services that need no work here.
#include "platform/app.h"

#include <cwchar>
#include <string>
#include <string_view>

#include "platform/printable.h"
#include "platform/trace_output.h"
#include "registry_profile.h"
#include "system_text.h"

namespace {

// Set by the CWinApp constructor and cleared by its destructor, so AfxGetApp and AfxGetMainWnd
// give null outside the object's lifetime.
CWinApp* g_app = nullptr;
const CRuntimeClass* g_visualManager = nullptr;

// The executable's file name without folder and extension.
CString ExecutableBaseName() {
    std::wstring path(MAX_PATH, L'\0');
    DWORD nLength = 0;
    // A result equal to the buffer size means the path was cut off, so the buffer doubles and the
    // call is repeated: 260, 520 and so on, ending at 33280, the first size past 0x8000. A failed
    // call returns 0 and leaves the name empty.
    while ((nLength = ::GetModuleFileNameW(nullptr, path.data(),
                                           static_cast<DWORD>(path.size()))) == path.size() &&
           path.size() < 0x8000) {
        path.resize(path.size() * 2);
    }
    std::wstring_view name(path.data(), nLength);
    if (const size_t slash = name.find_last_of(L"\\/"); slash != std::wstring_view::npos) {
        name.remove_prefix(slash + 1);
    }
    // Only the last extension goes: "C:\Tools\a.b.exe" gives "a.b". A dot in first place is kept,
    // as cutting there would leave no name.
    if (const size_t dot = name.rfind(L'.'); dot != std::wstring_view::npos && dot > 0) {
        name = name.substr(0, dot);
    }
    return CString(name.data(), static_cast<int>(name.size()));
}

std::string Narrow(LPCWSTR text) {
    return text ? platform::system_text::Utf8(text, std::wcslen(text)) : std::string();
}

}  // namespace

// ---- CWinThread ----

BOOL CWinThread::InitInstance() {
    return FALSE;
}

int CWinThread::Run() {
    MSG msg{};
    // GetMessageW returns 0 for WM_QUIT and -1 for an error; testing for more than 0 ends the loop
    // on both. The exit code comes from ExitInstance, not from WM_QUIT's wParam.
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    return ExitInstance();
}

int CWinThread::ExitInstance() {
    return 0;
}

// ---- CWinApp ----

BEGIN_MESSAGE_MAP(CWinApp, CWinThread)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCWSTR lpszAppName) : m_strAppName(lpszAppName) {
    g_app = this;
}

CWinApp::~CWinApp() {
    // A later CWinApp may have taken the pointer over; its registration must survive this one's
    // end.
    if (g_app == this) {
        g_app = nullptr;
    }
}

BOOL CWinApp::InitInstance() {
    // The flag has to be set before this call. The registration's result is not looked at, so a
    // failure does not stop the start.
    if ((m_dwRestartManagerSupportFlags & AFX_RESTART_MANAGER_SUPPORT_RESTART) != 0) {
        // Restarted with no arguments, as the program takes none.
        ::RegisterApplicationRestart(nullptr, 0);
    }
    return TRUE;
}

void CWinApp::SetRegistryKey(LPCWSTR lpszRegistryKey) {
    m_strRegistryKey = lpszRegistryKey;
}

LPCWSTR CWinApp::AppName() const {
    // Worked out on first use and kept. The returned pointer looks into m_strAppName, so it holds
    // only while this object lives.
    if (m_strAppName.IsEmpty()) {
        const_cast<CWinApp*>(this)->m_strAppName = ExecutableBaseName();
    }
    return m_strAppName;
}

UINT CWinApp::GetProfileInt(LPCWSTR lpszSection, LPCWSTR lpszEntry, int nDefault) {
    // Without a registry key or section the store is not touched. A negative default wraps: -1
    // comes back as 4294967295, and a cast to int restores it.
    if (m_strRegistryKey.IsEmpty() || lpszSection == nullptr) {
        return static_cast<UINT>(nDefault);
    }
    const auto key = platform::registry_profile::SectionKey(static_cast<LPCWSTR>(m_strRegistryKey),
                                                            AppName(), lpszSection);
    return platform::registry_profile::ReadInt(key, lpszEntry, nDefault);
}

BOOL CWinApp::WriteProfileInt(LPCWSTR lpszSection, LPCWSTR lpszEntry, int nValue) {
    // Unlike a failed write below, this refusal prints nothing.
    if (m_strRegistryKey.IsEmpty() || lpszSection == nullptr) {
        return FALSE;
    }
    const auto key = platform::registry_profile::SectionKey(static_cast<LPCWSTR>(m_strRegistryKey),
                                                            AppName(), lpszSection);
    std::string why;
    if (platform::registry_profile::WriteInt(key, lpszEntry, nValue, why)) {
        return TRUE;
    }
    // Callers may not look at the result, so the user hears of it here;
    // standard output is the operator's trace and stays free of it.
    platform::trace_output::WriteError(printable::Escaped(Narrow(AppName())) + ": " +
                                       printable::Escaped(Narrow(lpszEntry)) + "=" +
                                       std::to_string(nValue) + " not saved: " + why + "\n");
    return FALSE;
}

void CWinApp::OnHelp() {}

CWinApp* AfxGetApp() {
    return g_app;
}

CWnd* AfxGetMainWnd() {
    return g_app ? g_app->m_pMainWnd : nullptr;
}

HINSTANCE AfxGetInstanceHandle() {
    return ::GetModuleHandleW(nullptr);
}

void AfxEnableControlContainer(void*) {}

void CMFCVisualManager::SetDefaultManager(const CRuntimeClass* pRTI) {
    // Only the pointer is kept, so the record must outlive its use; the static ones from
    // GetThisClass do.
    g_visualManager = pRTI;
}

const CRuntimeClass* CMFCVisualManager::GetDefaultManager() {
    return g_visualManager;
}

const CRuntimeClass* CMFCVisualManager::GetThisClass() {
    static const CRuntimeClass runtimeClass{"CMFCVisualManager"};
    return &runtimeClass;
}

// Static, so it hides the base's function rather than overriding it: the class named in
// RUNTIME_CLASS decides which record is given.
const CRuntimeClass* CMFCVisualManagerWindows::GetThisClass() {
    static const CRuntimeClass runtimeClass{"CMFCVisualManagerWindows"};
    return &runtimeClass;
}
