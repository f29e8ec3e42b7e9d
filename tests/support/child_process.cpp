// Child processes for tests: without root's rights, and as a terminal's session.
#include "support/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>

namespace test_support {

// The result keeps three cases apart: exit codes are 0 to 255, a signal gives its negated number
// (SIGKILL gives -9), and INT_MIN means the fork or the wait failed.
int InChild(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(body());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) {
        return INT_MIN;
    }
    return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}

int AsUnprivilegedUser(const std::function<int()>& body, gid_t loginGroup) {
    return InChild([&] {
        // The user changes last: once setuid has given up root, setgroups and setgid would be
        // refused.
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(loginGroup) != 0 || ::setuid(kNobody) != 0)) {
            return kCouldNotDropRights;
        }
        return body();
    });
}

// Two pipes join parent and child: ready carries the child's one-byte answer, and release, which
// never carries data, lets the child go when its write end closes.
HoldingChild::HoldingChild(const std::function<bool()>& take) {
    int ready[2];
    int release[2];
    if (::pipe(ready) != 0) {
        return;
    }
    if (::pipe(release) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return;
    }
    pid_ = ::fork();
    // The child must drop its own copy of release's write end, or its read below would never see
    // end of file.
    if (pid_ == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        const bool ok = take();
        (void)!::write(ready[1], ok ? "y" : "n", 1);
        char ignored;
        (void)!::read(release[0], &ignored, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char answer = 'n';
    // A child that dies inside take answers nothing; the read then gives 0 and ok_ stays false.
    ok_ = pid_ > 0 && ::read(ready[0], &answer, 1) == 1 && answer == 'y';
    ::close(ready[0]);
}

HoldingChild::~HoldingChild() {
    End();
}

// Closing comes before waiting, as the child exits only once its read on release returns.
// Resetting both members makes a second call harmless.
void HoldingChild::End() {
    if (release_ >= 0) {
        ::close(release_);
        release_ = -1;
    }
    if (pid_ > 0) {
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

void HoldingChild::Kill() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
    }
    End();
}

// A session leader without a terminal gets the first one it opens.
SessionOn::SessionOn(const std::filesystem::path& terminal)
    : HoldingChild(
          [&terminal] { return ::setsid() >= 0 && ::open(terminal.c_str(), O_RDWR) >= 0; }) {}

SleepHolding::SleepHolding(const std::filesystem::path& file) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opened in the child as its standard input; O_NOCTTY keeps a terminal from becoming its
    // controlling one.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, file.c_str(), O_RDWR | O_NOCTTY, 0);
    char* const argv[] = {const_cast<char*>("sleep"), const_cast<char*>("60"), nullptr};
    // The test's own descriptors close on exec; once posix_spawn returns, the
    // program runs with the file open.
    if (::posix_spawn(&pid_, "/bin/sleep", &actions, nullptr, argv, environ) != 0) {
        // A failed spawn may leave pid_ unspecified; -1 makes ok() false and keeps End() from
        // signalling a stranger.
        pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
}

SleepHolding::~SleepHolding() {
    End();
}

void SleepHolding::End() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

}  // namespace test_support
