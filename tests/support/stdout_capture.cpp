#include "support/stdout_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

namespace test_support {

StdoutCapture::StdoutCapture(int fd) : fd_(fd) {
    std::fflush(stdout);
    std::fflush(stderr);
    file_ = std::tmpfile();
    savedFd_ = ::dup(fd_);
    if (file_ == nullptr || savedFd_ < 0 || ::dup2(::fileno(file_), fd_) < 0) {
        throw std::runtime_error("cannot capture standard output");
    }
}

StdoutCapture::~StdoutCapture() {
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(savedFd_, fd_);
    ::close(savedFd_);
    std::fclose(file_);
}

std::string StdoutCapture::Take() {
    std::fflush(stdout);
    std::fflush(stderr);
    std::string text;
    char chunk[4096];
    ssize_t n = 0;
    // pread leaves the shared file offset alone, so standard output keeps appending.
    while ((n = ::pread(::fileno(file_), chunk, sizeof chunk, consumed_)) > 0) {
        text.append(chunk, static_cast<size_t>(n));
        consumed_ += n;
    }
    return text;
}

StreamOn::StreamOn(int fd, const std::filesystem::path& file) : fd_(fd), savedFd_(::dup(fd)) {
    std::fflush(stdout);
    std::fflush(stderr);
    const int opened = ::open(file.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (savedFd_ < 0 || opened < 0 || ::dup2(opened, fd_) < 0) {
        throw std::runtime_error("cannot put a standard descriptor on " + file.string());
    }
    ::close(opened);
}

StreamOn::~StreamOn() {
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(savedFd_, fd_);
    ::close(savedFd_);
}

}  // namespace test_support
