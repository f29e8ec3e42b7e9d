// Standard descriptors made safe and written with their failures seen, and
// stop signals turned into a flag.
#include "platform/console.h"
#include "platform/stop_wait.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <string>

namespace platform::console {
namespace {

volatile std::sig_atomic_t gStopSignal = 0;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

extern "C" void NoteStop(int signal) {
    gStopSignal = signal;
}

bool IsOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

// The lowest free number is the one wanted, as every lower one is open. When
// /dev/null cannot be opened, a path-only descriptor of the root folder still
// keeps the number, and every read or write on it fails.
bool Fill(int fd) {
    int got = ::open("/dev/null", O_RDWR | O_NOCTTY);
    if (got < 0) {
        got = ::open("/", O_PATH | O_DIRECTORY);
    }
    if (got < 0) {
        return false;
    }
    if (got != fd) {
        const bool moved = ::dup2(got, fd) == fd;
        ::close(got);
        return moved;
    }
    return true;
}

template <typename Signals>
sigset_t SetOf(const Signals& signals) {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : signals) {
        sigaddset(&set, signal);
    }
    return set;
}

enum class Room { kReady, kStopped };

// Waits until fd takes bytes again, also when the caller made it non-blocking,
// for as long as the reader needs, but never past a stop signal. Once a stop
// was asked for, a write is tried only where it need not wait.
Room WaitForRoom(int fd) {
    for (;;) {
        pollfd watched{fd, POLLOUT, 0};
        const int ready = WaitOrStop(&watched, 1);
        if (ready > 0) {
            return Room::kReady;  // writable, or an error the write will name
        }
        if (ready == 0) {
            return Room::kStopped;
        }
        if (errno != EINTR) {
            return Room::kReady;
        }
    }
}

// write(), with the SIGPIPE a reader gone raises taken back: that is a failed
// write of this program's own, with its reason, while a SIGPIPE sent by
// someone else stays a request to stop.
ssize_t WriteOnce(int fd, std::string_view text) {
    static const sigset_t pipe = SetOf(std::initializer_list<int>{SIGPIPE});
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &pipe, &before);
    sigset_t pending;
    const bool pendingBefore = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    // No more than a pipe takes at once, so that a write after the wait found
    // room goes in without waiting again.
    const ssize_t wrote = ::write(fd, text.data(), std::min<std::size_t>(text.size(), PIPE_BUF));
    const int error = errno;
    if (wrote < 0 && error == EPIPE && !pendingBefore) {
        const timespec now{};
        ::sigtimedwait(&pipe, nullptr, &now);
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = error;
    return wrote;
}

}  // namespace

bool OpenMissingStandardDescriptors() {
    bool ok = true;
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (!IsOpen(fd)) {
            ok = Fill(fd) && ok;
        }
    }
    return ok;
}

bool Write(Stream stream, std::string_view text, std::string& why) {
    const int fd = stream == Stream::kOutput ? STDOUT_FILENO : STDERR_FILENO;
    why.clear();
    while (!text.empty()) {
        // A reader that takes nothing must not outlast a request to stop, with
        // part of the text in or none.
        if (WaitForRoom(fd) == Room::kStopped) {
            why = "stopped by signal " + std::to_string(gStopSignal);
            return false;
        }
        const ssize_t wrote = WriteOnce(fd, text);
        if (wrote < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            continue;
        }
        if (wrote <= 0) {
            why = wrote < 0 ? std::strerror(errno) : "nothing was written";
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

bool CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = NoteStop;
    sigemptyset(&action.sa_mask);
    // Every wait of the port layer resumes after a signal on its own, so an
    // exchange always runs to its end; the flag is looked at between them.
    // SIGHUP is a dropped session, SIGQUIT Ctrl+\, SIGPIPE one sent by
    // another program (a reader gone is a failed write, see Write): none may
    // cut a frame in half. One that was ignored when the program started
    // (nohup, a service manager) was meant to be, and stays so.
    for (const int signal : kStopSignals) {
        struct sigaction started {};
        if (::sigaction(signal, nullptr, &started) != 0) {
            return false;
        }
        if (started.sa_handler == SIG_IGN) {
            continue;
        }
        if (::sigaction(signal, &action, nullptr) != 0) {
            return false;
        }
    }
    return true;
}

int StopSignal() {
    return gStopSignal;
}

void HoldStopSignals() {
    const sigset_t stops = SetOf(kStopSignals);
    ::pthread_sigmask(SIG_BLOCK, &stops, nullptr);
}

// The stop signals are held back between the look at the flag and the wait,
// and let in only by the wait itself.
int WaitOrStop(pollfd* fds, nfds_t count) {
    static const sigset_t stops = SetOf(kStopSignals);
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &stops, &before);
    sigset_t during = before;
    for (const int signal : kStopSignals) {
        sigdelset(&during, signal);
    }
    const bool stopped = gStopSignal != 0;
    const int ready = stopped ? ::poll(fds, count, 0) : ::ppoll(fds, count, nullptr, &during);
    const int error = errno;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = error;
    if (ready < 0 && error == EINTR && gStopSignal != 0) {
        return 0;
    }
    return ready;
}

}  // namespace platform::console
