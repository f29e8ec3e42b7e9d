// The window program as a process with its standard output on a pipe, worked by
// the operator hand of window_robot.cpp against the simulator: what a reader
// that stops taking the trace, a stop signal in the middle of an exchange and a
// signal ignored by whoever started the program do to a running window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/trace_output.h"
#include "res/resource.h"
#include "support/scoped_config_home.h"
#include "support/sim_process.h"
#include "support/spawned.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The simulator is COM0, the first number the scan tries, so Open COM never
// reaches a built-in name of this machine.
constexpr char kSimCom[] = "0";
// Far longer than a command takes on a busy machine, so only a window that
// stopped answering runs past it.
constexpr auto kAnswerDeadline = 30s;
constexpr auto kExitDeadline = 15s;
// Ports that Open COM finds and refuses before it reaches the simulator.
constexpr unsigned kRefusedBeforeSim = 250;

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The window program, its standard output and error one pipe that the test
// reads only when it chooses to (as `lumiforge 2>&1 | reader`), and its
// operator's hand on descriptor 3.
class Window {
  public:
    // ignoredAtStart: a signal that is ignored when the program starts, or 0.
    explicit Window(int ignoredAtStart = 0) {
        int out[2];
        int hand[2];
        if (::pipe2(out, O_CLOEXEC) != 0 ||
            ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, hand) != 0) {
            return;
        }
        // The smallest pipe there is: a reader that takes nothing is felt at once.
        ::fcntl(out[1], F_SETPIPE_SZ, 4096);
        out_ = out[0];
        hand_ = hand[0];

        std::vector<std::string> env = test_support::OffscreenEnvironment();
        std::vector<char*> envp;
        for (auto& entry : env) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
        posix_spawn_file_actions_adddup2(&actions, hand[1], 3);
        std::string path = LUMIFORGE_ROBOT_PATH;
        char* argv[] = {path.data(), nullptr};
        // A disposition of SIG_IGN is what a started program inherits.
        struct sigaction ignore {
        }, before{};
        ignore.sa_handler = SIG_IGN;
        if (ignoredAtStart != 0) {
            ::sigaction(ignoredAtStart, &ignore, &before);
        }
        spawned_ = ::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp.data()) == 0;
        if (ignoredAtStart != 0) {
            ::sigaction(ignoredAtStart, &before, nullptr);
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(hand[1]);
    }

    ~Window() {
        if (spawned_ && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(out_);
        ::close(hand_);
    }

    bool spawned() const { return spawned_; }
    pid_t Pid() const { return pid_; }

    void Send(const std::string& request) {
        const std::string line = request + "\n";
        [[maybe_unused]] const auto wrote = ::write(hand_, line.data(), line.size());
    }

    // The hand's answer to the request sent last; nothing past the deadline.
    std::optional<std::string> Answer(Clock::duration deadline = kAnswerDeadline) {
        const auto end = Clock::now() + deadline;
        for (;;) {
            if (const auto at = answers_.find('\n'); at != std::string::npos) {
                std::string answer = answers_.substr(0, at);
                answers_.erase(0, at + 1);
                return answer;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            pollfd fd{hand_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
                return std::nullopt;
            }
            char buffer[512];
            const ssize_t got = ::read(hand_, buffer, sizeof buffer);
            if (got <= 0) {
                return std::nullopt;
            }
            answers_.append(buffer, static_cast<std::size_t>(got));
        }
    }

    std::optional<std::string> Ask(const std::string& request) {
        Send(request);
        return Answer();
    }

    // Reads standard output until it holds text; false at the deadline.
    bool ReadOutputUntil(const std::string& text, Clock::duration deadline = kAnswerDeadline) {
        const auto end = Clock::now() + deadline;
        while (output_.find(text) == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            pollfd fd{out_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
                return false;
            }
            char buffer[65536];
            const ssize_t got = ::read(out_, buffer, sizeof buffer);
            if (got <= 0) {
                return false;
            }
            output_.append(buffer, static_cast<std::size_t>(got));
        }
        return true;
    }
    const std::string& Output() const { return output_; }

    // The exit code, or 128 + the signal that ended it; nothing when it runs
    // past the deadline.
    std::optional<int> Exit(Clock::duration deadline = kExitDeadline) {
        const auto end = Clock::now() + deadline;
        int status = 0;
        while (Clock::now() < end) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                ended_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }

    // Waits until the window is up and its hand answers.
    bool Shown() {
        const auto end = Clock::now() + kAnswerDeadline;
        while (Clock::now() < end) {
            if (Ask("caption " + std::to_string(IDC_OPEN_COM)) == "Open COM") {
                return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

  private:
    pid_t pid_ = -1;
    bool spawned_ = false;
    bool ended_ = false;
    int out_ = -1;
    int hand_ = -1;
    std::string answers_;
    std::string output_;
};

std::string Click(int id) {
    return "click " + std::to_string(id);
}

// ---- a reader that does not read ----

// A reader that takes nothing never holds the window: the scan of Open COM
// says on standard error why each of many ports was refused, each Set Current
// still sends both its frames and the window answers after every click, far
// more than the pipe and the queues hold. When the reader takes again, a line
// says how many lines were dropped; when it never does, a stop signal still
// ends the program at once, with the status of a close.
TEST(StalledTraceReader, NeverHoldsTheWindowNorComesBetweenTwoFrames) {
    struct Case {
        const char* how;
        int clicks;
        bool readsAgain;
        int stop;
    };
    // A flooded reply traces about 6 KB, so each Set Current about 12 KB; the
    // first case overflows the pipe and the queue, the second only the pipe.
    const int overflowing = static_cast<int>(platform::trace_output::kQueueBytes / 6000) + 2;
    const Case cases[] = {
        {"the reader takes again, then SIGTERM", overflowing, true, SIGTERM},
        {"the reader never takes again, SIGHUP", 3, false, SIGHUP},
    };
    for (const auto& [how, clicks, readsAgain, stop] : cases) {
        SCOPED_TRACE(how);
        test_support::ScopedConfigHome home;
        for (unsigned n = 0; n < kRefusedBeforeSim; ++n) {
            home.LinkPort(n, "/dev/null");
        }
        test_support::SimProcess sim({"--com", std::to_string(kRefusedBeforeSim), "--flood"});
        Window window;
        ASSERT_TRUE(window.spawned());
        ASSERT_TRUE(window.Shown());
        ASSERT_EQ(window.Ask(Click(IDC_OPEN_COM)), "done");
        ASSERT_EQ(window.Ask("caption " + std::to_string(IDC_OPEN_COM)), "Close COM");
        for (int i = 0; i < clicks; ++i) {
            ASSERT_EQ(window.Ask(Click(IDC_SET_CURRENT)), "done") << "click " << i + 1;
        }
        ASSERT_TRUE(sim.WaitForOutput("sim: got 2A-FC-0D"));
        const std::string frames = sim.Output();
        EXPECT_EQ(Count(frames, "sim: got 55-07-54-"), static_cast<std::size_t>(clicks));
        EXPECT_EQ(Count(frames, "sim: got 2A-FC-0D"), static_cast<std::size_t>(clicks))
            << "the second frame of every Set Current";
        if (readsAgain) {
            EXPECT_TRUE(window.ReadOutputUntil(
                " trace lines dropped: standard output was not taking them\n"))
                << window.Output().substr(0, 200);
        }
        ::kill(window.Pid(), stop);
        EXPECT_EQ(window.Exit(), 0);
    }
}

// ---- stop signals ----

// Ctrl+C in the terminal the window was started from, or SIGQUIT, during Set
// Current's exchange: the exchange finishes with both frames, the accepted
// current is saved, and the window then closes as on SIGTERM.
TEST(StopSignals, LetTheExchangeUnderWayFinishThenClose) {
    for (const int stop : {SIGINT, SIGQUIT, SIGTERM}) {
        SCOPED_TRACE(sigabbrev_np(stop));
        test_support::ScopedConfigHome home;
        test_support::SimProcess sim({"--com", kSimCom, "--delay", "300"});
        Window window;
        ASSERT_TRUE(window.spawned());
        ASSERT_TRUE(window.Shown());
        ASSERT_EQ(window.Ask(Click(IDC_OPEN_COM)), "done");
        ASSERT_EQ(window.Ask("top"), "done");
        window.Send(Click(IDC_SET_CURRENT));
        ASSERT_TRUE(sim.WaitForOutput("sim: got 55-07-54-FF-00-FF-00-FF-00-"));
        ::kill(window.Pid(), stop);
        EXPECT_EQ(window.Exit(), 0);
        EXPECT_TRUE(sim.WaitForOutput("sim: got 2A-FC-0D")) << sim.Output();
        std::ifstream file(home.path() / "Tarvesk Projector" / "lumiforge_robot.conf");
        std::stringstream settings;
        settings << file.rdbuf();
        EXPECT_NE(settings.str().find("Current=255"), std::string::npos) << settings.str();
    }
}

// A flood of stop signals while the window's thread waits for a reply, far
// more than the wake-up pipe holds: the handler must never wait for room in
// it, or the window's thread, taken by one of them, never comes back to close.
TEST(StopSignals, AFloodDuringAnExchangeStillClosesTheWindow) {
    test_support::ScopedConfigHome home;
    test_support::SimProcess sim({"--com", kSimCom, "--delay", "3000"});
    Window window;
    ASSERT_TRUE(window.spawned());
    ASSERT_TRUE(window.Shown());
    ASSERT_EQ(window.Ask(Click(IDC_OPEN_COM)), "done");
    window.Send(Click(IDC_SET_CURRENT));
    ASSERT_TRUE(sim.WaitForOutput("sim: got 55-07-54-"));
    // Each kind is pending on its own, so every turn of the window's thread
    // takes up to four of them.
    const int stops[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
    constexpr long kFlood = 600000;
    for (long sent = 0; sent < kFlood; ++sent) {
        if (::kill(window.Pid(), stops[sent % 4]) != 0) {
            break;
        }
    }
    EXPECT_EQ(window.Exit(30s), 0) << "the window did not close";
    EXPECT_TRUE(sim.WaitForOutput("sim: got 2A-FC-0D")) << sim.Output();
}

// A signal ignored by whoever started the window (nohup's SIGHUP, a shell's
// SIGINT for a job in the background) stays ignored: the window is not taken
// down by it and keeps working.
TEST(StopSignals, OneIgnoredAtTheStartStaysIgnored) {
    for (const int ignored : {SIGHUP, SIGINT}) {
        SCOPED_TRACE(sigabbrev_np(ignored));
        test_support::ScopedConfigHome home;
        Window window(ignored);
        ASSERT_TRUE(window.spawned());
        ASSERT_TRUE(window.Shown());
        std::ifstream status("/proc/" + std::to_string(window.Pid()) + "/status");
        std::string line;
        unsigned long long ignoredMask = 0;
        while (std::getline(status, line)) {
            if (line.starts_with("SigIgn:")) {
                ignoredMask = std::stoull(line.substr(7), nullptr, 16);
            }
        }
        EXPECT_NE(ignoredMask & (1ULL << (ignored - 1)), 0u) << "still ignored once up";
        ::kill(window.Pid(), ignored);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(window.Ask("caption " + std::to_string(IDC_OPEN_COM)), "Open COM");
        }
        ::kill(window.Pid(), SIGTERM);
        EXPECT_EQ(window.Exit(), 0);
    }
}

}  // namespace
