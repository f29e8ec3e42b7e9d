// Window objects over the system's windows: an object attached to a window
// takes its messages through the message maps, and what no handler takes goes
// on to the window's own procedure. Windows nobody attached an object to get
// one the platform keeps, so that GetDlgItem and FromHandle can hand them out.
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/window.h"

namespace {

// The objects attached to windows. Window objects belong to the thread that
// runs the windows, as the windows themselves do.
std::unordered_map<HWND, CWnd*>& Attached() {
    static std::unordered_map<HWND, CWnd*> attached;
    return attached;
}

// An object the platform made for a window, kept until the top-level window
// it belongs to goes.
struct KeptObject {
    HWND root = nullptr;
    std::unique_ptr<CWnd> object;
};

std::unordered_map<HWND, KeptObject>& Kept() {
    static std::unordered_map<HWND, KeptObject> kept;
    return kept;
}

// The objects of the window's own tree, and of any other window already gone.
void ReleaseKeptObjects(HWND root) {
    std::erase_if(Kept(), [root](const auto& entry) {
        return entry.second.root == root || !::IsWindow(entry.first);
    });
}

}  // namespace

// ---- CWnd ----

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::~CWnd() {
    Detach();
}

CWnd* CWnd::FromHandle(HWND hWnd) {
    if (hWnd == nullptr || !::IsWindow(hWnd)) {
        return nullptr;
    }
    if (const auto attached = Attached().find(hWnd); attached != Attached().end()) {
        return attached->second;
    }
    KeptObject& kept = Kept()[hWnd];
    if (!kept.object) {
        kept.object = std::make_unique<CWnd>();
        kept.object->m_hWnd = hWnd;
        kept.root = ::GetAncestor(hWnd, GA_ROOT);
    }
    return kept.object.get();
}

BOOL CWnd::Attach(HWND hWnd) {
    if (hWnd == nullptr || m_hWnd != nullptr || Attached().contains(hWnd)) {
        return FALSE;
    }
    m_hWnd = hWnd;
    Attached()[hWnd] = this;
    Kept().erase(hWnd);
    m_pfnSuper = reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(
        hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWnd::AttachedWindowProc)));
    return TRUE;
}

void CWnd::Detach() {
    const auto attached = Attached().find(m_hWnd);
    if (m_hWnd == nullptr || attached == Attached().end() || attached->second != this) {
        return;
    }
    if (m_pfnSuper != nullptr) {
        ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    }
    Attached().erase(attached);
    ReleaseKeptObjects(m_hWnd);
    m_hWnd = nullptr;
    m_pfnSuper = nullptr;
}

LRESULT CALLBACK CWnd::AttachedWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    const auto attached = Attached().find(hWnd);
    if (attached == Attached().end()) {
        return ::DefWindowProcW(hWnd, message, wParam, lParam);
    }
    CWnd* window = attached->second;
    const LRESULT result = window->WindowProc(message, wParam, lParam);
    // The window's last message: the object lets go of it.
    if (message == WM_NCDESTROY) {
        window->Detach();
    }
    return result;
}

CWnd* CWnd::GetDlgItem(int nID) const {
    return FromHandle(::GetDlgItem(m_hWnd, nID));
}

void CWnd::SetWindowText(LPCWSTR lpszString) {
    ::SetWindowTextW(m_hWnd, lpszString);
}

int CWnd::GetWindowTextLength() const {
    return ::GetWindowTextLengthW(m_hWnd);
}

void CWnd::GetWindowText(CString& rString) const {
    std::vector<WCHAR> text(static_cast<size_t>(GetWindowTextLength()) + 1, L'\0');
    const int nCopied = ::GetWindowTextW(m_hWnd, text.data(), static_cast<int>(text.size()));
    rString = CString(text.data(), nCopied > 0 ? nCopied : 0);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::SendMessageW(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::IsIconic() const {
    return ::IsIconic(m_hWnd);
}

void CWnd::GetClientRect(LPRECT lpRect) const {
    ::GetClientRect(m_hWnd, lpRect);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    const CurrentMessage current{message, wParam, lParam};
    const CurrentMessage* saved = m_pCurrentMsg;
    m_pCurrentMsg = &current;
    LRESULT result = 0;
    if (message == WM_COMMAND) {
        result = OnCommand(wParam, lParam) ? 0 : DefWindowProc(message, wParam, lParam);
    } else if (const platform::MessageEntry* entry = FindEntry(message, 0)) {
        result = entry->thunk(this, wParam, lParam);
    } else {
        result = DefWindowProc(message, wParam, lParam);
    }
    m_pCurrentMsg = saved;
    return result;
}

LRESULT CWnd::Default() {
    return m_pCurrentMsg
               ? DefWindowProc(m_pCurrentMsg->message, m_pCurrentMsg->wParam, m_pCurrentMsg->lParam)
               : 0;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return m_pfnSuper ? ::CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam)
                      : ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM) {
    return OnCmdMsg(LOWORD(wParam), HIWORD(wParam));
}

void CWnd::OnHScroll(UINT, UINT, CScrollBar*) {
    Default();
}
void CWnd::OnPaint() {
    Default();
}
void CWnd::OnClose() {
    Default();
}
void CWnd::OnSysCommand(UINT, LPARAM) {
    Default();
}
