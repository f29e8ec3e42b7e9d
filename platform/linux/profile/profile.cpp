// The profile calls over the settings file: where it lives, reading one value
// (creating the store on first use) and writing one value.
#include "platform/profile.h"

#include <string>

#include "ini_text.h"
#include "platform/config_home.h"
#include "platform/printable.h"
#include "settings_file.h"

namespace platform::profile {
namespace {

// The first read makes the file with its empty section, as opening the
// registry keys creates them; failing to is the same as having no value.
void CreateStore(const std::filesystem::path& file, std::string_view section) {
    std::string ignored;
    if (IsStorableName(section) && MakeFolders(file.parent_path(), ignored)) {
        CreateSettingsFile(file, "[" + std::string(section) + "]\n");
    }
}

bool CheckName(const std::filesystem::path& file, std::string_view what, std::string_view name,
               std::string& why) {
    if (IsStorableName(name)) {
        return true;
    }
    why = ProblemAt(file, "the " + std::string(what) + " name \"" + printable::Escaped(name) +
                              "\" cannot be stored");
    return false;
}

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
    if (!CheckName(file, "section", section, why) || !CheckName(file, "entry", entry, why) ||
        !MakeFolders(file.parent_path(), why)) {
        return false;
    }
    FileText contents = ReadSettingsText(file);
    // What cannot be read cannot be kept, so it is not overwritten either.
    if (contents.state == FileState::kUnreadable) {
        why = std::move(contents.why);
        return false;
    }
    const std::string text =
        WithValue(contents.text, section, entry, FormatDword(static_cast<DWORD>(value)));
    return ReplaceSettingsFile(file, text, why);
}

}  // namespace platform::profile
