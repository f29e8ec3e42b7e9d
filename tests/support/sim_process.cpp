// Runs lumiforge-sim as a child. One thread drains its output for its whole
// life, so the child never blocks on a full pipe, and reaps it at the end.
#include "support/sim_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/port_names.h"
#include "support/spawned.h"

namespace test_support {
namespace {

// Spawns the simulator, hands both pipe ends to a reader thread and, unless told not to wait,
// parses the first output line into the COM number, device path and ports-folder entry. The reader
// appends to output_ and errors_, then reaps the child and sets exitStatus_, all under mutex_, and
// notifies changed_ after each step. The waiting methods sleep on changed_ and also wake once
// exitStatus_ is set, so a dead child does not cost them the whole deadline. Shutdown() must run
// before the object goes away, because it ends the child and joins the reader.
constexpr std::string_view kReadyPrefix = "lumiforge-sim: COM";
constexpr std::string_view kArrow = " -> ";

// Follows the shell's convention: a child killed by SIGKILL (9) gives 137. A status that is
// neither an exit nor a kill gives -1.
int StatusOf(int waitStatus) {
    if (WIFEXITED(waitStatus)) {
        return WEXITSTATUS(waitStatus);
    }
    if (WIFSIGNALED(waitStatus)) {
        return 128 + WTERMSIG(waitStatus);
    }
    return -1;
}

}  // namespace

SimProcess::SimProcess(std::vector<std::string> args, Wait wait, Duration readyDeadline) {
    const Spawned spawned = SpawnWithPipes(LUMIFORGE_SIM_PATH, args);
    pid_ = spawned.pid;
    // Started after pid_ is set, because the reader uses pid_ without taking the lock. The
    // descriptors are captured by value, since the local ends with the constructor.
    reader_ = std::thread([this, spawned] { ReadUntilExit(spawned.out, spawned.err); });

    if (wait == Wait::kNone) {
        return;
    }

    std::string line;
    {
        std::unique_lock lock(mutex_);
        // Waits for a newline rather than for any bytes, because a chunk from the pipe can stop in
        // the middle of the ready line.
        changed_.wait_for(lock, readyDeadline, [this] {
            return output_.find('\n') != std::string::npos || exitStatus_.has_value();
        });
        const auto end = output_.find('\n');
        if (end != std::string::npos) {
            line = output_.substr(0, end);
        }
    }
    const auto arrow = line.find(kArrow);
    if (line.starts_with(kReadyPrefix) && arrow != std::string::npos) {
        // In "lumiforge-sim: COM7 -> /dev/pts/3" the prefix takes 18 characters and the arrow
        // starts at 19, so the number is "7" and the device path begins at 23.
        comNumber_ = static_cast<unsigned>(
            std::stoul(line.substr(kReadyPrefix.size(), arrow - kReadyPrefix.size())));
        devicePath_ = line.substr(arrow + kArrow.size());
        entryPath_ = platform::PortsFolder() / platform::ComEntryName(comNumber_);
        return;
    }
    // The destructor does not run when the constructor throws, and destroying a joinable
    // std::thread would terminate the program. The join also makes exitStatus_ and the collected
    // output final for the message.
    Shutdown();
    throw std::runtime_error("lumiforge-sim did not get ready (status " +
                             std::to_string(exitStatus_.value_or(-1)) + ")\nstdout:\n" + Output() +
                             "stderr:\n" + ErrorOutput());
}

SimProcess::~SimProcess() {
    Shutdown();
}

void SimProcess::Shutdown() {
    Stop();
    if (reader_.joinable()) {
        reader_.join();
    }
}

void SimProcess::ReadUntilExit(int outFd, int errFd) {
    ReadUntilBothEnd(outFd, errFd, [this](int which, std::string_view chunk) {
        std::lock_guard lock(mutex_);
        (which == 0 ? output_ : errors_).append(chunk);
        changed_.notify_all();
    });

    // Wait without reaping first: until the reap below, which happens under the
    // lock, the pid cannot be reused, so Stop() never signals a stranger.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 &&
           errno == EINTR) {
    }
    std::lock_guard lock(mutex_);
    int waitStatus = 0;
    while (::waitpid(pid_, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    // Set only after both pipes were read out, so whoever sees a status also sees the complete
    // output.
    exitStatus_ = StatusOf(waitStatus);
    changed_.notify_all();
}

bool SimProcess::WaitForOutput(std::string_view text, Duration deadline) {
    std::unique_lock lock(mutex_);
    // The wait also succeeds when the child exits, so the text is looked for once more to tell the
    // two apart.
    return changed_.wait_for(lock, deadline, [&] {
        return output_.find(text) != std::string::npos || exitStatus_.has_value();
    }) && output_.find(text) != std::string::npos;
}

bool SimProcess::WaitForErrorOutput(std::string_view text, Duration deadline) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, deadline, [&] {
        return errors_.find(text) != std::string::npos || exitStatus_.has_value();
    }) && errors_.find(text) != std::string::npos;
}

std::string SimProcess::Output() const {
    std::lock_guard lock(mutex_);
    return output_;
}

std::string SimProcess::ErrorOutput() const {
    std::lock_guard lock(mutex_);
    return errors_;
}

int SimProcess::Stop(int signal) {
    {
        std::lock_guard lock(mutex_);
        // kill() with 0 or -1 would signal a whole group of processes instead of one child.
        if (pid_ <= 0) {
            return -1;
        }
        if (!exitStatus_) {
            ::kill(pid_, signal);
        }
    }
    if (const auto status = WaitExit()) {
        return *status;
    }
    {
        std::lock_guard lock(mutex_);
        if (!exitStatus_) {
            ::kill(pid_, SIGKILL);
        }
    }
    // SIGKILL cannot be caught or ignored, so this last wait needs no deadline.
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return exitStatus_.has_value(); });
    return *exitStatus_;
}

std::optional<int> SimProcess::WaitExit(Duration deadline) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, deadline, [this] { return exitStatus_.has_value(); });
    return exitStatus_;
}

}  // namespace test_support
