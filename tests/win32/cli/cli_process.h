// lumiforge-cli.exe run as a child process for a test: started with
// CreateProcessW, its standard output and error each a pipe (or output a pipe
// whose read end is closed), and its exit code. The pipes are read by the
// waiting thread itself: under the i386 emulator a second thread reading a
// pipe while a child runs took the whole test program down (wine client
// error "write: Bad file descriptor", then SIGSEGV in qemu).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace win32_test {

struct CliEnded {
    long status = -1;  // the exit code; -1 when it did not start or end in time
    std::string out;
    std::string err;
};

enum class CliOutput {
    kCollected,  // a pipe this side reads
    kNoReader,   // a pipe whose read end is closed before the program starts
};

// lumiforge-cli.exe started with the arguments (UTF-8), in a process group of
// its own so that a console event can be sent to it alone.
class CliProcess {
  public:
    explicit CliProcess(const std::vector<std::string>& args,
                        CliOutput output = CliOutput::kCollected);
    ~CliProcess();
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    bool Started() const { return started_; }
    DWORD Id() const { return process_.dwProcessId; }
    // Whether it has ended (and Wait would not wait).
    bool Ended() const;
    // Waits for the end (killing it past the deadline) and for its output.
    CliEnded Wait();

  private:
    PROCESS_INFORMATION process_{};
    bool started_ = false;
    CliEnded ended_;
    HANDLE outRead_ = nullptr;
    HANDLE errRead_ = nullptr;
};

// Runs lumiforge-cli.exe with the arguments (UTF-8) and waits for it to end.
CliEnded RunCli(const std::vector<std::string>& args, CliOutput output = CliOutput::kCollected);

// The runner's JSON with each "elapsed_ms" value that is a number with one
// decimal, which no two runs repeat, as <ms>; anything else there is left as
// it came, so that the comparison that follows shows it.
std::string ElapsedMasked(std::string json);

// The program's path as the system here names it.
std::wstring CliPath();

// The lines of text, without their line ends.
std::vector<std::string> Lines(const std::string& text);

}  // namespace win32_test
