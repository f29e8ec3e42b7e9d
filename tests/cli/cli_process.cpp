// The runner as a child process: spawned with the descriptors asked for, its
// pipes drained together so that neither can fill up and stall it.
#include "cli_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "support/spawned.h"

extern char** environ;

namespace test_support {
namespace {

// Sets up descriptor fd of the child as sink asks; gives the read end this
// side keeps, or -1. Descriptors to close once spawned go into parentEnds.
int Arrange(posix_spawn_file_actions_t& actions, int fd, CliProcess::Sink sink,
            std::vector<int>& parentEnds) {
    using Sink = CliProcess::Sink;
    if (sink == Sink::kClosed) {
        posix_spawn_file_actions_addclose(&actions, fd);
        return -1;
    }
    if (sink == Sink::kFull) {
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/full", O_WRONLY, 0);
        return -1;
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    }
    posix_spawn_file_actions_adddup2(&actions, ends[1], fd);
    parentEnds.push_back(ends[1]);
    if (sink == Sink::kNoReader) {
        ::close(ends[0]);
        return -1;
    }
    return ends[0];
}

}  // namespace

CliProcess::CliProcess(const std::vector<std::string>& args, Descriptors descriptors) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (descriptors.inputClosed) {
        posix_spawn_file_actions_addclose(&actions, STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    std::vector<int> parentEnds;
    out_ = Arrange(actions, STDOUT_FILENO, descriptors.out, parentEnds);
    err_ = Arrange(actions, STDERR_FILENO, descriptors.err, parentEnds);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigfillset(&all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::string program = LUMIFORGE_CLI_PATH;
    std::vector<std::string> copies(args);
    std::vector<char*> argv{program.data()};
    for (auto& arg : copies) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const int error =
        ::posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    for (const int fd : parentEnds) {
        ::close(fd);
    }
    if (error != 0) {
        pid_ = -1;
        throw std::runtime_error(std::string("posix_spawn: ") + std::strerror(error));
    }
}

CliProcess::~CliProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    for (const int fd : {out_, err_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

CliProcess::Ended CliProcess::Wait() {
    Ended ended;
    test_support::ReadUntilBothEnd(out_, err_, [&ended](int stream, std::string_view chunk) {
        (stream == 0 ? ended.out : ended.err).append(chunk);
    });
    out_ = err_ = -1;
    int status = 0;
    if (::waitpid(pid_, &status, 0) == pid_) {
        ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    pid_ = -1;
    return ended;
}

}  // namespace test_support
