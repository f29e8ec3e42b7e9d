// A window's setting written from outside it: the settings file the window
// reads, named after the program.
#include "platform/window_setting.h"

#include "platform/printable.h"
#include "platform/profile.h"

namespace platform::profile {

bool SaveWindowSetting(const WindowSetting& setting, int value, std::string& why) {
    const auto file = SettingsFile(setting.registryKey, setting.appName);
    if (WriteInt(file, setting.section, setting.entry, value, why)) {
        return true;
    }
    if (why.empty()) {
        why = printable::Escaped(file.string()) + ": not written";
    }
    return false;
}

}  // namespace platform::profile
