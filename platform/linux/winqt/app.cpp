// The application object: its name, the settings store behind the profile
// calls, the restart registration, and the start-up services that need no work here.
#include "platform/app.h"

#include <QApplication>
#include <QSessionManager>
#include <filesystem>
#include <string>

#include "platform/printable.h"
#include "platform/profile.h"
#include "platform/resources.h"
#include "platform/trace_output.h"

namespace {

CWinApp* g_app = nullptr;
const CRuntimeClass* g_visualManager = nullptr;

std::string Narrow(LPCWSTR text) {
    return text ? QString::fromUtf16(text).toStdString() : std::string();
}

// The executable's file name without folder and extension.
CString ExecutableBaseName() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::string stem = error ? std::string("application") : exe.stem().string();
    const QString wide = QString::fromStdString(stem);
    return CString(reinterpret_cast<LPCWSTR>(wide.utf16()), static_cast<int>(wide.size()));
}

}  // namespace

// ---- CWinThread ----

BOOL CWinThread::InitInstance() {
    return FALSE;
}

int CWinThread::Run() {
    return QCoreApplication::instance() ? QCoreApplication::exec() : ExitInstance();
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
    if (g_app == this) {
        g_app = nullptr;
    }
}

BOOL CWinApp::InitInstance() {
    auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (gui == nullptr) {
        return TRUE;
    }
    // Only a session manager asks for this; without one nothing happens. Qt
    // would restart a running program by default, so a program that did not
    // ask for restart support says so.
    const bool restart =
        (m_dwRestartManagerSupportFlags & AFX_RESTART_MANAGER_SUPPORT_RESTART) != 0;
    QObject::connect(gui, &QGuiApplication::saveStateRequest, gui,
                     [restart](QSessionManager& manager) {
                         manager.setRestartHint(restart ? QSessionManager::RestartIfRunning
                                                        : QSessionManager::RestartNever);
                     });
    return TRUE;
}

void CWinApp::SetRegistryKey(LPCWSTR lpszRegistryKey) {
    m_strRegistryKey = lpszRegistryKey;
}

LPCWSTR CWinApp::AppName() const {
    if (m_strAppName.IsEmpty()) {
        const_cast<CWinApp*>(this)->m_strAppName = ExecutableBaseName();
    }
    return m_strAppName;
}

UINT CWinApp::GetProfileInt(LPCWSTR lpszSection, LPCWSTR lpszEntry, int nDefault) {
    if (m_strRegistryKey.IsEmpty()) {
        return static_cast<UINT>(nDefault);
    }
    const auto file = platform::profile::SettingsFile(Narrow(m_strRegistryKey), Narrow(AppName()));
    return platform::profile::ReadInt(file, Narrow(lpszSection), Narrow(lpszEntry), nDefault);
}

BOOL CWinApp::WriteProfileInt(LPCWSTR lpszSection, LPCWSTR lpszEntry, int nValue) {
    if (m_strRegistryKey.IsEmpty()) {
        return FALSE;
    }
    const auto file = platform::profile::SettingsFile(Narrow(m_strRegistryKey), Narrow(AppName()));
    const std::string entry = Narrow(lpszEntry);
    std::string why;
    if (platform::profile::WriteInt(file, Narrow(lpszSection), entry, nValue, why)) {
        return TRUE;
    }
    // Callers may not look at the result, so the user hears of it here;
    // standard output is the operator's trace and stays free of it.
    platform::trace_output::WriteError(printable::Escaped(Narrow(AppName())) + ": " +
                                       printable::Escaped(entry) + "=" + std::to_string(nValue) +
                                       " not saved: " + why + "\n");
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
    // The one module: the executable's own resources.
    return reinterpret_cast<HINSTANCE>(
        const_cast<platform::resources::Module*>(&platform::resources::ExecutableModule()));
}

void AfxEnableControlContainer(void*) {}

void CMFCVisualManager::SetDefaultManager(const CRuntimeClass* pRTI) {
    g_visualManager = pRTI;
}

const CRuntimeClass* CMFCVisualManager::GetDefaultManager() {
    return g_visualManager;
}

const CRuntimeClass* CMFCVisualManager::GetThisClass() {
    static const CRuntimeClass runtimeClass{"CMFCVisualManager"};
    return &runtimeClass;
}

const CRuntimeClass* CMFCVisualManagerWindows::GetThisClass() {
    static const CRuntimeClass runtimeClass{"CMFCVisualManagerWindows"};
    return &runtimeClass;
}
