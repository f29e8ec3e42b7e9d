// The settings file on disk: read whole, created once, replaced atomically.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform::profile {

enum class FileState { kRead, kMissing, kUnreadable };

struct FileText {
    FileState state = FileState::kMissing;
    std::string text;  // the contents when kRead
};

// Anything but a regular file of sensible size is unreadable, so a FIFO or a
// device in its place can neither block nor flood the caller.
FileText ReadSettingsText(const std::filesystem::path& file);

// The folder and any missing parents, made private to the user (0700).
bool MakeFolders(const std::filesystem::path& folder);

// Puts a complete file with text in place unless one exists already, so a
// store that another process has just written is never emptied again.
bool CreateSettingsFile(const std::filesystem::path& file, std::string_view text);

// Replaces the file with text through a flushed temporary file in the same
// folder and a rename: readers see the old file or the new one, never a part.
bool ReplaceSettingsFile(const std::filesystem::path& file, std::string_view text);

}  // namespace platform::profile
