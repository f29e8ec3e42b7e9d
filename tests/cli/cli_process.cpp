// The runner as a child process: spawned with the descriptors asked for, its
// pipes drained together so that neither can fill up and stall it.
#include "cli_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "support/spawned.h"

extern char** environ;

namespace test_support {
namespace {

// Fills the pipe whose write end is given until it takes no more, the last
// page's room included; gives the number of bytes put in. The pipe is made as
// small as a pipe gets, so that little is needed.
std::size_t FillUp(int writeEnd) {
    ::fcntl(writeEnd, F_SETPIPE_SZ, 4096);
    const int flags = ::fcntl(writeEnd, F_GETFL);
    ::fcntl(writeEnd, F_SETFL, flags | O_NONBLOCK);
    const std::string block(4096, '#');
    std::size_t filled = 0;
    for (const std::size_t size : {block.size(), std::size_t{1}}) {
        for (ssize_t n; (n = ::write(writeEnd, block.data(), size)) > 0;) {
            filled += static_cast<std::size_t>(n);
        }
    }
    ::fcntl(writeEnd, F_SETFL, flags);
    return filled;
}

// Sets up descriptor fd of the child as sink asks; gives the read end this
// side keeps, or -1. Descriptors to close once spawned go into parentEnds;
// bytes put in before the start are counted in filled.
int Arrange(posix_spawn_file_actions_t& actions, int fd, CliProcess::Sink sink,
            std::vector<int>& parentEnds, std::size_t& filled) {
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
    if (sink == Sink::kFullPipe || sink == Sink::kFullPipeNonBlocking) {
        filled = FillUp(ends[1]);
    }
    if (sink == Sink::kFullPipeNonBlocking) {
        // On the open pipe itself, which the program shares.
        ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK);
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
    out_ = Arrange(actions, STDOUT_FILENO, descriptors.out, parentEnds, outFill_);
    err_ = Arrange(actions, STDERR_FILENO, descriptors.err, parentEnds, errFill_);

    // An ignored signal stays ignored across exec, as nohup relies on; it is
    // ignored here only for as long as the start takes.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigfillset(&all);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    std::vector<struct sigaction> saved(descriptors.ignoredSignals.size());
    for (std::size_t i = 0; i < saved.size(); ++i) {
        ::sigaction(descriptors.ignoredSignals[i], &ignore, &saved[i]);
        sigdelset(&all, descriptors.ignoredSignals[i]);
    }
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
    for (std::size_t i = 0; i < saved.size(); ++i) {
        ::sigaction(descriptors.ignoredSignals[i], &saved[i], nullptr);
    }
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

bool CliProcess::EndsWithin(std::chrono::seconds failsafe) const {
    const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (process < 0) {
        throw std::runtime_error(std::string("pidfd_open: ") + std::strerror(errno));
    }
    pollfd ended{process, POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + failsafe;
    int ready = 0;
    while (ready == 0 && std::chrono::steady_clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        ready = ::poll(&ended, 1, static_cast<int>(std::max<long long>(left.count(), 1)));
        if (ready < 0 && errno == EINTR) {
            ready = 0;
        }
    }
    ::close(process);
    return ready > 0;
}

bool CliProcess::WaitForError(std::string_view text, std::chrono::seconds failsafe) {
    return ReadUntil(err_, errSoFar_, text, failsafe);
}

bool CliProcess::WaitForOutput(std::string_view text, std::chrono::seconds failsafe) {
    return ReadUntil(out_, outSoFar_, text, failsafe);
}

bool CliProcess::ReadUntil(int& fd, std::string& soFar, std::string_view text,
                           std::chrono::seconds failsafe) {
    const auto deadline = std::chrono::steady_clock::now() + failsafe;
    while (soFar.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (fd < 0 || left.count() <= 0) {
            return false;
        }
        pollfd readable{fd, POLLIN, 0};
        if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char chunk[4096];
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got == 0 || (got < 0 && errno != EINTR)) {
            ::close(fd);
            fd = -1;
        } else if (got > 0) {
            soFar.append(chunk, static_cast<std::size_t>(got));
        }
    }
    return true;
}

char CliProcess::State() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The name in parentheses may hold anything; the state follows the last ')'.
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
}

CliProcess::Ended CliProcess::Wait() {
    Ended ended;
    ended.err = std::move(errSoFar_);
    ended.out = std::move(outSoFar_);
    test_support::ReadUntilBothEnd(out_, err_, [&ended](int stream, std::string_view chunk) {
        (stream == 0 ? ended.out : ended.err).append(chunk);
    });
    out_ = err_ = -1;
    ended.out.erase(0, outFill_);
    ended.err.erase(0, errFill_);
    int status = 0;
    if (::waitpid(pid_, &status, 0) == pid_) {
        ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    pid_ = -1;
    return ended;
}

}  // namespace test_support
