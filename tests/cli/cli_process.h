// lumiforge-cli run as a child process for a test, with its standard output
// and standard error collected apart, and its exit status. Either may instead
// be closed, a full device, a pipe nobody reads or one that is full when the
// program starts, and standard input closed; signals may be ignored from the
// start, as nohup leaves SIGHUP.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// What a standard descriptor of the runner is.
enum class CliSink {
    kCollected,  // a pipe this side reads
    kClosed,     // no descriptor at all
    kFull,       // /dev/full: every write fails with ENOSPC
    kNoReader,   // a pipe whose read end is closed: EPIPE and SIGPIPE
    // Collected too, but full when the program starts: its first write waits
    // until this side reads, which is not before Wait(). What filled it is
    // not part of the output collected.
    kFullPipe,
    // The same, and non-blocking, as a caller may leave the open pipe: a
    // write that does not wait fails with EAGAIN.
    kFullPipeNonBlocking,
};

// How the runner is started.
struct CliDescriptors {
    bool inputClosed = false;  // else /dev/null
    CliSink out = CliSink::kCollected;
    CliSink err = CliSink::kCollected;
    std::vector<int> ignoredSignals{};  // ignored from the start; every other at its default
};

class CliProcess {
  public:
    struct Ended {
        int status = -1;  // the exit code, or 128 + the signal that ended it
        std::string out;
        std::string err;
    };

    using Sink = CliSink;
    using Descriptors = CliDescriptors;

    // Starts LUMIFORGE_CLI_PATH with args, in this process's environment and
    // with every signal at its default, as a shell starts it.
    explicit CliProcess(const std::vector<std::string>& args, Descriptors descriptors = {});
    ~CliProcess();
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    pid_t Pid() const { return pid_; }
    // Whether the program ended within the failsafe, with nothing read meanwhile.
    bool EndsWithin(std::chrono::seconds failsafe) const;
    // Reads standard error (only) until text has come, within the failsafe;
    // what was read is part of what Wait() gives.
    bool WaitForError(std::string_view text, std::chrono::seconds failsafe);
    // The same for standard output (only).
    bool WaitForOutput(std::string_view text, std::chrono::seconds failsafe);
    // Standard output read so far by WaitForOutput.
    const std::string& OutputSoFar() const { return outSoFar_; }
    // The program's state as /proc shows it: 'R' running, 'S' waiting for
    // something, 'Z' ended; '?' once it cannot be read.
    char State() const;
    // Collects the output until the program ends, and its status.
    Ended Wait();

    // Starts, waits and gives what it did.
    static Ended Run(const std::vector<std::string>& args, Descriptors descriptors = {}) {
        return CliProcess(args, descriptors).Wait();
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::size_t outFill_ = 0;  // bytes put in before the start, not the program's
    std::size_t errFill_ = 0;
    std::string errSoFar_;
    std::string outSoFar_;

    bool ReadUntil(int& fd, std::string& soFar, std::string_view text,
                   std::chrono::seconds failsafe);
};

}  // namespace test_support
