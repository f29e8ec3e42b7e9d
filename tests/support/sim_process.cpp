// Runs lumiforge-sim as a child. One thread drains its output for its whole
// life, so the child never blocks on a full pipe, and reaps it at the end.
#include "support/sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/port_names.h"

extern char** environ;

namespace test_support {
namespace {

constexpr std::string_view kReadyPrefix = "lumiforge-sim: COM";
constexpr std::string_view kArrow = " -> ";

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

int StatusOf(int waitStatus) {
    if (WIFEXITED(waitStatus)) {
        return WEXITSTATUS(waitStatus);
    }
    if (WIFSIGNALED(waitStatus)) {
        return 128 + WTERMSIG(waitStatus);
    }
    return -1;
}

}  // namespace

SimProcess::SimProcess(std::vector<std::string> args, Wait wait, Duration readyDeadline) {
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        Fail("pipe2");
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        Fail("pipe2");
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);

    std::string path = LUMIFORGE_SIM_PATH;
    std::vector<char*> argv{path.data()};
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    const int spawned = ::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned != 0) {
        ::close(out[0]);
        ::close(err[0]);
        errno = spawned;
        Fail("posix_spawn " + path);
    }
    reader_ = std::thread([this, outFd = out[0], errFd = err[0]] { ReadUntilExit(outFd, errFd); });

    if (wait == Wait::kNone) {
        return;
    }

    std::string line;
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, readyDeadline, [this] {
            return output_.find('\n') != std::string::npos || exitStatus_.has_value();
        });
        const auto end = output_.find('\n');
        if (end != std::string::npos) {
            line = output_.substr(0, end);
        }
    }
    const auto arrow = line.find(kArrow);
    if (line.starts_with(kReadyPrefix) && arrow != std::string::npos) {
        comNumber_ = static_cast<unsigned>(
            std::stoul(line.substr(kReadyPrefix.size(), arrow - kReadyPrefix.size())));
        devicePath_ = line.substr(arrow + kArrow.size());
        entryPath_ = platform::PortsFolder() / platform::ComEntryName(comNumber_);
        return;
    }
    Shutdown();
    throw std::runtime_error("lumiforge-sim did not get ready (status " +
                             std::to_string(exitStatus_.value_or(-1)) + ")\nstdout:\n" + Output() +
                             "stderr:\n" + ErrorOutput());
}

SimProcess::~SimProcess() {
    Shutdown();
}

void SimProcess::Shutdown() {
    Stop();
    if (reader_.joinable()) {
        reader_.join();
    }
}

void SimProcess::ReadUntilExit(int outFd, int errFd) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {&output_, &errors_};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
                continue;
            }
            std::lock_guard lock(mutex_);
            sinks[i]->append(buffer, static_cast<std::size_t>(got));
            changed_.notify_all();
        }
    }
    for (const auto& fd : fds) {
        if (fd.fd >= 0) {
            ::close(fd.fd);
        }
    }

    // Wait without reaping first: until the reap below, which happens under the
    // lock, the pid cannot be reused, so Stop() never signals a stranger.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 &&
           errno == EINTR) {
    }
    std::lock_guard lock(mutex_);
    int waitStatus = 0;
    while (::waitpid(pid_, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    exitStatus_ = StatusOf(waitStatus);
    changed_.notify_all();
}

bool SimProcess::WaitForOutput(std::string_view text, Duration deadline) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, deadline, [&] {
        return output_.find(text) != std::string::npos || exitStatus_.has_value();
    }) && output_.find(text) != std::string::npos;
}

bool SimProcess::WaitForErrorOutput(std::string_view text, Duration deadline) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, deadline, [&] {
        return errors_.find(text) != std::string::npos || exitStatus_.has_value();
    }) && errors_.find(text) != std::string::npos;
}

std::string SimProcess::Output() const {
    std::lock_guard lock(mutex_);
    return output_;
}

std::string SimProcess::ErrorOutput() const {
    std::lock_guard lock(mutex_);
    return errors_;
}

int SimProcess::Stop(int signal) {
    {
        std::lock_guard lock(mutex_);
        if (pid_ <= 0) {
            return -1;
        }
        if (!exitStatus_) {
            ::kill(pid_, signal);
        }
    }
    if (const auto status = WaitExit()) {
        return *status;
    }
    {
        std::lock_guard lock(mutex_);
        if (!exitStatus_) {
            ::kill(pid_, SIGKILL);
        }
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return exitStatus_.has_value(); });
    return *exitStatus_;
}

std::optional<int> SimProcess::WaitExit(Duration deadline) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, deadline, [this] { return exitStatus_.has_value(); });
    return exitStatus_;
}

}  // namespace test_support
