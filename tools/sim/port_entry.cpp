// Atomic creation and careful removal of the simulator's ports-folder entry.
#include "port_entry.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace sim {
namespace {

// The device an existing entry leads to, when it is there to be reached.
std::optional<std::filesystem::path> LiveTarget(const std::filesystem::path& entry) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(entry, error);
    struct stat st {};
    if (error || ::stat(entry.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) {
        return std::nullopt;
    }
    return target;
}

// The helper's whole life: wait for the parent's goodbye or its end.
[[noreturn]] void Guard(int pipe, const std::filesystem::path& entry,
                        const std::filesystem::path& target) {
    // Ctrl+C reaches the whole process group; the parent handles it, and the
    // helper must outlive it to see how it ended.
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGTERM, SIG_IGN);
    ::signal(SIGHUP, SIG_IGN);
    // Holding the parent's descriptors (the line, its output pipes) would keep
    // them open after the parent has gone.
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int fd = 0; fd <= 2; ++fd) {
        ::dup2(devNull, fd);
    }
    ::close_range(3, static_cast<unsigned>(pipe) - 1, 0);
    ::close_range(static_cast<unsigned>(pipe) + 1, ~0u, 0);

    char goodbye = 0;
    ssize_t got = 0;
    do {
        got = ::read(pipe, &goodbye, 1);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        RemovePortIfOurs(entry, target);
    }
    ::_exit(0);
}

}  // namespace

std::optional<std::filesystem::path> EnterPort(const std::filesystem::path& entry,
                                               const std::filesystem::path& target) {
    std::filesystem::create_directories(entry.parent_path());
    const auto displaced = LiveTarget(entry);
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
    return displaced;
}

bool RemovePortIfOurs(const std::filesystem::path& entry, const std::filesystem::path& target) {
    std::error_code error;
    const auto pointsAt = std::filesystem::read_symlink(entry, error);
    if (error || pointsAt != target) {
        return false;
    }
    return ::unlink(entry.c_str()) == 0;
}

bool EntryGuard::Start(const std::filesystem::path& entry, const std::filesystem::path& target) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return false;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[1]);
        Guard(ends[0], entry, target);
    }
    ::close(ends[0]);
    if (child < 0) {
        ::close(ends[1]);
        return false;
    }
    pipe_ = ends[1];
    // The helper is not waited for: it ends on its own, after this process.
    ::signal(SIGCHLD, SIG_IGN);
    return true;
}

void EntryGuard::Dismiss() {
    if (pipe_ >= 0) {
        const char goodbye = 1;
        [[maybe_unused]] const auto ignored = ::write(pipe_, &goodbye, 1);
        ::close(pipe_);
        pipe_ = -1;
    }
}

}  // namespace sim
