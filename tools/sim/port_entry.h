// The simulator's entry in the ports folder: COM<n> as a symbolic link to its
// pseudo-terminal, put in place atomically and taken away only if still ours,
// also when the simulator is killed outright.
#pragma once

#include <filesystem>
#include <optional>

namespace sim {

// Creates the folder when missing and renames a fresh link over any earlier
// entry, so a watcher never sees the name missing or half made. Returns the
// device the earlier entry led to when that device is still there (another
// simulator's, most likely), so the caller can say it was displaced.
// Throws std::system_error / std::filesystem::filesystem_error.
std::optional<std::filesystem::path> EnterPort(const std::filesystem::path& entry,
                                               const std::filesystem::path& target);

// Removes the entry when it still points at target; another simulator may have
// taken the name since. Returns whether it was removed.
bool RemovePortIfOurs(const std::filesystem::path& entry, const std::filesystem::path& target);

// A small helper process that removes the entry (if still ours) when this
// process ends without saying goodbye: killed with SIGKILL, crashed. A freed
// pseudo-terminal number soon goes to some other terminal, and an entry left
// pointing at it would lead there.
class EntryGuard {
  public:
    // Starts the helper; false when it could not be started.
    bool Start(const std::filesystem::path& entry, const std::filesystem::path& target);
    // Tells the helper that the entry has been dealt with; it then ends.
    void Dismiss();

  private:
    int pipe_ = -1;
};

}  // namespace sim
