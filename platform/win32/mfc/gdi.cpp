// Font objects and the paint context over the system's GDI.
#include "platform/gdi.h"

CFont::~CFont() {
    if (m_hObject != nullptr) {
        ::DeleteObject(m_hObject);
    }
}

BOOL CFont::Attach(HFONT hFont) {
    if (hFont == nullptr || m_hObject != nullptr) {
        return FALSE;
    }
    m_hObject = hFont;
    return TRUE;
}

CPaintDC::CPaintDC(CWnd* pWnd) : m_hWnd(pWnd ? pWnd->GetSafeHwnd() : nullptr), m_ps{} {
    ::BeginPaint(m_hWnd, &m_ps);
}

CPaintDC::~CPaintDC() {
    ::EndPaint(m_hWnd, &m_ps);
}
