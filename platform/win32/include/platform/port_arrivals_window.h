// The window through which a console program hears of ports on Windows
// (platform::PortArrivals): the system announces a COM port plugged in or
// pulled out (WM_DEVICECHANGE with a DBT_DEVTYP_PORT record) to top-level
// windows only, so the program keeps one of its own, hidden, of this class.
// The name is fixed so that a tool or a test can find a waiting program's
// window (FindWindowW) and knows it is listening once the window is there.
#pragma once

namespace platform {

inline constexpr wchar_t kPortArrivalsWindowClass[] = L"LumiforgePortArrivals";

}  // namespace platform
