// Window objects over the system's own windows, and the message maps that
// route a window's messages to their handlers.
#pragma once

#include "platform/types.h"

#include <windows.h>

#include "platform/cstring.h"

// The window objects' member functions bear the same names as the system's
// macros for its wide functions (SendMessage for SendMessageW, and so on).
// Left defined, the macros would rename the members, and a member so renamed
// would hide the system function it wraps from every handler; the program
// calls the system's functions by their W names.
#undef SendMessage
#undef SetWindowText
#undef GetWindowText
#undef GetWindowTextLength
#undef DefWindowProc

// ---- message maps ----
#include "platform/message_map.h"

// ---- window objects ----

// A scroll bar that sends WM_HSCROLL is, here, just the sending window.
using CScrollBar = CWnd;

class CWnd : public CCmdTarget {
  public:
    CWnd() = default;
    ~CWnd() override;

    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return m_hWnd; }

    // The window object of a window: the object attached to it, or one that
    // the platform keeps for it until its top-level window is destroyed; null
    // for a null handle or one that names no window.
    static CWnd* FromHandle(HWND hWnd);

    // The control with the identifier, as FromHandle gives it; null when none.
    CWnd* GetDlgItem(int nID) const;
    void SetWindowText(LPCWSTR lpszString);
    int GetWindowTextLength() const;
    void GetWindowText(CString& rString) const;
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL IsIconic() const;
    void GetClientRect(LPRECT lpRect) const;

    // Entry of every message sent to an attached window.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

  protected:
    DECLARE_MESSAGE_MAP()

    // The platform's handling of the message being handled now.
    LRESULT Default();
    // The window's own procedure from before it was attached.
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Every WM_COMMAND; true when handled.
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);

    void OnHScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
    void OnPaint();
    void OnClose();
    void OnSysCommand(UINT nID, LPARAM lParam);

    // Makes this object the window's: from here on every message the window
    // gets goes through WindowProc, until the window is destroyed.
    BOOL Attach(HWND hWnd);

  private:
    static LRESULT CALLBACK AttachedWindowProc(HWND hWnd, UINT message, WPARAM wParam,
                                               LPARAM lParam);
    void Detach();

    struct CurrentMessage {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    const CurrentMessage* m_pCurrentMsg = nullptr;
    WNDPROC m_pfnSuper = nullptr;
};
