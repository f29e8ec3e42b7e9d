// lumiforge-cli run as a child process for a test, with its standard output
// and standard error collected apart, and its exit status.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace test_support {

class CliProcess {
  public:
    struct Ended {
        int status = -1;  // the exit code, or 128 + the signal that ended it
        std::string out;
        std::string err;
    };

    // Starts LUMIFORGE_CLI_PATH with args, in this process's environment.
    explicit CliProcess(const std::vector<std::string>& args);
    ~CliProcess();
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    pid_t Pid() const { return pid_; }
    // Collects the output until the program ends, and its status.
    Ended Wait();

    // Starts, waits and gives what it did.
    static Ended Run(const std::vector<std::string>& args) { return CliProcess(args).Wait(); }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
};

}  // namespace test_support
