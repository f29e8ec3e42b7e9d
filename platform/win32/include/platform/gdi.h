// Fonts and painting: the few drawing objects the windows hand around, over
// the system's GDI.
#pragma once

#include "platform/types.h"
#include "platform/window.h"

// A font object that owns a font handle and deletes it with itself. A control
// keeps using the handle it was given, so the object of a font given to a
// control must outlive the control.
class CFont {
  public:
    CFont() = default;
    ~CFont();
    CFont(const CFont&) = delete;
    CFont& operator=(const CFont&) = delete;

    // Takes the handle; FALSE for a null one, or when a handle is held already.
    BOOL Attach(HFONT hFont);
    HFONT GetSafeHandle() const { return m_hObject; }
    operator HFONT() const { return m_hObject; }  // NOLINT: used where a handle is

  private:
    HFONT m_hObject = nullptr;
};

// The window's paint context while it handles WM_PAINT (BeginPaint to EndPaint).
class CPaintDC {
  public:
    explicit CPaintDC(CWnd* pWnd);
    ~CPaintDC();
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;

    HDC GetSafeHdc() const { return m_ps.hdc; }
    BOOL DrawIcon(int x, int y, HICON hIcon) { return ::DrawIcon(m_ps.hdc, x, y, hIcon); }

  private:
    HWND m_hWnd;
    PAINTSTRUCT m_ps;
};
