// The main dialog: each button sends its command and writes its log line, the
// slider follows the operator, and the window is set up, painted and closed.
#include "ui/lumiforge_dlg.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "link/projector_codes.h"
#include "platform/app.h"
#include "platform/commctrl.h"
#include "platform/nls.h"
#include "platform/port_names.h"
#include "platform/port_survey.h"
#include "platform/text.h"
#include "platform/trace_output.h"
#include "res/resource.h"
#include "texts/current_setting.h"
#include "texts/log_lines.h"
#include "ui/about_dlg.h"

namespace {

// Runs the projector's control window over one serial port. A click reaches OnCommand, which lets
// OnOpenCom open or close the port or hands the id to OnCommandButton; there RunCommand makes the
// exchange through m_uart and AppendLog shows the outcome. OnInitDialog comes before all this,
// because InitControls finds the log and the slider and loads the saved current. The handlers
// share m_bPortOpen, m_nPortNumber and m_nCurrent, and OnDeviceChange also updates the first two
// when ports come and go.
constexpr WPARAM kTickEvery = 20;
constexpr WORD kEnglishUs = 1033;
constexpr DWORD kFirstVistaMajor = 6;

constexpr LPCWSTR kCaptionOpen = TEXT("Open COM");
constexpr LPCWSTR kCaptionClose = TEXT("Close COM");

constexpr LPCWSTR kGuide[] = {
    TEXT("==== GUIDE ====\r\n"),      TEXT("- Insert Serial Port Firstly!\r\n"),
    TEXT("- Wait And Open UART\r\n"), TEXT("- Power On Device\r\n"),
    TEXT("- Get SW Version\r\n"),     TEXT("- Test Item\r\n"),
    TEXT("- Power Down Device\r\n"),  TEXT("- Close UART or Exit Application.\r\n\r\n"),
};

// The buttons whose command is one bare exchange, and the line each writes.
struct PlainCommand {
    int nID;
    BYTE nCode;
    log_lines::Command line;
};
// Buttons that read a value or send the current are not in this table; RunCommand handles them in
// its switch. A new row also needs an id inside the range that OnCommand lets through.
constexpr PlainCommand kPlainCommands[] = {
    {IDC_POWER_DOWN, projector::kPowerDown, log_lines::Command::kPowerDown},
    {IDC_POWER_ON, projector::kPowerOn, log_lines::Command::kPowerOn},
    {IDC_LED_ON, projector::kLedOn, log_lines::Command::kLedOn},
    {IDC_LED_OFF, projector::kLedOff, log_lines::Command::kLedOff},
    {IDC_RESET_TIME, projector::kResetWorkTime, log_lines::Command::kResetWorkTime},
    {IDC_REFRESH_HDMI, projector::kRefreshHdmi, log_lines::Command::kRefreshHdmi},
};

// The pointer leads into the constant table and stays valid; null sends RunCommand on to its
// switch.
const PlainCommand* FindPlainCommand(int nID) {
    for (const PlainCommand& command : kPlainCommands) {
        if (command.nID == nID) {
            return &command;
        }
    }
    return nullptr;
}

// The texts shared with the runner are UTF-16 on every system; the window's
// own wide characters are the system's.
CString Text(std::u16string_view text) {
    // Copied unit by unit, without decoding, because WCHAR need not be the same type as char16_t.
    const std::basic_string<WCHAR> wide(text.begin(), text.end());
    return CString(wide.c_str(), static_cast<int>(wide.size()));
}

CString LogLine(log_lines::Command command, const log_lines::Result& result) {
    return Text(log_lines::Line(command, result));
}

// Why each port that the scan found but could not open refused: on standard
// error, for whoever set the station up, never in the log or the trace; never
// down the port's own line when standard error is that line; and, like the
// trace, never waiting for a reader.
void ExplainRefusedPort(std::uint32_t nPort) {
    // The report has to exist before it is dereferenced, so the order of the two conditions
    // matters.
    if (const auto report = platform::SurveyPort(nPort);
        report && !platform::ReasonWouldReachThePort(*report)) {
        platform::trace_output::WriteError("lumiforge: " + platform::OpenFailureLine(*report) +
                                           "\n");
    }
}

// A ports folder that cannot be read stops every number at once: said once.
void ExplainUnreadablePortsFolder() {
    if (const std::string problem = platform::PortsFolderProblem(); !problem.empty()) {
        platform::trace_output::WriteError("lumiforge: " + problem + "\n");
    }
}

// The format must take exactly one int.
CString FormattedNumber(LPCWSTR szFormat, int nValue) {
    CString strLine;
    strLine.Format(szFormat, nValue);
    return strLine;
}

// The version text in the thread's narrow encoding, up to its first NUL.
std::u16string WideVersion(const char* szText) {
    // The first call only asks for the size. With -1 as the length the count includes the
    // terminating NUL, so "2.07" gives 5.
    const int nWide = MultiByteToWideChar(CP_THREAD_ACP, 0, szText, -1, nullptr, 0);
    if (nWide <= 0) {
        return {};
    }
    std::vector<WCHAR> wide(static_cast<size_t>(nWide), WCHAR{});
    MultiByteToWideChar(CP_THREAD_ACP, 0, szText, -1, wide.data(), nWide);
    // Leaves out the terminating NUL; nWide is at least 1 here, so there is one to leave out.
    return {wide.begin(), wide.end() - 1};
}

HFONT CreateControlFont(LPCWSTR szFace, int nHeight) {
    // A positive height asks for a cell height, and width 0 lets Windows choose a matching width.
    return CreateFontW(nHeight, 0, 0, 0, FW_THIN, FALSE, FALSE, FALSE, ANSI_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_SWISS, szFace);
}

// A font object that lives until the process ends, as its control needs it.
CFont* MakeLastingFont(LPCWSTR szFace, int nHeight) {
    // WM_SETFONT hands a control the handle without giving it ownership, so the font must outlast
    // the control. InitControls makes one for the log and one for the current box.
    auto* pFont = new CFont;
    pFont->Attach(CreateControlFont(szFace, nHeight));
    return pFont;
}

LPARAM TextParam(LPCWSTR szText) {
    return reinterpret_cast<LPARAM>(szText);
}

}  // namespace

// Clicks and set-up have no entry here because OnCommand and OnInitDialog are virtual overrides.
// The ON_WM handlers do need theirs, or the message goes straight to the base class.
BEGIN_MESSAGE_MAP(CLumiforgeDlg, CDialogEx)
ON_WM_SYSCOMMAND()
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_WM_DEVICECHANGE()
ON_WM_HSCROLL()
ON_WM_CLOSE()
END_MESSAGE_MAP()

CLumiforgeDlg::CLumiforgeDlg(CWnd* pParent) : CDialogEx(IDD_LUMIFORGE_DIALOG, pParent) {
    // OnInitDialog sets this icon on the window and OnPaint draws it. LoadIcon gives a shared
    // icon, which must not be destroyed.
    m_hIcon = LoadIconW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(IDR_MAINFRAME));
}

CLumiforgeDlg::~CLumiforgeDlg() = default;

// ---- command buttons and log ----

void CLumiforgeDlg::AppendLog(CString strText) {
    // Null until InitControls has found the control; text that comes earlier is dropped.
    if (m_pLogEdit == nullptr) {
        return;
    }
    const HWND hLog = m_pLogEdit->GetSafeHwnd();
    const int nLength = GetWindowTextLengthW(hLog);
    // Start and end are both the text length, which puts an empty selection at the end. Without it
    // EM_REPLACESEL would overwrite whatever the operator had selected or insert at the caret.
    SendMessageW(hLog, EM_SETSEL, static_cast<WPARAM>(nLength), nLength);
    SendMessageW(hLog, EM_SCROLLCARET, 0, 0);
    SendMessageW(hLog, EM_REPLACESEL, FALSE, TextParam(strText));
}

BOOL CLumiforgeDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    // The whole wParam is compared, so only a click (code 0) is acted on.
    if (wParam == IDC_OPEN_COM) {
        OnOpenCom();
    } else if (wParam >= static_cast<WPARAM>(IDC_POWER_DOWN) &&
               wParam <= static_cast<WPARAM>(IDC_SET_CURRENT)) {
        // The range may contain ids without a command; RunCommand gives an empty line for those
        // and nothing is logged.
        OnCommandButton(static_cast<int>(wParam));
    }
    return CDialogEx::OnCommand(wParam, lParam);
}

void CLumiforgeDlg::OnOpenCom() {
    // One button does both jobs, and m_bPortOpen decides which; the flag and the caption have to
    // change together.
    if (m_bPortOpen) {
        m_uart.Close();
        AppendLog(Text(log_lines::CloseLine(m_nPortNumber)));
        GetDlgItem(IDC_OPEN_COM)->SetWindowText(kCaptionOpen);
        m_bPortOpen = false;
        return;
    }
    bool bOpened = false;
    // Tries the numbers from 0 up to and including kHighestScannedCom and keeps the first port
    // that opens. Each one refused before it is explained on the way.
    for (std::uint32_t n = 0; n <= platform::kHighestScannedCom && !bOpened; ++n) {
        if (m_uart.Open(n)) {
            bOpened = true;
            m_nPortNumber = static_cast<std::int32_t>(n);
            platform::trace_output::Write(log_lines::OpenTrace(m_nPortNumber));
        } else {
            ExplainRefusedPort(n);
        }
    }
    if (!bOpened) {
        ExplainUnreadablePortsFolder();
    }
    // After a scan without success m_nPortNumber still holds its earlier value, and that is what
    // OpenLine is given.
    AppendLog(Text(log_lines::OpenLine(m_nPortNumber, bOpened)));
    if (bOpened) {
        GetDlgItem(IDC_OPEN_COM)->SetWindowText(kCaptionClose);
    }
    m_bPortOpen = bOpened;
}

void CLumiforgeDlg::OnCommandButton(int nID) {
    bool bAccepted = false;
    // The command is tried even with no port open; the warning then follows its log line.
    const CString strLine = RunCommand(nID, bAccepted);
    if (strLine.IsEmpty()) {
        return;  // 1004 and 1005: no control bears them
    }
    AppendLog(strLine);
    // The accepted current is saved once its line is in the log.
    if (nID == IDC_SET_CURRENT && bAccepted) {
        // Only a current the projector accepted is written, so the next start brings back the last
        // accepted value and not just the last slider position.
        AfxGetApp()->WriteProfileInt(Text(current_setting::kSection), Text(current_setting::kEntry),
                                     m_nCurrent);
    }
    if (!m_bPortOpen) {
        AppendLog(Text(log_lines::kWarnNoPort));
    }
}

// Sends the button's command and gives its log line, empty for an unknown id;
// bAccepted tells whether the projector accepted it.
CString CLumiforgeDlg::RunCommand(int nID, bool& bAccepted) {
    log_lines::Result result;
    // Captures result by reference, so it must be filled in before this is called. For an unknown
    // id it is not called, and bAccepted keeps the caller's false.
    const auto line = [&](const auto& command) -> CString {
        bAccepted = result.ok;
        return LogLine(command, result);
    };
    if (const PlainCommand* pCommand = FindPlainCommand(nID)) {
        result.ok = m_uart.Transact(pCommand->nCode, nullptr, nullptr);
        return line(pCommand->line);
    }
    switch (nID) {
        case IDC_GET_STATUS:
            result.ok = m_uart.GetLedState(result.ledOn);
            return line(log_lines::Command::kLedStatus);
        case IDC_TEMPERATURE: {
            std::int16_t nTemperature = 0;
            result.ok = m_uart.GetTemperature(&nTemperature);
            result.value = nTemperature;
            return line(log_lines::Command::kTemperature);
        }
        case IDC_WORK_TIME: {
            std::uint16_t nHours = 0;
            result.ok = m_uart.GetWorkTime(&nHours);
            result.value = nHours;
            return line(log_lines::Command::kWorkTime);
        }
        case IDC_GET_VERSION: {
            char szVersion[256] = {};
            result.ok = m_uart.GetVersion(szVersion);
            // The text is converted only after a successful read; otherwise result.version stays
            // as it was constructed.
            if (result.ok) {
                result.version = WideVersion(szVersion);
            }
            return line(log_lines::Command::kVersion);
        }
        case IDC_SET_CURRENT: {
            // The one slider value is used for all three currents. What is logged, and whether the
            // current is saved, depends on the commit exchange that follows.
            m_uart.SetLedCurrent(m_nCurrent, m_nCurrent, m_nCurrent);
            result.ok = m_uart.Transact(projector::kLedCurrentCommit, nullptr, nullptr);
            return line(log_lines::Command::kSetCurrent);
        }
        default:
            return CString();
    }
}

void CLumiforgeDlg::OnHScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar) {
    // Asks the slider itself, since nPos carries a position only while the thumb is dragged or let
    // go, not for arrow keys or clicks on the track. Nothing is sent to the projector until the
    // button is pressed.
    m_nCurrent = static_cast<std::uint16_t>(m_pCurrentSlider->SendMessage(TBM_GETPOS, 0, 0));
    GetDlgItem(IDC_CURRENT_BOX)->SetWindowText(FormattedNumber(TEXT("%d"), m_nCurrent));
    CDialogEx::OnHScroll(nSBCode, nPos, pScrollBar);
}

// ---- set-up ----

BOOL CLumiforgeDlg::OnInitDialog() {
    // Must come first: the base sets the dialog up before its controls are looked for below.
    CDialogEx::OnInitDialog();

    // FALSE gives this window its own copy of the system menu, which may be changed. If the string
    // cannot be loaded, the menu stays as it is.
    if (const HMENU hSysMenu = GetSystemMenu(m_hWnd, FALSE)) {
        CString strAboutMenu;
        strAboutMenu.LoadString(IDS_ABOUTBOX);
        if (!strAboutMenu.IsEmpty()) {
            AppendMenuW(hSysMenu, MF_SEPARATOR, 0, nullptr);
            AppendMenuW(hSysMenu, MF_STRING, IDM_ABOUTBOX, strAboutMenu);
        }
    }

    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

    // Looks at the language of the system, not at the one the user has chosen.
    if (GetSystemDefaultLangID() == kLangChineseSimplified) {
        SelectUiLanguage();
    }

    InitControls();

    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    // Windows checks the size before it reads the rest. The class identifier can stay unset
    // because the flag for all interface classes makes it ignored.
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    m_hDevNotify = RegisterDeviceNotificationW(
        m_hWnd, &filter, DEVICE_NOTIFY_WINDOW_HANDLE | DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
    return TRUE;
}

BOOL CLumiforgeDlg::InitControls() {
    CFont* pLogFont = MakeLastingFont(TEXT("Lucida Console"), 13);
    m_pLogEdit = GetDlgItem(IDC_LOG);
    // Raises the text limit as far as the message allows, since the log keeps growing while the
    // window is open.
    m_pLogEdit->SendMessage(EM_LIMITTEXT, 0xFFFFFFFF, 0);
    m_pLogEdit->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(pLogFont->GetSafeHandle()), TRUE);
    // Has to follow the lookup of the log control, or AppendLog would drop the guide.
    for (LPCWSTR szLine : kGuide) {
        AppendLog(szLine);
    }

    m_pCurrentSlider = GetDlgItem(IDC_CURRENT_SLIDER);
    // The range goes in before the position, because the slider forces a position into the range
    // it has at that moment.
    m_pCurrentSlider->SendMessage(TBM_SETRANGEMIN, FALSE, current_setting::kLowest);
    m_pCurrentSlider->SendMessage(TBM_SETRANGEMAX, FALSE, current_setting::kHighest);
    m_pCurrentSlider->SendMessage(TBM_SETTICFREQ, kTickEvery, 0);
    // Reads the entry that OnCommandButton writes; when there is none, kDefault (127) is passed to
    // FromSaved instead.
    m_nCurrent = static_cast<std::uint16_t>(current_setting::FromSaved(
        AfxGetApp()->GetProfileInt(Text(current_setting::kSection), Text(current_setting::kEntry),
                                   current_setting::kDefault)));
    m_pCurrentSlider->SendMessage(TBM_SETPOS, TRUE, m_nCurrent);

    CFont* pCurrentFont = MakeLastingFont(TEXT("Arial"), 22);
    CWnd* pCurrentBox = GetDlgItem(IDC_CURRENT_BOX);
    // Setting the position from code sends no scroll message, so OnHScroll does not run and the
    // box is filled here.
    pCurrentBox->SetWindowText(FormattedNumber(TEXT("%d"), m_nCurrent));
    pCurrentBox->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(pCurrentFont->GetSafeHandle()),
                             TRUE);
    return TRUE;
}

BOOL SelectUiLanguage() {
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    // If the version cannot be read, the language is left alone. The result is TRUE on both paths,
    // so it tells a caller nothing.
    if (!GetVersionExW(&info)) {
        return TRUE;
    }
    // Major version 6 and up sets the user-interface language; version 5 sets the thread's locale
    // instead.
    if (info.dwPlatformId == VER_PLATFORM_WIN32_NT && info.dwMajorVersion >= kFirstVistaMajor) {
        SetThreadUILanguage(kEnglishUs);
    } else {
        SetThreadLocale(kEnglishUs);
    }
    return TRUE;
}

// ---- the open window ----

void CLumiforgeDlg::OnSysCommand(UINT nID, LPARAM) {
    // Windows uses the low four bits of a system command itself, so they are masked off before
    // comparing. IDM_ABOUTBOX must have them clear to match.
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else {
        Default();
    }
}

void CLumiforgeDlg::OnPaint() {
    if (!IsIconic()) {
        CDialogEx::OnPaint();
        return;
    }
    // Created only for the minimised window: it begins painting and validates the area, which
    // would leave the base class nothing to paint in the normal case.
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    const int cxIcon = GetSystemMetrics(SM_CXICON);
    const int cyIcon = GetSystemMetrics(SM_CYICON);
    RECT rect{};
    GetClientRect(&rect);
    // Centres the icon, rounding half a pixel up: width 37 with a 32-pixel icon gives (5 + 1) / 2
    // = 3.
    const int x = (rect.right - rect.left - cxIcon + 1) / 2;
    const int y = (rect.bottom - rect.top - cyIcon + 1) / 2;
    dc.DrawIcon(x, y, m_hIcon);
}

HCURSOR CLumiforgeDlg::OnQueryDragIcon() {
    return static_cast<HCURSOR>(m_hIcon);
}

void CLumiforgeDlg::OnClose() {
    // The port is released before default handling goes on with closing the window.
    if (m_bPortOpen) {
        m_uart.Close();
    }
    Default();
}

// ---- serial ports coming and going ----

BOOL CLumiforgeDlg::OnDeviceChange(UINT nEventType, DWORD_PTR dwData) {
    const bool bArrival = nEventType == DBT_DEVICEARRIVAL;
    // Other device events are answered with TRUE, which also grants a request to remove a device.
    if (!bArrival && nEventType != DBT_DEVICEREMOVECOMPLETE) {
        return TRUE;
    }
    const auto* pHeader = reinterpret_cast<const DEV_BROADCAST_HDR*>(dwData);
    // The type must be checked before the cast below, since only a port event carries a port name.
    if (pHeader == nullptr || pHeader->dbch_devicetype != DBT_DEVTYP_PORT) {
        return TRUE;
    }
    const auto* pPort = reinterpret_cast<const DEV_BROADCAST_PORT_W*>(pHeader);
    {
        const int nNarrow = WideCharToMultiByte(CP_THREAD_ACP, 0, pPort->dbcp_name, -1, nullptr, 0,
                                                nullptr, nullptr);
        // If the conversion fails, the buffer is a single NUL, the scan matches nothing and
        // m_nPortNumber keeps its value.
        std::vector<char> name(static_cast<size_t>(nNarrow > 0 ? nNarrow : 1), '\0');
        WideCharToMultiByte(CP_THREAD_ACP, 0, pPort->dbcp_name, -1, name.data(), nNarrow, nullptr,
                            nullptr);
        // Arrival reads at most two digits, removal the whole number.
        std::sscanf(name.data(), bArrival ? "COM%2d" : "COM%d", &m_nPortNumber);
    }
    if (bArrival) {
        platform::trace_output::Write(log_lines::DetectedTrace(m_nPortNumber));
        AppendLog(Text(log_lines::DetectedLine(m_nPortNumber)));
        return TRUE;
    }
    // With no port open, a removal only updates the number and writes no log line.
    if (m_bPortOpen) {
        m_uart.Close();
        // The flag and the caption go back as in OnOpenCom, so the next click opens a port again.
        m_bPortOpen = false;
        AppendLog(Text(log_lines::CloseLine(m_nPortNumber)));
        GetDlgItem(IDC_OPEN_COM)->SetWindowText(kCaptionOpen);
    }
    return TRUE;
}
