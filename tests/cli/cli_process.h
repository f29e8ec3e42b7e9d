// lumiforge-cli run as a child process for a test, with its standard output
// and standard error collected apart, and its exit status. Either may instead
// be closed, a full device or a pipe nobody reads, and standard input closed.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace test_support {

// What a standard descriptor of the runner is.
enum class CliSink {
    kCollected,  // a pipe this side reads
    kClosed,     // no descriptor at all
    kFull,       // /dev/full: every write fails with ENOSPC
    kNoReader,   // a pipe whose read end is closed: EPIPE and SIGPIPE
};

struct CliDescriptors {
    bool inputClosed = false;  // else /dev/null
    CliSink out = CliSink::kCollected;
    CliSink err = CliSink::kCollected;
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
};

}  // namespace test_support
