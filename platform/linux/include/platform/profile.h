// The settings store behind the application's profile calls: one INI file per
// registry key and application, written atomically.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace platform::profile {

// $XDG_CONFIG_HOME/<registryKey>/<appName>.conf (~/.config/... when the
// variable is unset or not absolute). Read from the environment on every call.
std::filesystem::path SettingsFile(std::string_view registryKey, std::string_view appName);

// The decimal 32-bit value of entry in [section], or defaultValue when the
// file, the section or the entry is missing, unreadable or malformed. Like the
// registry it stands in for, it creates the file (with its folder and section)
// when the file is missing, so a first start leaves the store in place.
UINT ReadInt(const std::filesystem::path& file, std::string_view section, std::string_view entry,
             int defaultValue);

// Sets entry in [section] to value, keeping every other line of the file. The
// file is replaced atomically (temporary file in the same folder, flushed,
// renamed), so a failed or interrupted write leaves the old contents. False
// when the value could not be stored.
bool WriteInt(const std::filesystem::path& file, std::string_view section, std::string_view entry,
              int value);
// The same, and on failure why names the path that refused (the file, or the
// folder that takes its new copy) and the system's reason, as one line for a
// terminal ("<file>: Read-only file system"); empty on success.
bool WriteInt(const std::filesystem::path& file, std::string_view section, std::string_view entry,
              int value, std::string& why);

}  // namespace platform::profile
