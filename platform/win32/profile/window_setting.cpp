// A window's setting written from outside it: the registry key the window's
// profile calls read, HKEY_CURRENT_USER\Software\<key>\<app>\<section>. Key
// names ignore case, so "lumiforge" is Lumiforge.exe's key.
#include "platform/window_setting.h"

#include "registry_profile.h"
#include "system_text.h"

namespace platform::profile {

bool SaveWindowSetting(const WindowSetting& setting, int value, std::string& why) {
    using system_text::Wide;
    const std::wstring key = registry_profile::SectionKey(
        Wide(setting.registryKey), Wide(setting.appName), Wide(setting.section));
    return registry_profile::WriteInt(key, Wide(setting.entry).c_str(), value, why);
}

}  // namespace platform::profile
