// Fonts, icons and painting: the few drawing objects the windows hand around.
#pragma once

#include "platform/types.h"
#include "platform/window.h"

struct HFONT__;
using HFONT = HFONT__*;
struct HICON__;
using HICON = HICON__*;
using HCURSOR = HICON;
struct HDC__;
using HDC = HDC__*;
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;

// A resource named by number, as the loaders accept it.
inline LPCWSTR MAKEINTRESOURCEW(WORD id) {
    return reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(id));
}

// ---- fonts ----
inline constexpr int FW_THIN = 100;
inline constexpr int FW_NORMAL = 400;
inline constexpr DWORD ANSI_CHARSET = 0;
inline constexpr DWORD DEFAULT_CHARSET = 1;
inline constexpr DWORD OUT_DEFAULT_PRECIS = 0;
inline constexpr DWORD CLIP_DEFAULT_PRECIS = 0;
inline constexpr DWORD DEFAULT_QUALITY = 0;
inline constexpr DWORD DEFAULT_PITCH = 0;
inline constexpr DWORD FF_SWISS = 0x20;

// A positive cHeight is the character cell's height in pixels. Faces resolve to
// metric-compatible ones ("Arial" and "MS Shell Dlg" to Liberation Sans,
// "Lucida Console" to a fixed-pitch face). Fonts live until the process ends.
HFONT CreateFontW(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight,
                  DWORD bItalic, DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet,
                  DWORD iOutPrecision, DWORD iClipPrecision, DWORD iQuality, DWORD iPitchAndFamily,
                  LPCWSTR pszFaceName);

// A font object that holds a font handle. The platform keeps track of every
// font object, as fonts given to controls must outlive their windows.
class CFont {
  public:
    CFont();
    ~CFont();
    CFont(const CFont&) = delete;
    CFont& operator=(const CFont&) = delete;

    BOOL Attach(HFONT hFont);
    HFONT GetSafeHandle() const { return m_hObject; }
    operator HFONT() const { return m_hObject; }  // NOLINT: used where a handle is

  private:
    HFONT m_hObject = nullptr;
};

// ---- icons ----

// An icon resource of the module at the system's large-icon size
// (SM_CXICON x SM_CYICON); null when there is none. Icons live until the
// process ends.
HICON LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName);
BOOL DrawIcon(HDC hDC, int X, int Y, HICON hIcon);

// ---- painting ----
struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
};
using LPPAINTSTRUCT = PAINTSTRUCT*;

// A device context that draws on the window while it handles WM_PAINT; outside
// that, one that draws nowhere.
HDC BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint);
BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint);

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
