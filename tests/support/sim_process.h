// The projector simulator run as a child process for a test: started with the
// test's environment (so it uses the test's XDG_CONFIG_HOME), its output read
// continuously, and stopped again when the test ends.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace test_support {

class SimProcess {
  public:
    using Duration = std::chrono::milliseconds;
    static constexpr Duration kDefaultDeadline{5000};

    enum class Wait { kReady, kNone };

    // Starts LUMIFORGE_SIM_PATH with args. With Wait::kReady, waits for the
    // ready line and throws std::runtime_error (carrying the output) when the
    // simulator ends or is not ready within readyDeadline.
    explicit SimProcess(std::vector<std::string> args = {}, Wait wait = Wait::kReady,
                        Duration readyDeadline = kDefaultDeadline);
    ~SimProcess();  // stops the simulator if it still runs
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // From the ready line "lumiforge-sim: COM7 -> /dev/pts/3".
    const std::string& DevicePath() const { return devicePath_; }
    unsigned ComNumber() const { return comNumber_; }
    // The ports-folder entry, as the folder was when the simulator got ready.
    const std::filesystem::path& EntryPath() const { return entryPath_; }
    pid_t Pid() const { return pid_; }

    // Whether the standard output (from the start) contains text by deadline.
    bool WaitForOutput(std::string_view text, Duration deadline = kDefaultDeadline);
    // The same for the standard error.
    bool WaitForErrorOutput(std::string_view text, Duration deadline = kDefaultDeadline);
    std::string Output() const;       // standard output collected so far
    std::string ErrorOutput() const;  // standard error collected so far

    // Sends signal (SIGTERM by default) and waits for the end. Returns the
    // exit status: the exit code, or 128 + the signal number when killed.
    int Stop(int signal = SIGTERM);
    // Waits for the simulator to end by itself; nothing when it still runs.
    std::optional<int> WaitExit(Duration deadline = kDefaultDeadline);

  private:
    void ReadUntilExit(int outFd, int errFd);
    void Shutdown();

    pid_t pid_ = -1;
    std::string devicePath_;
    unsigned comNumber_ = 0;
    std::filesystem::path entryPath_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string output_;
    std::string errors_;
    std::optional<int> exitStatus_;
    std::thread reader_;
};

}  // namespace test_support
