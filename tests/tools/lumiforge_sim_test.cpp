// lumiforge-sim as a process: its ports-folder entry, the line it offers, the
// exchanges over it, and how it ends.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/port_names.h"
#include "support/scoped_config_home.h"
#include "support/sim_process.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using test_support::SimProcess;

// Runs the simulator through SimProcess inside a scoped config home, opens the terminal behind its
// ports-folder entry with Line and compares the replies as hex text. Steps that depend on the
// simulator's progress wait for its trace output or its exit instead of sleeping for a guessed
// time. The fixture sets up the config home before a test starts its child, because the child
// takes its environment at the spawn. The later tests cover how the simulator ends: by signal, by
// itself, or at once on a bad command line.
constexpr std::chrono::milliseconds kDeadline{5000};

// Each byte takes two digits and a space, which with the terminator fills pair exactly. The text
// therefore ends in a space, and so do the expected strings: 2A 0D gives "2A 0D ".
std::string Hex(const Bytes& bytes) {
    std::string text;
    for (const auto b : bytes) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X ", b);
        text += pair;
    }
    return text;
}

// The program's side of the line, opened the way a serial port is.
class Line {
  public:
    // O_NOCTTY keeps the terminal from becoming the test's controlling terminal. A failed open
    // leaves fd_ negative, which callers check through ok().
    explicit Line(const fs::path& device)
        : fd_(::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        if (fd_ < 0) {
            return;
        }
        // Without raw mode the terminal would turn the 0D that ends a frame into 0A, echo replies
        // back to the simulator, and take 11 and 13 as flow control.
        termios settings{};
        ::tcgetattr(fd_, &settings);
        ::cfmakeraw(&settings);
        ::tcsetattr(fd_, TCSANOW, &settings);
    }
    ~Line() { Close(); }
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void Close() {
        if (fd_ >= 0) {
            ::close(fd_);
            // Marks the descriptor as closed, so that the destructor does not close a number that
            // may have been reused.
            fd_ = -1;
        }
    }

    // ASSERT_EQ needs a function returning void and leaves only this function. After a failed
    // write, Exchange still goes on to read.
    void Write(const Bytes& bytes) const {
        ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Reads until count bytes came, the line hangs up, or the deadline passes.
    Bytes Read(std::size_t count, std::chrono::milliseconds deadline = kDeadline) const {
        Bytes got;
        // One end time for the whole read, so that a reply arriving in pieces cannot stretch the
        // deadline.
        const auto end = Clock::now() + deadline;
        while (got.size() < count) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            pollfd pfd{fd_, POLLIN, 0};
            // The remaining time is checked first, because poll() takes a negative timeout as no
            // limit.
            if (left.count() <= 0 || ::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) {
                break;
            }
            std::uint8_t buffer[4096];
            // Asks for no more than is still missing, so bytes of a following reply stay in the
            // line for the next Read.
            const ssize_t n = ::read(fd_, buffer, std::min(sizeof buffer, count - got.size()));
            if (n <= 0) {
                break;
            }
            got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }

    Bytes Exchange(const Bytes& request, std::size_t replySize) const {
        Write(request);
        return Read(replySize);
    }

  private:
    int fd_;
};

// CPU time the process has used so far, from /proc/<pid>/stat.
std::chrono::milliseconds CpuTime(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The process name stands in parentheses and may itself contain spaces or a parenthesis, so
    // fields are counted from the last one. The 2 skips it and the space after it.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    // After the name come state (field 3) ... utime (14) and stime (15).
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index >= 14) {
            ticks += std::stol(field);
        }
    }
    // At 100 ticks per second, for instance, 7 ticks make 70 ms.
    return std::chrono::milliseconds(ticks * 1000 / ::sysconf(_SC_CLK_TCK));
}

class LumiforgeSim : public ::testing::Test {
  protected:
    // Looks at the link itself. Following it would report a leftover entry as gone once its
    // terminal no longer exists.
    static bool Exists(const fs::path& entry) { return fs::exists(fs::symlink_status(entry)); }

    // Built before the test body and destroyed after the body's locals, so a simulator started
    // there is stopped while its folder is still in place.
    test_support::ScopedConfigHome home_;
};

TEST_F(LumiforgeSim, EntersItselfWithTheLineAsTheKernelMadeIt) {
    SimProcess sim({"--com", "12"});
    EXPECT_EQ(sim.ComNumber(), 12u);
    EXPECT_EQ(sim.EntryPath(), platform::PortsFolder() / "COM12");
    ASSERT_TRUE(fs::is_symlink(sim.EntryPath()));
    EXPECT_EQ(fs::read_symlink(sim.EntryPath()), sim.DevicePath());
    EXPECT_TRUE(sim.DevicePath().starts_with("/dev/pts/")) << sim.DevicePath();

    // A newly plugged adapter is cooked, echoes and obeys XON/XOFF; the
    // simulator must leave the line so, or it would hide a program that
    // forgets to set the line up.
    const int fd = ::open(sim.EntryPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(::isatty(fd));
    termios settings{};
    ASSERT_EQ(::tcgetattr(fd, &settings), 0);
    ::close(fd);
    // Comparing with the full mask demands each named flag; a test for nonzero would pass with a
    // single one.
    EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), ICANON | ECHO | ISIG | IEXTEN);
    EXPECT_EQ(settings.c_iflag & (ICRNL | IXON), ICRNL | IXON);
    EXPECT_EQ(settings.c_oflag & (OPOST | ONLCR), OPOST | ONLCR);
}

TEST_F(LumiforgeSim, RemovesItsEntryEvenWhenKilledOutright) {
    SimProcess sim;
    ASSERT_TRUE(Exists(sim.EntryPath()));
    EXPECT_EQ(sim.Stop(SIGKILL), 128 + SIGKILL);
    // A helper process does it, a moment after the simulator has gone.
    const auto end = Clock::now() + kDeadline;
    // Stop() returns once the simulator is reaped, which can be before the helper has acted, so
    // the entry is polled for.
    while (Exists(sim.EntryPath()) && Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(Exists(sim.EntryPath()));
}

TEST_F(LumiforgeSim, SaysSoWhenItDisplacesAnotherLiveSimulator) {
    SimProcess first;
    // Both use the default COM7 in the same folder. The first is ready before the second starts,
    // so the order of the takeover is fixed.
    SimProcess second;
    EXPECT_EQ(fs::read_symlink(second.EntryPath()), second.DevicePath());
    // The warning comes through a different pipe from the ready line, so it may be collected only
    // after the constructor has returned.
    EXPECT_TRUE(
        second.WaitForErrorOutput("COM7 led to " + first.DevicePath() + ", which is still there"))
        << second.ErrorOutput();
    // The first leaves the entry alone when it ends: it is no longer its own.
    EXPECT_EQ(first.Stop(), 0);
    EXPECT_EQ(fs::read_symlink(second.EntryPath()), second.DevicePath());
}

TEST_F(LumiforgeSim, KeepsTheClaimOfAProgramThatHoldsTheLineAndClearsALeftOverOne) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root gets past TIOCEXCL to make the simulator look";
    }
    SimProcess sim;
    // A program that holds the line with TIOCEXCL alone, and takes no lock.
    const int holder = ::open(sim.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // TIOCEXCL makes later opens of the terminal fail for ordinary users, which is why the open
    // that follows needs root.
    ASSERT_EQ(::ioctl(holder, TIOCEXCL), 0);
    // Any close of the line makes the simulator look at the claim.
    ::close(::open(sim.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    // The holder is this test process, hence its own PID. Waiting for the line also makes sure the
    // simulator has looked before the mark is checked.
    ASSERT_TRUE(sim.WaitForOutput("sim: the port is held by another program (PID " +
                                  std::to_string(::getpid()) + ")"))
        << sim.Output();
    int exclusive = 0;
    ASSERT_EQ(::ioctl(holder, TIOCGEXCL, &exclusive), 0);
    EXPECT_NE(exclusive, 0) << "the holder's claim was cleared";

    // The holder ends without clearing its mark: now it is a leftover.
    ::close(holder);
    // Closing the holder is itself a close of the line, so nothing more is needed to make the
    // simulator look again.
    EXPECT_TRUE(sim.WaitForOutput("sim: released the claim")) << sim.Output();
}

TEST_F(LumiforgeSim, ReportsTheTemperatureAndHoursItWasGiven) {
    // 19 degrees and 4625 hours put XOFF and XON in the replies.
    SimProcess sim({"--temperature", "19", "--hours", "4625"});
    Line line(sim.EntryPath());
    ASSERT_TRUE(line.ok());
    // 19 is 0x13, the XOFF character.
    EXPECT_EQ(Hex(line.Exchange({0x2A, 0x4E, 0x0D}, 4)), "2A 4E 13 0D ");
    // The hours come low byte first: 0x11 + 0x12 * 256 = 17 + 4608 = 4625.
    EXPECT_EQ(Hex(line.Exchange({0x2A, 0x4F, 0x0D}, 5)), "2A 4F 11 12 0D ");
}

TEST_F(LumiforgeSim, DefaultsToCom7AndReplacesAStaleEntry) {
    // The target does not exist, so the simulator meets a dangling link under the name it wants.
    home_.LinkPort(7, "/nonexistent/left-over");
    SimProcess sim;
    EXPECT_EQ(sim.ComNumber(), 7u);
    EXPECT_EQ(fs::read_symlink(platform::PortsFolder() / "COM7"), sim.DevicePath());
    // Only the COM entry: no temporary link left beside it.
    const auto entries =
        std::distance(fs::directory_iterator(platform::PortsFolder()), fs::directory_iterator());
    // The directory iterator also lists names that begin with a dot, so a hidden leftover would be
    // counted.
    EXPECT_EQ(entries, 1);
}

TEST_F(LumiforgeSim, AnswersOverTheLineAndTracesEachFrame) {
    SimProcess sim;
    Line line(sim.EntryPath());
    ASSERT_TRUE(line.ok());

    // Control characters inside the frame must pass through untouched.
    EXPECT_EQ(Hex(line.Exchange({0x55, 0x07, 0x54, 0x0D, 0x11, 0x00, 0x13, 0x03, 0x0A, 0x11}, 4)),
              "2A 54 00 0D ");
    // Two frames in one write get two replies, in order.
    EXPECT_EQ(Hex(line.Exchange({0x2A, 0x4B, 0x0D, 0x2A, 0x53, 0x0D}, 8)),
              "2A 4B 00 0D 2A 4B 00 0D ");

    // The currents are read low byte first: 0D 11 is 0x110D = 4365, 00 13 is 0x1300 = 4864 and 03
    // 0A is 0x0A03 = 2563. The status request is answered with 4B because the LED was switched on
    // just before; tests that never do so get 47. Matching one long string also proves the order
    // and that nothing was printed in between.
    EXPECT_TRUE(
        sim.WaitForOutput("sim: got 55-07-54-0D-11-00-13-03-0A-11 (LED currents 4365,4864,2563)\n"
                          "sim: sent 2A-54-00-0D\n"
                          "sim: got 2A-4B-0D (LED on)\n"
                          "sim: sent 2A-4B-00-0D\n"
                          "sim: got 2A-53-0D (LED status)\n"
                          "sim: sent 2A-4B-00-0D\n"))
        << sim.Output();
}

TEST_F(LumiforgeSim, KeepsServingWhenTheProgramClosesAndReopens) {
    SimProcess sim;
    for (int round = 0; round < 3; ++round) {
        // Line closes at the end of each round, so the simulator sees a hang-up before the next
        // open. Treating that as the end would fail the second round.
        Line line(sim.EntryPath());
        ASSERT_TRUE(line.ok());
        EXPECT_EQ(Hex(line.Exchange({0x2A, 0xFA, 0x0D}, 4)), "2A FA 00 0D ") << round;
    }
}

TEST_F(LumiforgeSim, IdlesWhileThePortIsClosedAndKeepsTheReplyForTheNextOpen) {
    SimProcess sim({"--delay", "300"});
    std::chrono::milliseconds cpuBefore{};
    {
        Line line(sim.EntryPath());
        ASSERT_TRUE(line.ok());
        line.Write({0x2A, 0x53, 0x0D});
        // Taken while the line is still open, so the difference covers the time it is closed. The
        // block then ends and closes the line, well within the 300 ms before the reply is due.
        cpuBefore = CpuTime(sim.Pid());
    }
    ASSERT_TRUE(sim.WaitForOutput("sim: sent 2A-47-00-0D"));
    // 300 ms passed with nobody on the line; a hang-up being polled over and
    // over would have burnt most of it.
    EXPECT_LT(CpuTime(sim.Pid()) - cpuBefore, std::chrono::milliseconds(100));
    // Opened only after the trace says the reply was sent, so the bytes were written while the
    // test had the line closed.
    Line line(sim.EntryPath());
    ASSERT_TRUE(line.ok());
    EXPECT_EQ(Hex(line.Read(4)), "2A 47 00 0D ");
}

TEST_F(LumiforgeSim, DelaysEachReply) {
    SimProcess sim({"--delay", "300"});
    Line line(sim.EntryPath());
    ASSERT_TRUE(line.ok());
    // Taken before the request is written, so the measured time includes the whole delay.
    const auto start = Clock::now();
    EXPECT_EQ(Hex(line.Exchange({0x2A, 0x4E, 0x0D}, 4)), "2A 4E 24 0D ");
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300));
}

TEST_F(LumiforgeSim, FloodLargerThanTheLineBufferArrivesWhole) {
    // Ten 2000-byte replies exceed what a pseudo-terminal holds, so the
    // simulator must wait for room rather than drop or repeat bytes.
    SimProcess sim({"--flood"});
    Line line(sim.EntryPath());
    ASSERT_TRUE(line.ok());
    Bytes requests;
    for (int i = 0; i < 10; ++i) {
        requests.insert(requests.end(), {0x2A, 0x53, 0x0D});
    }
    line.Write(requests);
    // Nothing is read until the simulator reports a full line. Reading earlier could drain it fast
    // enough that the full case never came up.
    ASSERT_TRUE(sim.WaitForOutput("sim: line full")) << sim.Output();
    const Bytes got = line.Read(20000);
    // Stops the test on a short read, because the iterators below would run past the end.
    ASSERT_EQ(got.size(), 20000u);
    // Each block is a 4-byte reply followed by 1996 zeros. A byte lost or repeated in one block
    // would shift the headers of those after it.
    for (std::size_t block = 0; block < 10; ++block) {
        const Bytes head(got.begin() + block * 2000, got.begin() + block * 2000 + 4);
        EXPECT_EQ(Hex(head), "2A 47 00 0D ") << block;
        EXPECT_TRUE(std::all_of(got.begin() + block * 2000 + 4, got.begin() + (block + 1) * 2000,
                                [](auto b) { return b == 0; }))
            << block;
    }
}

class LumiforgeSimSignal : public LumiforgeSim, public ::testing::WithParamInterface<int> {};

TEST_P(LumiforgeSimSignal, RemovesItsEntryAndExitsZero) {
    SimProcess sim;
    ASSERT_TRUE(Exists(sim.EntryPath()));
    // Zero shows that the simulator handled the signal itself; dying from SIGTERM (15) would give
    // 143.
    EXPECT_EQ(sim.Stop(GetParam()), 0) << sim.ErrorOutput();
    // Checked without waiting, unlike after SIGKILL: the entry must be gone by the time the
    // simulator has exited.
    EXPECT_FALSE(Exists(sim.EntryPath()));
    EXPECT_NE(sim.Output().find("stopping on"), std::string::npos) << sim.Output();
}

// The names become TERM and INT, so a failing case shows its signal instead of an index.
INSTANTIATE_TEST_SUITE_P(Signals, LumiforgeSimSignal, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST_F(LumiforgeSim, LeavesAnEntryThatAnotherHasTaken) {
    SimProcess sim;
    // The entry keeps its name but now leads elsewhere, so the name alone does not tell the
    // simulator whether the entry is still its own.
    home_.LinkPort(7, "/dev/null");
    EXPECT_EQ(sim.Stop(), 0);
    ASSERT_TRUE(fs::is_symlink(sim.EntryPath()));
    EXPECT_EQ(fs::read_symlink(sim.EntryPath()), "/dev/null");
}

TEST_F(LumiforgeSim, VanishesOnTheFirstFrame) {
    SimProcess sim({"--vanish"});
    Line line(sim.EntryPath());
    ASSERT_TRUE(line.ok());
    line.Write({0x2A, 0x53, 0x0D});
    // WaitExit returns an empty optional while the simulator runs, and that does not equal 0, so a
    // hang fails here too.
    EXPECT_EQ(sim.WaitExit(), 0);
    EXPECT_FALSE(Exists(sim.EntryPath()));
    // The program's side sees the device go away, with no reply.
    pollfd pfd{line.fd(), POLLIN, 0};
    // poll() reports POLLHUP even though only POLLIN was asked for.
    ASSERT_EQ(::poll(&pfd, 1, static_cast<int>(kDeadline.count())), 1);
    EXPECT_NE(pfd.revents & POLLHUP, 0);
    EXPECT_EQ(sim.Output().find("sim: sent"), std::string::npos) << sim.Output();
}

TEST_F(LumiforgeSim, FailsClearlyWhenThePortsFolderCannotBeMade) {
    // A file in the folder's place stops even root, which missing permissions would not. The
    // temporary stream closes at the end of the statement, before the simulator starts.
    std::ofstream(home_.path() / "Tarvesk Projector") << "a file where the folder should be";
    // With Wait::kReady the constructor would throw, and the exit status and message could not be
    // checked.
    SimProcess sim({}, SimProcess::Wait::kNone);
    EXPECT_EQ(sim.WaitExit(), 1);
    EXPECT_NE(sim.ErrorOutput().find("lumiforge-sim: cannot enter COM7"), std::string::npos)
        << sim.ErrorOutput();
    EXPECT_EQ(sim.Output(), "");
}

struct CommandLineCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* stdoutText;
    const char* stderrText;

    // Found by gtest through the argument's type; without it a failure would print the struct as
    // raw bytes.
    friend void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.name; }
};

class LumiforgeSimCommandLine : public LumiforgeSim,
                                public ::testing::WithParamInterface<CommandLineCase> {};

TEST_P(LumiforgeSimCommandLine, EndsAtOnceWithoutAnEntry) {
    SimProcess sim(GetParam().args, SimProcess::Wait::kNone);
    EXPECT_EQ(sim.WaitExit(), GetParam().status);
    EXPECT_NE(sim.Output().find(GetParam().stdoutText), std::string::npos) << sim.Output();
    EXPECT_NE(sim.ErrorOutput().find(GetParam().stderrText), std::string::npos)
        << sim.ErrorOutput();
    // The folder itself must be missing, not just the entry, so the command line has to be dealt
    // with before anything is created on disk.
    EXPECT_FALSE(fs::exists(platform::PortsFolder()));
}

// Values come both as a separate argument and after an equals sign. The -5 must be taken as the
// value of --delay and refused there, not reported as an unknown option. 256 lies just past the
// temperature range.
INSTANTIATE_TEST_SUITE_P(
    Options, LumiforgeSimCommandLine,
    ::testing::Values(
        CommandLineCase{"Help", {"--help"}, 0, "--odd-version", ""},
        CommandLineCase{"ComTooHigh", {"--com", "255"}, 2, "", "--com needs a number"},
        CommandLineCase{"ComNotANumber", {"--com=7x"}, 2, "", "--com needs a number"},
        CommandLineCase{"ComMissing", {"--com"}, 2, "", "--com needs a number"},
        CommandLineCase{"DelayNegative", {"--delay", "-5"}, 2, "", "--delay needs"},
        CommandLineCase{"TemperatureTooHigh",
                        {"--temperature", "256"},
                        2,
                        "",
                        "--temperature needs degrees from 0 to 255"},
        CommandLineCase{"HoursNotANumber", {"--hours=12h"}, 2, "", "--hours needs hours"},
        CommandLineCase{"Unknown", {"--loud"}, 2, "", "unknown option --loud"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
