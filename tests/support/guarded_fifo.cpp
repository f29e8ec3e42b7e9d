#include "support/guarded_fifo.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace test_support {

GuardedFifo::GuardedFifo(std::filesystem::path path) : path_(std::move(path)) {
    if (::mkfifo(path_.c_str(), 0600) != 0) {
        ADD_FAILURE() << "cannot make the FIFO " << path_ << ": " << std::strerror(errno);
        return;
    }
    watcher_ = std::thread([this] { Watch(); });
}

GuardedFifo::~GuardedFifo() {
    stop_ = true;
    if (watcher_.joinable()) {
        watcher_.join();
    }
    EXPECT_EQ(Opened(), 0) << path_
                           << " was opened for reading: without this guard that open "
                              "would have waited for a writer forever";
}

// A non-blocking open for writing succeeds exactly when a reader has the FIFO
// open, or waits in its open; that open, and its first read, return once a
// writer has come, even one that has gone again.
void GuardedFifo::Watch() {
    while (!stop_) {
        const int writer = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) {
            ++opened_;
            ::close(writer);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace test_support
