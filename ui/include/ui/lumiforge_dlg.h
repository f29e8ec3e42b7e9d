// The main dialog: the command buttons and the log they write, the current
// slider, the window's set-up and end, and serial ports coming and going.
#pragma once

#include <cstdint>

#include "link/uart_port.h"
#include "platform/dbt.h"
#include "platform/dialog.h"
#include "platform/gdi.h"

class CLumiforgeDlg : public CDialogEx {
  public:
    explicit CLumiforgeDlg(CWnd* pParent = nullptr);
    ~CLumiforgeDlg() override;

    // Appends the text at the end of the log view.
    void AppendLog(CString strText);

  protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnInitDialog() override;

    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    BOOL OnDeviceChange(UINT nEventType, DWORD_PTR dwData);
    void OnHScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
    void OnClose();
    DECLARE_MESSAGE_MAP()

  private:
    BOOL InitControls();
    void OnOpenCom();
    void OnCommandButton(int nID);
    CString RunCommand(int nID, bool& bAccepted);

    HICON m_hIcon;
    HDEVNOTIFY m_hDevNotify = nullptr;
    CUartPort m_uart;
    CWnd* m_pLogEdit = nullptr;
    bool m_bPortOpen = false;
    CWnd* m_pCurrentSlider = nullptr;
    std::uint16_t m_nCurrent = 0;
    std::int32_t m_nPortNumber = 0;
};

// On a Chinese (Simplified) system, runs the user-interface thread in English
// (United States): its language where the system supports that, else its locale.
BOOL SelectUiLanguage();
