// The profile calls over the settings file: where it lives, reading one value
// (creating the store on first use) and writing one value.
#include "platform/profile.h"

#include <string>

#include "ini_text.h"
#include "platform/config_home.h"
#include "settings_file.h"

namespace platform::profile {
namespace {

// The first read makes the file with its empty section, as opening the
// registry keys creates them; failing to is the same as having no value.
void CreateStore(const std::filesystem::path& file, std::string_view section) {
    if (IsStorableName(section) && MakeFolders(file.parent_path())) {
        CreateSettingsFile(file, "[" + std::string(section) + "]\n");
    }
}

bool WriteIntQuietly(const std::filesystem::path& file, std::string_view section,
                     std::string_view entry, int value);

}  // namespace

std::filesystem::path SettingsFile(std::string_view registryKey, std::string_view appName) {
    return ConfigHome() / registryKey / (std::string(appName) + ".conf");
}

UINT ReadInt(const std::filesystem::path& file, std::string_view section, std::string_view entry,
             int defaultValue) {
    const UINT fallback = static_cast<UINT>(defaultValue);
    const FileText contents = ReadSettingsText(file);
    if (contents.state == FileState::kMissing) {
        CreateStore(file, section);
        return fallback;
    }
    if (contents.state != FileState::kRead) {
        return fallback;
    }
    const auto text = FindValue(contents.text, section, entry);
    const auto value = text ? ParseDword(*text) : std::nullopt;
    return value ? *value : fallback;
}

bool WriteInt(const std::filesystem::path& file, std::string_view section, std::string_view entry,
              int value) {
    std::string why;
    return WriteInt(file, section, entry, value, why);
}

bool WriteInt(const std::filesystem::path& file, std::string_view section, std::string_view entry,
              int value, std::string& why) {
    why.clear();
    if (!WriteIntQuietly(file, section, entry, value)) {
        why = file.string() + ": could not be written";
        return false;
    }
    return true;
}

namespace {

bool WriteIntQuietly(const std::filesystem::path& file, std::string_view section,
                     std::string_view entry, int value) {
    if (!IsStorableName(section) || !IsStorableName(entry) || !MakeFolders(file.parent_path())) {
        return false;
    }
    const FileText contents = ReadSettingsText(file);
    // What cannot be read cannot be kept, so it is not overwritten either.
    if (contents.state == FileState::kUnreadable) {
        return false;
    }
    const std::string text =
        WithValue(contents.text, section, entry, FormatDword(static_cast<DWORD>(value)));
    return ReplaceSettingsFile(file, text);
}

}  // namespace
}  // namespace platform::profile
