// A program under measurement, run as a child: its standard output read as
// lines (each stamped when it arrived), its standard error discarded.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

struct OutputLine {
    Clock::time_point arrived;
    std::string text;
};

class ChildProcess {
  public:
    // Starts path with args in this process's environment; throws
    // std::runtime_error when it cannot.
    explicit ChildProcess(const std::string& path, std::vector<std::string> args = {});
    ~ChildProcess();  // SIGTERM, then SIGKILL if it has not ended within 5 s
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }
    // For poll(): readable when output has arrived or the program ended.
    int OutputFd() const { return outFd_; }
    // Reads what has arrived; the complete lines among it are stamped now.
    std::vector<OutputLine> TakeLines();

  private:
    pid_t pid_ = -1;
    int outFd_ = -1;
    std::string partial_;
};

}  // namespace bench
