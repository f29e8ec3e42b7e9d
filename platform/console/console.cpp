// Standard output captured through a pipe, and stop signals turned into a flag.
#include "platform/console.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

namespace platform::console {
namespace {

volatile std::sig_atomic_t gStopSignal = 0;

extern "C" void NoteStop(int signal) {
    gStopSignal = signal;
}

void WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t wrote = ::write(fd, data, size);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return;
        }
        data += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
}

}  // namespace

CapturedStdout::CapturedStdout(Echo echo) {
    std::fflush(stdout);
    std::fflush(stderr);
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return;
    }
    saved_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (saved_ < 0 || ::dup2(ends[1], STDOUT_FILENO) < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        if (saved_ >= 0) {
            ::close(saved_);
            saved_ = -1;
        }
        return;
    }
    ::close(ends[1]);  // descriptor 1 is now the pipe's only writer
    reader_ = std::thread(&CapturedStdout::Collect, this, ends[0], echo);
}

CapturedStdout::~CapturedStdout() {
    Finish();
}

void CapturedStdout::Collect(int readEnd, Echo echo) {
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(readEnd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        text_.append(chunk, static_cast<std::size_t>(got));
        if (echo == Echo::kToStderr) {
            WriteAll(STDERR_FILENO, chunk, static_cast<std::size_t>(got));
        }
    }
    ::close(readEnd);
}

std::string CapturedStdout::Finish() {
    if (saved_ >= 0) {
        std::fflush(stdout);
        // Putting descriptor 1 back closes the pipe's last writer: the reader
        // sees the end once it has taken everything.
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    if (reader_.joinable()) {
        reader_.join();
    }
    return text_;
}

bool CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = NoteStop;
    sigemptyset(&action.sa_mask);
    // Every wait of the port layer resumes after a signal on its own, so an
    // exchange always runs to its end; the flag is looked at between them.
    for (const int signal : {SIGINT, SIGTERM}) {
        if (::sigaction(signal, &action, nullptr) != 0) {
            return false;
        }
    }
    ::signal(SIGPIPE, SIG_IGN);
    return true;
}

int StopSignal() {
    return gStopSignal;
}

}  // namespace platform::console
