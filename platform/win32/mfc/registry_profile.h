// The settings store behind the application's profile calls: one key per
// registry key, application and section under HKEY_CURRENT_USER\Software,
// numbers as REG_DWORD values. Private to the application object.
#pragma once

#include <string>
#include <string_view>

#include "platform/types.h"

#include <windows.h>

namespace platform::registry_profile {

// "Software\<registryKey>\<appName>\<section>", below HKEY_CURRENT_USER.
std::wstring SectionKey(std::wstring_view registryKey, std::wstring_view appName,
                        std::wstring_view section);

// The entry's REG_DWORD value, or defaultValue when the value is missing, of
// another type or the key cannot be opened. Creates the keys down to the
// section when they are missing, as a first start does.
UINT ReadInt(const std::wstring& sectionKey, LPCWSTR entry, int defaultValue);

// Sets the entry to value as REG_DWORD, creating the keys as needed. False when
// it could not be stored, with why naming the key and the system's reason, as
// one line for a terminal ("HKEY_CURRENT_USER\...\Settings: Access denied").
bool WriteInt(const std::wstring& sectionKey, LPCWSTR entry, int value, std::string& why);

}  // namespace platform::registry_profile
