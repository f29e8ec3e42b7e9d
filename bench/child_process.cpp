// Runs one program as a child with its output on a non-blocking pipe.
#include "child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <thread>

// The constructor spawns the program with its standard output on a pipe and keeps the read end and
// the process id. TakeLines drains that end without waiting and cuts the bytes into lines, so a
// caller that wants to sleep polls the descriptor first. The destructor ends the child and reaps
// it.
extern char** environ;

namespace bench {

ChildProcess::ChildProcess(const std::string& path, std::vector<std::string> args) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    std::string program = path;
    // The pointers lead into program and args, local copies that stay in place until the spawn
    // call returns.
    std::vector<char*> argv{program.data()};
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const int spawned =
        ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The error number comes back as the result, not in errno. A throwing constructor gets no
    // destructor call, so the read end is closed here.
    if (spawned != 0) {
        ::close(out[0]);
        throw std::runtime_error("posix_spawn " + path + ": " + std::strerror(spawned));
    }
    outFd_ = out[0];
    ::fcntl(outFd_, F_SETFL, ::fcntl(outFd_, F_GETFL) | O_NONBLOCK);
}

ChildProcess::~ChildProcess() {
    ::kill(pid_, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    // Zero means the child still runs; its id, once reaped, or an error ends the loop.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::close(outFd_);
}

std::vector<OutputLine> ChildProcess::TakeLines() {
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(outFd_, buffer, sizeof buffer)) > 0) {
        partial_.append(buffer, static_cast<std::size_t>(got));
    }
    const auto now = Clock::now();
    std::vector<OutputLine> lines;
    // From "ab\ncd" this returns "ab" and leaves "cd" in partial_ until its newline arrives.
    for (auto end = partial_.find('\n'); end != std::string::npos; end = partial_.find('\n')) {
        lines.push_back({now, partial_.substr(0, end)});
        partial_.erase(0, end + 1);
    }
    return lines;
}

}  // namespace bench
