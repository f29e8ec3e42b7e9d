// The registry as the settings store: keys opened for reading and writing and
// made when missing, on reading as well as on writing, so a first start
// leaves its keys in place even before anything is saved.
#include "registry_profile.h"

#include <algorithm>
#include <string>

#include "platform/printable.h"
#include "system_text.h"

namespace platform::registry_profile {
namespace {

constexpr std::string_view kRoot = "HKEY_CURRENT_USER";

// The section's key opened for reading and writing, made with its parents
// when missing; null with the system's error code when that fails.
HKEY CreateSection(const std::wstring& sectionKey, LSTATUS& status) {
    HKEY hKey = nullptr;
    status =
        ::RegCreateKeyExW(HKEY_CURRENT_USER, sectionKey.c_str(), 0, nullptr,
                          REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr, &hKey, nullptr);
    return status == ERROR_SUCCESS ? hKey : nullptr;
}

std::string Utf8(std::wstring_view text) {
    return system_text::Utf8(text.data(), text.size());
}

// The key's full name for a terminal: each name escaped as outside text (the
// application's is the executable's file name), the separators kept plain.
std::string Shown(std::wstring_view key) {
    std::string shown(kRoot);
    for (size_t start = 0; start <= key.size();) {
        const size_t end = std::min(key.find(L'\\', start), key.size());
        shown += '\\';
        shown += printable::Escaped(Utf8(key.substr(start, end - start)));
        start = end + 1;
    }
    return shown;
}

}  // namespace

std::wstring SectionKey(std::wstring_view registryKey, std::wstring_view appName,
                        std::wstring_view section) {
    std::wstring key = L"Software\\";
    key.append(registryKey).append(L"\\").append(appName).append(L"\\").append(section);
    return key;
}

UINT ReadInt(const std::wstring& sectionKey, LPCWSTR entry, int defaultValue) {
    LSTATUS status = ERROR_SUCCESS;
    const HKEY hKey = CreateSection(sectionKey, status);
    if (hKey == nullptr) {
        return static_cast<UINT>(defaultValue);
    }
    DWORD type = REG_NONE;
    DWORD value = 0;
    DWORD size = sizeof value;
    status =
        ::RegQueryValueExW(hKey, entry, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    ::RegCloseKey(hKey);
    const bool found = status == ERROR_SUCCESS && type == REG_DWORD && size == sizeof value;
    return found ? static_cast<UINT>(value) : static_cast<UINT>(defaultValue);
}

bool WriteInt(const std::wstring& sectionKey, LPCWSTR entry, int value, std::string& why) {
    why.clear();
    LSTATUS status = ERROR_SUCCESS;
    if (const HKEY hKey = CreateSection(sectionKey, status)) {
        const auto data = static_cast<DWORD>(value);
        status = ::RegSetValueExW(hKey, entry, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                                  sizeof data);
        ::RegCloseKey(hKey);
    }
    if (status == ERROR_SUCCESS) {
        return true;
    }
    why = Shown(sectionKey) + ": " + system_text::Describe(static_cast<DWORD>(status));
    return false;
}

}  // namespace platform::registry_profile
