// A setting of a window program written by another program (the runner saving
// the LED current it got accepted), in the store the window reads at start:
// on Linux the window's settings file, on Windows its registry key. The names
// are UTF-8; the store makes of them what the window's profile calls do.
#pragma once

#include <string>
#include <string_view>

namespace platform::profile {

struct WindowSetting {
    std::string_view registryKey;  // "Tarvesk Projector"
    std::string_view appName;      // the window program's name
    std::string_view section;
    std::string_view entry;
};

// Stores value as the setting, as the window's WriteProfileInt would. False
// when it was not stored, with why one escaped line for a terminal naming the
// place that refused and the system's reason.
bool SaveWindowSetting(const WindowSetting& setting, int value, std::string& why);

}  // namespace platform::profile
