// A FIFO where a regular file belongs, for tests of code that must judge it
// before opening it. Code that opens it for reading anyway would wait for a
// writer forever; the guard lets such a reader go at once and fails the test
// with a message, rather than leaving it to the test's time-out.
#pragma once

#include <atomic>
#include <filesystem>
#include <thread>

namespace test_support {

class GuardedFifo {
  public:
    // Makes the FIFO (ADD_FAILURE when it cannot) and watches it until the
    // object goes, in this process and in any child.
    explicit GuardedFifo(std::filesystem::path path);
    ~GuardedFifo();
    GuardedFifo(const GuardedFifo&) = delete;
    GuardedFifo& operator=(const GuardedFifo&) = delete;

    // Readers that opened it and were let go so far.
    int Opened() const { return opened_.load(); }

  private:
    void Watch();

    std::filesystem::path path_;
    std::atomic<bool> stop_{false};
    std::atomic<int> opened_{0};
    std::thread watcher_;
};

}  // namespace test_support
