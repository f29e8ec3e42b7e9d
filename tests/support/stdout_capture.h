// Captures what the process writes to standard output (file descriptor 1), so a
// test can compare the operator's trace byte for byte; or to standard error.
// The test's own failures still reach the real standard output while anything
// is captured, so a failing test never ends with a bare "[  FAILED  ]".
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace test_support {

class StdoutCapture {
  public:
    // From here on, standard output (or the descriptor given: 2 for standard
    // error) goes to a temporary file; the destructor restores it.
    explicit StdoutCapture(int fd = 1);
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Everything written since the capture began or since the last Take().
    std::string Take();

  private:
    int fd_;
    int savedFd_ = -1;
    std::FILE* file_ = nullptr;
    long consumed_ = 0;
};

// Puts a standard descriptor (0 for standard input) on a file, a terminal for
// instance, as a shell's redirection does; the destructor restores it.
class StreamOn {
  public:
    StreamOn(int fd, const std::filesystem::path& file);
    ~StreamOn();
    StreamOn(const StreamOn&) = delete;
    StreamOn& operator=(const StreamOn&) = delete;

  private:
    int fd_;
    int savedFd_;
};

}  // namespace test_support
