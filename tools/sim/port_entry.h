// The simulator's entry in the ports folder: COM<n> as a symbolic link to its
// pseudo-terminal, put in place atomically and taken away only if still ours.
#pragma once

#include <filesystem>

namespace sim {

// Creates the folder when missing and renames a fresh link over any stale
// entry, so a watcher never sees the name missing or half made.
// Throws std::system_error / std::filesystem::filesystem_error.
void EnterPort(const std::filesystem::path& entry, const std::filesystem::path& target);

// Removes the entry when it still points at target; another simulator may have
// taken the name since. Returns whether it was removed.
bool RemovePortIfOurs(const std::filesystem::path& entry, const std::filesystem::path& target);

}  // namespace sim
