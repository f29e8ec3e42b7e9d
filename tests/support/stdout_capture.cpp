#include "support/stdout_capture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string_view>

namespace test_support {
namespace {

// For each captured descriptor, the copy of it as it was before the first
// capture began: where its text would have gone.
struct Captures {
    std::mutex mutex;
    std::map<int, std::pair<int, int>> realAndDepth;
};

Captures& captures() {
    static Captures instance;
    return instance;
}

void WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        text.remove_prefix(static_cast<size_t>(written));
    }
}

// gtest reports a failure on standard output; while that is captured, the
// report would land among the program's text and the test would end with no
// word of why. It goes to the real standard output as well.
class FailuresPastCaptures : public ::testing::EmptyTestEventListener {
    void OnTestPartResult(const ::testing::TestPartResult& result) override {
        if (!result.failed()) {
            return;
        }
        const std::string text = std::string(result.file_name() ? result.file_name() : "?") + ":" +
                                 std::to_string(result.line_number()) + ": Failure\n" +
                                 result.message() + "\n";
        auto& c = captures();
        // Held while writing, so that the capture cannot close the copy meanwhile.
        const std::lock_guard lock(c.mutex);
        const auto out = c.realAndDepth.find(STDOUT_FILENO);
        if (out != c.realAndDepth.end()) {
            WriteAll(out->second.first, text);
        }
    }
};

void LetFailuresThrough() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        ::testing::UnitTest::GetInstance()->listeners().Append(new FailuresPastCaptures);
    });
}

}  // namespace

StdoutCapture::StdoutCapture(int fd) : fd_(fd) {
    LetFailuresThrough();
    std::fflush(stdout);
    std::fflush(stderr);
    file_ = std::tmpfile();
    savedFd_ = ::dup(fd_);
    if (file_ == nullptr || savedFd_ < 0 || ::dup2(::fileno(file_), fd_) < 0) {
        throw std::runtime_error("cannot capture standard output");
    }
    auto& c = captures();
    const std::lock_guard lock(c.mutex);
    ++c.realAndDepth.try_emplace(fd_, savedFd_, 0).first->second.second;
}

StdoutCapture::~StdoutCapture() {
    std::fflush(stdout);
    std::fflush(stderr);
    {
        auto& c = captures();
        const std::lock_guard lock(c.mutex);
        const auto entry = c.realAndDepth.find(fd_);
        if (entry != c.realAndDepth.end() && --entry->second.second == 0) {
            c.realAndDepth.erase(entry);
        }
        ::dup2(savedFd_, fd_);
        ::close(savedFd_);
    }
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
