// The runner as a child process: spawned with two pipes, drained together so
// that neither can fill up and stall it.
#include "cli_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/spawned.h"

namespace test_support {

CliProcess::CliProcess(const std::vector<std::string>& args) {
    const Spawned spawned = SpawnWithPipes(LUMIFORGE_CLI_PATH, args);
    pid_ = spawned.pid;
    out_ = spawned.out;
    err_ = spawned.err;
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
    ReadUntilBothEnd(out_, err_, [&ended](int which, std::string_view chunk) {
        (which == 0 ? ended.out : ended.err).append(chunk);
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
