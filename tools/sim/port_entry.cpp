// Atomic creation and careful removal of the simulator's ports-folder entry.
#include "port_entry.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace sim {

void EnterPort(const std::filesystem::path& entry, const std::filesystem::path& target) {
    std::filesystem::create_directories(entry.parent_path());
    // Not a COM<digits> name, so a watcher of the folder ignores it.
    const std::filesystem::path temp = entry.parent_path() / ("." + entry.filename().string() +
                                                              ".tmp" + std::to_string(::getpid()));
    ::unlink(temp.c_str());  // left over from a killed run with the same pid
    if (::symlink(target.c_str(), temp.c_str()) != 0) {
        throw std::system_error(errno, std::generic_category(), "linking " + temp.string());
    }
    if (::rename(temp.c_str(), entry.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        throw std::system_error(error, std::generic_category(), "renaming to " + entry.string());
    }
}

bool RemovePortIfOurs(const std::filesystem::path& entry, const std::filesystem::path& target) {
    std::error_code error;
    const auto pointsAt = std::filesystem::read_symlink(entry, error);
    if (error || pointsAt != target) {
        return false;
    }
    return ::unlink(entry.c_str()) == 0;
}

}  // namespace sim
