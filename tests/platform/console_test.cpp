// A program's standard descriptors: closed ones filled with /dev/null before
// anything else is opened, also in the window and the simulator started with
// all three closed; and writes that say why they did not arrive.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "support/child_process.h"
#include "support/scoped_env.h"

extern char** environ;

namespace {

using platform::console::Stream;

bool IsDevNull(int fd) {
    struct stat st {};
    struct stat null {};
    return ::fstat(fd, &st) == 0 && ::stat("/dev/null", &null) == 0 && S_ISCHR(st.st_mode) &&
           st.st_rdev == null.st_rdev;
}

TEST(StandardDescriptors, EachClosedOneIsFilledWithDevNullAndOpenOnesAreKept) {
    const std::vector<std::vector<int>> closedSets = {{0}, {1}, {2}, {0, 2}, {0, 1, 2}};
    for (const auto& closed : closedSets) {
        // Exit code: 0 when right, else 10 + the descriptor that is wrong.
        const int result = test_support::InChild([&] {
            int ends[2];
            if (::pipe(ends) != 0) {
                return 1;
            }
            // Every standard descriptor is a pipe first, then some are closed.
            for (int fd = 0; fd <= 2; ++fd) {
                ::dup2(ends[1], fd);
            }
            for (const int fd : closed) {
                ::close(fd);
            }
            if (!platform::console::OpenMissingStandardDescriptors()) {
                return 2;
            }
            for (int fd = 0; fd <= 2; ++fd) {
                const bool wasClosed = std::find(closed.begin(), closed.end(), fd) != closed.end();
                struct stat st {};
                const bool stillPipe = ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
                if (wasClosed ? !IsDevNull(fd) : !stillPipe) {
                    return 10 + fd;
                }
            }
            // The next descriptor opened is no standard one.
            return ::open("/dev/null", O_RDONLY) > 2 ? 0 : 3;
        });
        std::string shown;
        for (const int fd : closed) {
            shown += std::to_string(fd) + " ";
        }
        EXPECT_EQ(result, 0) << "closed: " << shown;
    }
}

TEST(StandardDescriptors, AWriteThatDoesNotArriveSaysWhy) {
    struct Case {
        const char* what;
        Stream stream;
        std::function<int()> target;  // the descriptor to put in the stream's place
        const char* why;
    };
    const Case cases[] = {
        {"standard output on a full device", Stream::kOutput,
         [] { return ::open("/dev/full", O_WRONLY); }, "No space left on device"},
        {"standard error on a full device", Stream::kError,
         [] { return ::open("/dev/full", O_WRONLY); }, "No space left on device"},
        {"a pipe nobody reads", Stream::kOutput,
         [] {
             int ends[2];
             if (::pipe(ends) != 0) {
                 return -1;
             }
             ::close(ends[0]);
             return ends[1];
         },
         "Broken pipe"},
        {"a closed descriptor", Stream::kOutput, [] { return -1; }, "Bad file descriptor"},
    };
    for (const Case& c : cases) {
        const int result = test_support::InChild([&] {
            ::signal(SIGPIPE, SIG_IGN);
            const int fd = c.stream == Stream::kOutput ? 1 : 2;
            const int target = c.target();
            if (target < 0) {
                ::close(fd);
            } else {
                ::dup2(target, fd);
            }
            std::string why;
            if (platform::console::Write(c.stream, "a line\n", why)) {
                return 1;
            }
            return why == c.why ? 0 : 2;
        });
        EXPECT_EQ(result, 0) << c.what;
    }
    std::string why = "stale";
    EXPECT_TRUE(platform::console::Write(Stream::kError, "", why));
    EXPECT_EQ(why, "");
}

// A reader that holds the pipe but takes nothing keeps a write waiting; a stop
// signal must end that wait, or the program never gives its port back. The
// signal comes before anything was written, or after part of the text went in.
TEST(StandardDescriptors, AStopSignalEndsAWriteThatWaitsForAReader) {
    struct Case {
        const char* what;
        bool fullAlready;  // else empty, and the text is more than it holds
        std::size_t length;
    };
    const Case cases[] = {
        {"a full pipe", true, 7},
        {"a pipe that takes part of the text", false, 3 * 4096},
    };
    for (const Case& c : cases) {
        const int result = test_support::InChild([&] {
            int ends[2];
            if (::pipe(ends) != 0 || !platform::console::CatchStopSignals() ||
                ::fcntl(ends[1], F_SETPIPE_SZ, 4096) < 0) {
                return 1;
            }
            const int capacity = ::fcntl(ends[1], F_GETPIPE_SZ);
            if (c.fullAlready) {
                ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
                const std::string block(4096, 'x');
                while (::write(ends[1], block.data(), block.size()) > 0) {
                }
                while (::write(ends[1], block.data(), 1) > 0) {
                }
                ::fcntl(ends[1], F_SETFL, 0);
            }
            ::dup2(ends[1], STDOUT_FILENO);

            // Into a full pipe, where the write's start cannot be seen, SIGTERM
            // comes again and again; into the empty one exactly once, when the
            // pipe has filled and the write waits for the rest. Past the
            // deadline the pipe is drained, so a write that ignores it ends.
            const pthread_t writer = ::pthread_self();
            std::atomic<bool> done{false};
            std::thread stopper([&] {
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                bool sent = false;
                while (!done && std::chrono::steady_clock::now() < deadline) {
                    int queued = 0;
                    ::ioctl(ends[0], FIONREAD, &queued);
                    if (c.fullAlready || (!sent && queued >= capacity)) {
                        ::pthread_kill(writer, SIGTERM);
                        sent = true;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                std::vector<char> drain(65536);
                while (!done && ::read(ends[0], drain.data(), drain.size()) > 0) {
                }
            });
            std::string why;
            const std::string text(c.length, 'y');
            const bool wrote = platform::console::Write(Stream::kOutput, text, why);
            done = true;
            ::close(STDOUT_FILENO);
            ::close(ends[1]);
            stopper.join();
            if (wrote) {
                return 2;
            }
            return why == "stopped by signal " + std::to_string(SIGTERM) ? 0 : 3;
        });
        EXPECT_EQ(result, 0) << c.what;
    }
}

// A pipe of one page whose reader stays open: end 0 is read, end 1 written.
struct SmallPipe {
    int ends[2] = {-1, -1};
    int capacity = 0;
    bool Make() {
        if (::pipe(ends) != 0 || ::fcntl(ends[1], F_SETPIPE_SZ, 4096) < 0) {
            return false;
        }
        capacity = ::fcntl(ends[1], F_GETPIPE_SZ);
        return true;
    }
    int Queued() const {
        int queued = 0;
        ::ioctl(ends[0], FIONREAD, &queued);
        return queued;
    }
    void Fill() const {
        const int flags = ::fcntl(ends[1], F_GETFL);
        ::fcntl(ends[1], F_SETFL, flags | O_NONBLOCK);
        const std::string block(4096, 'x');
        while (::write(ends[1], block.data(), block.size()) > 0) {
        }
        while (::write(ends[1], block.data(), 1) > 0) {
        }
        ::fcntl(ends[1], F_SETFL, flags);
    }
};

// nohup, a service manager or a shell's trap left the signal ignored on
// purpose; the others still only ask for a stop.
TEST(StopSignals, OneIgnoredWhenTheProgramStartedStaysIgnored) {
    const int stops[] = {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGPIPE};
    for (const int ignored : stops) {
        const int result = test_support::InChild([&] {
            ::signal(ignored, SIG_IGN);
            if (!platform::console::CatchStopSignals()) {
                return 1;
            }
            ::raise(ignored);
            struct sigaction now {};
            ::sigaction(ignored, nullptr, &now);
            if (platform::console::StopSignal() != 0 || now.sa_handler != SIG_IGN) {
                return 2;
            }
            for (const int other : stops) {
                if (other != ignored &&
                    (::raise(other) != 0 || platform::console::StopSignal() != other)) {
                    return 10 + other;
                }
            }
            return 0;
        });
        EXPECT_EQ(result, 0) << sigabbrev_np(ignored);
    }
}

// Once a stop was asked for, a complaint goes out where it can go at once and
// is given up where a reader takes nothing: the program ends either way. Past
// the failsafe the pipe is drained, so a write that waits ends, and says so.
TEST(StopSignals, AfterAStopAWriteWaitsForNobody) {
    for (const bool full : {true, false}) {
        const int result = test_support::InChild([&] {
            SmallPipe pipe;
            if (!pipe.Make() || !platform::console::CatchStopSignals()) {
                return 1;
            }
            if (full) {
                pipe.Fill();
            }
            ::dup2(pipe.ends[1], STDERR_FILENO);
            ::raise(SIGTERM);
            std::atomic<bool> done{false};
            std::thread failsafe([&] {
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while (!done && std::chrono::steady_clock::now() < deadline) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                std::vector<char> drain(65536);
                while (!done && ::read(pipe.ends[0], drain.data(), drain.size()) > 0) {
                }
            });
            std::string why;
            const bool wrote = platform::console::Write(Stream::kError, "a complaint\n", why);
            done = true;
            ::close(STDERR_FILENO);
            ::close(pipe.ends[1]);
            failsafe.join();
            if (full) {
                return !wrote && why == "stopped by signal " + std::to_string(SIGTERM) ? 0 : 2;
            }
            return wrote ? 0 : 3;
        });
        EXPECT_EQ(result, 0) << (full ? "a full pipe" : "a pipe with room");
    }
}

// O_NONBLOCK set by whoever opened the pipe is no reason to give up on a
// reader that is only slow: the write waits for it as on any pipe.
TEST(StandardDescriptors, ANonBlockingOneWaitsForASlowReader) {
    const int result = test_support::InChild([] {
        SmallPipe pipe;
        if (!pipe.Make()) {
            return 1;
        }
        ::fcntl(pipe.ends[1], F_SETFL, O_NONBLOCK);
        ::dup2(pipe.ends[1], STDOUT_FILENO);
        std::string text;
        for (int line = 0; text.size() < 3 * 4096; ++line) {
            text += "line " + std::to_string(line) + "\n";
        }
        // The reader starts once the pipe is full, then takes a little at a time.
        std::string got;
        std::thread reader([&] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (pipe.Queued() < pipe.capacity && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            char chunk[100];
            for (ssize_t n; (n = ::read(pipe.ends[0], chunk, sizeof chunk)) > 0;) {
                got.append(chunk, static_cast<std::size_t>(n));
            }
        });
        std::string why;
        const bool wrote = platform::console::Write(Stream::kOutput, text, why);
        ::close(STDOUT_FILENO);
        ::close(pipe.ends[1]);
        reader.join();
        if (!wrote) {
            std::fprintf(stderr, "not written: %s\n", why.c_str());
            return 2;
        }
        return got == text ? 0 : 3;
    });
    EXPECT_EQ(result, 0);
}

// EPIPE from a write of the program's own is a failed write, whatever SIGPIPE's
// disposition; a SIGPIPE that someone sends is still a request to stop.
TEST(StopSignals, AReaderGoneIsAFailedWriteAndNoStop) {
    enum class Pipe { kDefault, kCaught, kIgnoredThenCaught };
    for (const Pipe disposition : {Pipe::kDefault, Pipe::kCaught, Pipe::kIgnoredThenCaught}) {
        const int result = test_support::InChild([&] {
            if (disposition == Pipe::kIgnoredThenCaught) {
                ::signal(SIGPIPE, SIG_IGN);
            }
            if (disposition != Pipe::kDefault && !platform::console::CatchStopSignals()) {
                return 1;
            }
            int ends[2];
            if (::pipe(ends) != 0) {
                return 1;
            }
            ::close(ends[0]);
            ::dup2(ends[1], STDOUT_FILENO);
            std::string why;
            if (platform::console::Write(Stream::kOutput, "a line\n", why) ||
                why != "Broken pipe") {
                return 2;
            }
            if (platform::console::StopSignal() != 0) {
                return 3;
            }
            if (disposition == Pipe::kCaught &&
                (::kill(::getpid(), SIGPIPE) != 0 || platform::console::StopSignal() != SIGPIPE)) {
                return 4;
            }
            return 0;
        });
        EXPECT_EQ(result, 0) << static_cast<int>(disposition);
    }
}

// ---- the programs, started with all three standard descriptors closed ----

class ProgramWithoutDescriptors {
  public:
    explicit ProgramWithoutDescriptors(const std::vector<std::string>& command) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        for (const int fd : {0, 1, 2}) {
            posix_spawn_file_actions_addclose(&actions, fd);
        }
        std::vector<std::string> copies(command);
        std::vector<char*> argv;
        for (auto& arg : copies) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ProgramWithoutDescriptors() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    ProgramWithoutDescriptors(const ProgramWithoutDescriptors&) = delete;
    ProgramWithoutDescriptors& operator=(const ProgramWithoutDescriptors&) = delete;

    // What descriptors 0, 1 and 2 lead to, once all three are there (within
    // the deadline), as /proc shows them; "closed" for one that never came.
    std::vector<std::string> StandardTargets() const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        const auto link = [this](int fd) {
            return std::filesystem::path("/proc") / std::to_string(pid_) / "fd" /
                   std::to_string(fd);
        };
        std::vector<std::string> targets(3, "closed");
        while (std::chrono::steady_clock::now() < deadline) {
            bool all = true;
            for (int fd = 0; fd <= 2; ++fd) {
                std::error_code error;
                const auto target = std::filesystem::read_symlink(link(fd), error);
                targets[fd] = error ? "closed" : target.string();
                all = all && !error;
            }
            if (all) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return targets;
    }

    // SIGTERM once the program handles it (before that it would only end it
    // as any program ends), and the exit status once it ended by itself
    // within the deadline.
    int Stop() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!Catches(SIGTERM) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

    pid_t pid() const { return pid_; }

  private:
    // Whether the program has a handler for signal, as /proc shows its mask.
    bool Catches(int signal) const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("SigCgt:")) {
                const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
                return ((caught >> (signal - 1)) & 1U) != 0;
            }
        }
        return false;
    }

    pid_t pid_ = -1;
};

TEST(StandardDescriptors, TheWindowAndTheSimulatorPutDevNullOnTheClosedOnes) {
    test_support::ScopedEnv offscreen("QT_QPA_PLATFORM", "offscreen");
    const std::vector<std::string> dev3 = {"/dev/null", "/dev/null", "/dev/null"};
    for (const char* program : {LUMIFORGE_WINDOW_PATH, LUMIFORGE_SIM_PATH}) {
        ProgramWithoutDescriptors started({program});
        ASSERT_GT(started.pid(), 0) << program;
        EXPECT_EQ(started.StandardTargets(), dev3) << program;
        // Its trace and lines went nowhere harmful, and it still stops as asked.
        EXPECT_EQ(started.Stop(), 0) << program;
    }
}

}  // namespace
