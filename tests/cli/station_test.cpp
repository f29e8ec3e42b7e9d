// lumiforge-cli station against simulators made and removed while it runs:
// a projector plugged in is checked once, several side by side, one pulled out
// mid-run, one plugged in again, a port held by another program, a stop in the
// middle of a command, and records that cannot be written.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli.h"
#include "cli_process.h"
#include "platform/port_names.h"
#include "support/child_process.h"
#include "support/elapsed_times.h"
#include "support/pty_pair.h"
#include "support/sim_process.h"
#include "support/stdout_capture.h"

namespace {

using test_support::CliProcess;
using test_support::SimProcess;
using namespace std::chrono_literals;

constexpr auto kFailsafe = 60s;
constexpr std::string_view kReady = "waiting for projectors to be plugged in";

// A station started and watching: ports plugged in from here on arrive.
class Station {
  public:
    explicit Station(std::vector<std::string> args, CliProcess::Descriptors descriptors = {})
        : process_(WithStation(std::move(args)), descriptors) {
        ready_ = process_.WaitForError(kReady, kFailsafe);
    }

    bool Ready() const { return ready_; }
    CliProcess& Process() { return process_; }
    bool WaitForRecord(std::string_view text) { return process_.WaitForOutput(text, kFailsafe); }
    CliProcess::Ended End() { return process_.Wait(); }

  private:
    static std::vector<std::string> WithStation(std::vector<std::string> args) {
        args.insert(args.begin(), "station");
        return args;
    }

    CliProcess process_;
    bool ready_ = false;
};

// The requests a simulator got, as its log lines them up.
std::size_t Requests(const SimProcess& sim) {
    const std::string log = sim.Output();
    std::size_t count = 0;
    for (auto at = log.find("sim: got "); at != std::string::npos;
         at = log.find("sim: got ", at + 1)) {
        ++count;
    }
    return count;
}

TEST(Station, APortPluggedInIsCheckedOnceAndOneThereBeforeIsLeftAlone) {
    SimProcess before({"--com", "40"});
    Station station({"--count", "1", "led-status", "temperature"});
    ASSERT_TRUE(station.Ready());
    SimProcess plugged({"--com", "41"});
    const auto ended = station.End();
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_TRUE(std::regex_match(ended.out, std::regex("COM41 PASS 2/2 [0-9]+\\.[0-9] s\n")))
        << ended.out;
    EXPECT_NE(ended.err.find("left alone as there already: COM40"), std::string::npos) << ended.err;
    EXPECT_EQ(Requests(plugged), 2u) << plugged.Output();
    EXPECT_EQ(Requests(before), 0u) << before.Output();
}

// With --now the station takes every port there at the start, built-in names
// too: so it runs in this process, where those resolve under an empty folder
// and no host device is reached, on a thread of its own, so that only that
// thread holds the stop signals back.
TEST(Station, NowChecksThePortsThereAtTheStart) {
    SimProcess before({"--com", "42"});
    test_support::StdoutCapture out;
    int status = -1;
    std::thread([&status] {
        const char* argv[] = {"lumiforge-cli", "station", "--now", "--count", "1", "power-on"};
        status = cli::Main(6, argv);
    }).join();
    const std::string records = out.Take();
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(records.starts_with("COM42 PASS 1/1 ")) << records;
}

// The record of the first failure is the runner's line for it; with
// --stop-on-fail nothing more is sent to that projector.
TEST(Station, AFailingProjectorIsRecordedWithTheRunnersLine) {
    struct Case {
        std::vector<std::string> options;
        std::size_t requests;
    };
    const Case cases[] = {{{}, 3}, {{"--stop-on-fail"}, 1}};
    for (const Case& c : cases) {
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--count", "1", "led-status", "temperature", "power-on"});
        Station station(args);
        ASSERT_TRUE(station.Ready());
        SimProcess refusing({"--com", "43", "--bad-reply"});
        const auto ended = station.End();
        EXPECT_EQ(ended.status, 1) << ended.err;
        EXPECT_EQ(ended.out, "COM43 FAIL led-status: LED Status:\t\t[FAIL]\n");
        EXPECT_EQ(Requests(refusing), c.requests) << refusing.Output();
    }
}

// Two projectors at once: each gets its own run, its own record and its own
// marked trace, and one that never answers holds up no other.
TEST(Station, ProjectorsSideBySideAndASilentOneHoldsUpNoOther) {
    Station station({"--json", "--trace", "--count", "2", "led-status", "temperature", "version"});
    ASSERT_TRUE(station.Ready());
    SimProcess silent({"--com", "44", "--no-reply"});
    SimProcess good({"--com", "45"});
    ASSERT_TRUE(station.WaitForRecord("\"port\":\"COM45\"")) << station.Process().OutputSoFar();
    EXPECT_EQ(station.Process().OutputSoFar().find("COM44"), std::string::npos)
        << "the good projector's record comes while the silent one still waits";
    const auto ended = station.End();
    EXPECT_EQ(ended.status, 1) << ended.err;

    const std::string records = test_support::WithoutElapsedTimes(ended.out);
    const std::regex goodRecord(
        "\\{\"port\":\"COM45\",\"by_id\":null,\"usb\":null,"
        "\"started\":\"20[0-9]{2}-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\\.[0-9]{3}"
        "Z\","
        "\"commands\":\\[\\{\"command\":\"led-status\",\"ok\":true,\"value\":\"off\","
        "\"sent\":\\[\"2A-53-0D\"\\],\"received\":\\[\"2A-47-00-0D\"\\]\\},"
        "\\{\"command\":\"temperature\",.*\\},\\{\"command\":\"version\",.*\\}\\],"
        "\"result\":\"PASS\",\"reason\":null\\}\n"
        "\\{\"port\":\"COM44\",.*\"result\":\"FAIL\","
        "\"reason\":\"led-status: LED Status:\\\\t\\\\t\\[FAIL\\]\"\\}\n");
    EXPECT_TRUE(std::regex_match(records, goodRecord)) << records;

    // Every trace line is marked with its port, and each port's own lines
    // are whole and in order, however the two ports' lines interleave.
    std::string goodTrace;
    std::size_t lines = 0;
    std::size_t start = 0;
    for (std::size_t end; (end = ended.err.find('\n', start)) != std::string::npos;
         start = end + 1) {
        const std::string line = ended.err.substr(start, end + 1 - start);
        if (line.starts_with("lumiforge-cli: ")) {
            continue;
        }
        ++lines;
        EXPECT_TRUE(line.starts_with("COM44: ") || line.starts_with("COM45: ")) << line;
        if (line.starts_with("COM45: ")) {
            goodTrace += line.substr(7);
        }
    }
    EXPECT_TRUE(
        goodTrace.starts_with("INFO: [COM45] Open SUCCESS!\n"
                              "SEND[  3]: 2A-53-0D\n"
                              "RECV[  4]: 2A-47-00-0D\n"
                              "SEND[  3]: 2A-4E-0D\n"))
        << ended.err;
    EXPECT_GE(lines, 7u) << ended.err;
}

// Pulled out in the middle: that run ends as FAIL with the reason, the
// station goes on, and the same port plugged in again is checked again.
TEST(Station, APortPulledOutMidRunFailsAndPluggedInAgainRunsAgain) {
    Station station({"--count", "2", "led-status", "temperature", "work-time", "version"});
    ASSERT_TRUE(station.Ready());
    {
        SimProcess first({"--com", "46", "--delay", "1000"});
        ASSERT_TRUE(first.WaitForOutput("sim: got ", 30s)) << first.Output();
    }
    ASSERT_TRUE(station.WaitForRecord("COM46 FAIL")) << station.Process().OutputSoFar();
    SimProcess again({"--com", "46"});
    const auto ended = station.End();
    EXPECT_EQ(ended.status, 1) << ended.err;
    EXPECT_TRUE(std::regex_match(
        ended.out, std::regex("COM46 FAIL (led-status: LED Status:\t\t\\[FAIL\\] \\(pulled out\\)|"
                              "pulled out after 1/4)\n"
                              "COM46 PASS 4/4 [0-9.]+ s\n")))
        << ended.out;
    EXPECT_EQ(Requests(again), 4u) << again.Output();
}

// A port another program holds is said once, with the listing's reason, and
// never opened: nothing reaches its line.
TEST(Station, APortHeldElsewhereIsReportedOnceAndNeverOpened) {
    test_support::PtyPair pair;
    const test_support::SleepHolding holder(pair.SlavePath());
    ASSERT_TRUE(holder.ok());
    Station station({"--count", "1", "power-on"});
    ASSERT_TRUE(station.Ready());
    std::filesystem::create_directories(platform::PortsFolder());
    const auto entry = platform::PortsFolder() / "COM47";
    std::filesystem::create_symlink(pair.SlavePath(), entry);
    if (!station.Process().WaitForError("COM47", kFailsafe)) {
        const auto ended = station.End();
        FAIL() << ended.status << "\n" << ended.out << ended.err;
    }
    SimProcess good({"--com", "48"});
    const auto ended = station.End();
    std::filesystem::remove(entry);
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_TRUE(ended.out.starts_with("COM48 PASS")) << ended.out;
    const auto said = ended.err.find("lumiforge-cli: COM47 (");
    ASSERT_NE(said, std::string::npos) << ended.err;
    EXPECT_NE(ended.err.find("not checked", said), std::string::npos) << ended.err;
    EXPECT_EQ(ended.err.find("COM47", ended.err.find('\n', said)), std::string::npos)
        << "said once:\n"
        << ended.err;
    EXPECT_EQ(pair.Receive(1, 100ms), "") << "nothing was sent to the held port";
}

// A stop in the middle of Set Current lets both of its frames out; every
// port is closed, the summary follows, and the status tells the signal.
TEST(Station, SigtermMidCommandFinishesItAndSummarises) {
    Station station({"set-current", "42"});
    ASSERT_TRUE(station.Ready());
    SimProcess sim({"--com", "49", "--delay", "1000"});
    ASSERT_TRUE(sim.WaitForOutput("sim: got 55-07-54", 30s)) << sim.Output();
    ASSERT_EQ(::kill(station.Process().Pid(), SIGTERM), 0);
    const auto ended = station.End();
    EXPECT_EQ(ended.status, 128 + SIGTERM) << ended.err;
    EXPECT_TRUE(sim.WaitForOutput("sim: got 2A-FC-0D")) << sim.Output();
    EXPECT_TRUE(std::regex_match(ended.out, std::regex("COM49 PASS 1/1 [0-9.]+ s\n"
                                                       "1 projector: 1 PASS, 0 FAIL\n")))
        << ended.out;
    EXPECT_NE(ended.err.find("stopped by signal 15; every port is closed"), std::string::npos)
        << ended.err;
}

// A signal ignored when the station started (nohup) stays ignored: the
// station goes on checking projectors until a signal it takes comes.
TEST(Station, ASignalIgnoredFromTheStartStaysIgnored) {
    Station station({"power-on"}, {.ignoredSignals = {SIGHUP}});
    ASSERT_TRUE(station.Ready());
    ASSERT_EQ(::kill(station.Process().Pid(), SIGHUP), 0);
    SimProcess sim({"--com", "51"});
    ASSERT_TRUE(station.WaitForRecord("COM51 PASS")) << station.Process().OutputSoFar();
    ASSERT_EQ(::kill(station.Process().Pid(), SIGTERM), 0);
    const auto ended = station.End();
    EXPECT_EQ(ended.status, 128 + SIGTERM) << ended.err;
    EXPECT_TRUE(ended.out.ends_with("1 projector: 1 PASS, 0 FAIL\n")) << ended.out;
}

// A record that cannot be written ends the station with status 4, after the
// run under way has ended: never reported as done.
TEST(Station, ARecordThatCannotBeWrittenEndsItWithStatusFour) {
    Station station({"--count", "5", "power-on"}, {.out = CliProcess::Sink::kFull});
    ASSERT_TRUE(station.Ready());
    SimProcess sim({"--com", "50"});
    const auto ended = station.End();
    EXPECT_EQ(ended.status, 4);
    EXPECT_NE(ended.err.find("the record of COM50 could not be written to standard output: No "
                             "space left on device"),
              std::string::npos)
        << ended.err;
}

TEST(Station, UsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {"station"},
        {"station", "--com", "3", "power-on"},
        {"station", "--count", "0", "power-on"},
        {"station", "--count", "x", "power-on"},
        {"station", "--count"},
        {"--now", "power-on"},
    };
    for (const auto& args : cases) {
        const auto ended = CliProcess::Run(args);
        EXPECT_EQ(ended.status, 2) << args.back() << ended.err;
        EXPECT_EQ(ended.out, "");
    }
}

}  // namespace
