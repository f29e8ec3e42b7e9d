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
    std::string why;   // when kUnreadable, as ProblemAt gives it
};

// One line for the user: the path, made safe for a terminal, and what stood in
// the way ("/home/u/x.conf: Read-only file system").
std::string ProblemAt(const std::filesystem::path& path, std::string_view reason);

// Anything but a regular file of sensible size is unreadable, so a FIFO or a
// device in its place can neither block nor flood the caller; it is judged
// before anything opens it, so a device that acts on being opened (a terminal
// multiplexer, a tape) is never touched.
FileText ReadSettingsText(const std::filesystem::path& file);

// The folder and any missing parents, made private to the user (0700). On
// failure why names the folder that could not be made, and why not.
bool MakeFolders(const std::filesystem::path& folder, std::string& why);

// Puts a complete file with text in place unless one exists already, so a
// store that another process has just written is never emptied again.
bool CreateSettingsFile(const std::filesystem::path& file, std::string_view text);

// Replaces the file with text through a flushed temporary file in the same
// folder and a rename: readers see the old file or the new one, never a part.
// On failure why names the path that refused and the system's reason.
bool ReplaceSettingsFile(const std::filesystem::path& file, std::string_view text,
                         std::string& why);

}  // namespace platform::profile
