// Standard descriptors made safe and written with their failures seen, and
// stop signals turned into a flag.
#include "platform/console.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

namespace platform::console {
namespace {

volatile std::sig_atomic_t gStopSignal = 0;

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
        const ssize_t wrote = ::write(fd, text.data(), text.size());
        if (wrote < 0 && errno == EINTR && gStopSignal == 0) {
            continue;
        }
        // A write held up by a reader that takes nothing must not outlast a
        // request to stop. A stop signal cuts such a write short, with part of
        // the text in or none, and either way that ends it.
        const bool cutShort = (wrote < 0 && errno == EINTR) ||
                              (wrote > 0 && static_cast<std::size_t>(wrote) < text.size());
        if (cutShort && gStopSignal != 0) {
            why = "stopped by signal " + std::to_string(gStopSignal);
            return false;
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
    // SIGHUP is a dropped session, SIGPIPE a reader gone: neither may cut a
    // frame in half.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        if (::sigaction(signal, &action, nullptr) != 0) {
            return false;
        }
    }
    return true;
}

int StopSignal() {
    return gStopSignal;
}

}  // namespace platform::console
