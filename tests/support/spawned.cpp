// Programs started for tests, with their output on pipes.
#include "support/spawned.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

// Starts a program with posix_spawn, its output on two pipes, and reads both pipes in one poll
// loop until they end. SpawnWithPipes gives the read ends to its caller, and ReadUntilBothEnd
// takes them over and closes them. The parent closes its write ends right after the spawn; while
// it held them, the reader would never see an end of file.
extern char** environ;

namespace test_support {

Spawned SpawnWithPipes(const std::string& path, const std::vector<std::string>& args) {
    int out[2];
    int err[2];
    // O_CLOEXEC keeps the pipe's original descriptors out of started programs. The copies that
    // dup2 puts on 1 and 2 do not carry the flag, so they survive the exec.
    if (::pipe2(out, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        // Kept first, because close() may overwrite errno.
        const int error = errno;
        ::close(out[0]);
        ::close(out[1]);
        throw std::runtime_error(std::string("pipe2: ") + std::strerror(error));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // argv wants writable char pointers, so the strings are copied, and the copies must live until
    // posix_spawn returns.
    std::string program = path;
    std::vector<std::string> copies(args);
    std::vector<char*> argv{program.data()};
    for (auto& arg : copies) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    Spawned spawned;
    // posix_spawn returns the error number instead of setting errno.
    const int error =
        ::posix_spawn(&spawned.pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (error != 0) {
        ::close(out[0]);
        ::close(err[0]);
        throw std::runtime_error("posix_spawn " + path + ": " + std::strerror(error));
    }
    spawned.out = out[0];
    spawned.err = err[0];
    return spawned;
}

void ReadUntilBothEnd(int out, int err, const std::function<void(int, std::string_view)>& take) {
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    int open = (out >= 0 ? 1 : 0) + (err >= 0 ? 1 : 0);
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, not just POLLIN: a closed pipe may report POLLHUP alone,
            // and the read then returns 0.
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char chunk[4096];
            const ssize_t got = ::read(fds[i].fd, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                ::close(fds[i].fd);
                // poll() ignores negative descriptors, so the finished stream stays in its slot
                // and the index still tells output from error.
                fds[i].fd = -1;
                --open;
                continue;
            }
            take(i, std::string_view(chunk, static_cast<std::size_t>(got)));
        }
    }
    // Finds something open only when poll() itself failed and broke the loop.
    for (const auto& fd : fds) {
        if (fd.fd >= 0) {
            ::close(fd.fd);
        }
    }
}

std::vector<std::string> OffscreenEnvironment() {
    constexpr std::string_view kPlatform = "QT_QPA_PLATFORM=";
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // An inherited setting is dropped, since with two entries of one name the program might
        // use the first.
        if (!std::string_view(*entry).starts_with(kPlatform)) {
            env.emplace_back(*entry);
        }
    }
    env.push_back(std::string(kPlatform) + "offscreen");
    return env;
}

}  // namespace test_support
