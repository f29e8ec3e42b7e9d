// Identifiers of the program's resources and of the controls in its dialogs,
// shared by the resource module and the windows that use them.
#pragma once

inline constexpr unsigned IDD_ABOUTBOX = 100;
inline constexpr unsigned IDS_ABOUTBOX = 101;
inline constexpr unsigned IDD_LUMIFORGE_DIALOG = 102;
inline constexpr unsigned IDB_LOGO = 130;
inline constexpr unsigned IDR_MAINFRAME = 133;

// The About item on the system menu; the platform keeps the low four bits.
inline constexpr unsigned IDM_ABOUTBOX = 0x0010;

inline constexpr int IDC_STATIC = -1;
inline constexpr int IDC_OPEN_COM = 1001;
inline constexpr int IDC_POWER_DOWN = 1002;
inline constexpr int IDC_POWER_ON = 1003;
inline constexpr int IDC_LED_ON = 1006;
inline constexpr int IDC_LED_OFF = 1007;
inline constexpr int IDC_GET_STATUS = 1008;
inline constexpr int IDC_TEMPERATURE = 1009;
inline constexpr int IDC_WORK_TIME = 1010;
inline constexpr int IDC_RESET_TIME = 1011;
inline constexpr int IDC_GET_VERSION = 1012;
inline constexpr int IDC_REFRESH_HDMI = 1013;
inline constexpr int IDC_SET_CURRENT = 1014;
inline constexpr int IDC_LOG = 1015;
inline constexpr int IDC_CURRENT_SLIDER = 1020;
inline constexpr int IDC_CURRENT_BOX = 1021;
inline constexpr int IDC_LOGO = 1030;
