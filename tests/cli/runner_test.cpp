// lumiforge-cli against the projector simulator over a pseudo-terminal: the
// window's lines and the JSON objects for every command, the exit statuses,
// the trace kept on standard error, the saved current and a clean stop; and
// standard descriptors that are closed, full or a pipe nobody reads.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli.h"
#include "cli_process.h"
#include "platform/printable.h"
#include "platform/profile.h"
#include "support/elapsed_times.h"
#include "support/guarded_fifo.h"
#include "support/scoped_config_home.h"
#include "support/scoped_env.h"
#include "support/sim_process.h"
#include "support/stdout_capture.h"

namespace {

using test_support::CliProcess;
using test_support::SimProcess;

class RunnerTest : public ::testing::Test {
  protected:
    std::string Com(const SimProcess& sim) const { return std::to_string(sim.ComNumber()); }

    // The settings store exactly where the window reads it.
    std::filesystem::path Store() const {
        return platform::profile::SettingsFile("Tarvesk Projector", "lumiforge");
    }
    UINT SavedCurrent() const {
        return platform::profile::ReadInt(Store(), "Settings", "Current", 127);
    }

    test_support::ScopedConfigHome home;
};

TEST_F(RunnerTest, EveryCommandPrintsTheWindowsLogLine) {
    SimProcess sim({"--temperature", "25", "--hours", "40000"});
    const auto run =
        CliProcess::Run({"--com", Com(sim), "power-on", "led-on", "led-status", "led-off",
                         "led-status", "temperature", "work-time", "reset-work-time", "work-time",
                         "refresh-hdmi", "version", "set-current", "200", "power-down"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "Power On:\t\t[DONE]\n"
              "Set LED On:\t\t[DONE]\n"
              "LED Status:\t\t[  On]\n"
              "Set LED Off:\t\t[DONE]\n"
              "LED Status:\t\t[ OFF]\n"
              "Get Temperature: 25 \xE2\x84\x83\n"
              "Get Work Time: 40000 hour\n"
              "Reset Work Time:\t[DONE]\n"
              "Get Work Time: 0 hour\n"
              "Refresh HDMI:\t\t[DONE]\n"
              "SW Version:\tUVLE-405 FW 2.07 build 31\n"
              "Set Current:\t\t[DONE]\n"
              "Power Down:\t\t[DONE]\n");
    EXPECT_EQ(run.err, "") << "no trace without --trace";
}

TEST_F(RunnerTest, EveryRefusedCommandPrintsTheWindowsFailureLineAndStatusOne) {
    SimProcess sim({"--bad-reply"});
    const auto run =
        CliProcess::Run({"--com", Com(sim), "power-on", "power-down", "led-on", "led-off",
                         "led-status", "temperature", "work-time", "reset-work-time",
                         "refresh-hdmi", "version", "set-current", "7"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out,
              "Power On:\t\t[FAIL]\n"
              "Power Down:\t\t[FAIL]\n"
              "Set LED On:\t\t[FAIL]\n"
              "Set LED Off:\t\t[FAIL]\n"
              "LED Status:\t\t[FAIL]\n"
              "Get Temperature:\t[FAIL]\n"
              "Get Work Time:\t\t[FAIL]\n"
              "Reset Work Time:\t[FAIL]\n"
              "Refresh HDMI:\t\t[FAIL]\n"
              "SW Version:\t\t[FAIL]\n"
              "Set Current:\t\t[FAIL]\n");
}

TEST_F(RunnerTest, JsonGivesOneObjectPerCommandWithTheFramesOfTheLine) {
    SimProcess sim({"--temperature", "25", "--hours", "40000"});
    const auto run = CliProcess::Run({"--json", "--com", Com(sim), "power-on", "led-status",
                                      "temperature", "work-time", "version", "set-current", "200"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(
        test_support::WithoutElapsedTimes(run.out),
        "{\"command\":\"power-on\",\"ok\":true,\"value\":null,\"sent\":[\"2A-FA-0D\"],"
        "\"received\":[\"2A-FA-00-0D\"]}\n"
        "{\"command\":\"led-status\",\"ok\":true,\"value\":\"off\",\"sent\":[\"2A-53-0D\"],"
        "\"received\":[\"2A-47-00-0D\"]}\n"
        "{\"command\":\"temperature\",\"ok\":true,\"value\":25,\"sent\":[\"2A-4E-0D\"],"
        "\"received\":[\"2A-4E-19-0D\"]}\n"
        "{\"command\":\"work-time\",\"ok\":true,\"value\":40000,\"sent\":[\"2A-4F-0D\"],"
        "\"received\":[\"2A-4F-40-9C-0D\"]}\n"
        "{\"command\":\"version\",\"ok\":true,\"value\":\"UVLE-405 FW 2.07 build 31\","
        "\"sent\":[\"2A-F5-0D\"],\"received\":[\"55-56-4C-45-2D-34-30-35-20-46-57-20-32-2E-30-"
        "37-20-62-75-69-6C-64-20-33-31\"]}\n"
        "{\"command\":\"set-current\",\"ok\":true,\"value\":200,"
        "\"sent\":[\"55-07-54-C8-00-C8-00-C8-00-F7\",\"2A-FC-0D\"],"
        "\"received\":[\"2A-54-00-0D\",\"2A-FC-00-0D\"]}\n");
}

TEST_F(RunnerTest, JsonOfAnUnansweredCommandHasNoValueAndNothingReceived) {
    SimProcess sim({"--no-reply"});
    const auto run = CliProcess::Run({"--json", "--com", Com(sim), "temperature"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(test_support::WithoutElapsedTimes(run.out),
              "{\"command\":\"temperature\",\"ok\":false,\"value\":null,\"sent\":[\"2A-4E-0D\"],"
              "\"received\":[]}\n");
}

// The time from the request's first byte to the reply's last, or to the end
// of the wait when none came: never less than the projector took to answer.
TEST_F(RunnerTest, JsonTellsHowLongEachCommandTook) {
    struct Case {
        std::vector<std::string> sim;
        double atLeastMs;
    };
    const Case cases[] = {
        {{"--delay", "800"}, 800.0}, {{"--no-reply"}, 1500.0},  // the link's whole wait for a reply
    };
    for (const Case& c : cases) {
        SimProcess sim(c.sim);
        const auto run =
            CliProcess::Run({"--json", "--com", Com(sim), "temperature", "set-current", "9"});
        const auto times = test_support::ElapsedTimes(run.out);
        ASSERT_EQ(times.size(), 2u) << run.out;
        for (const double ms : times) {
            EXPECT_GE(ms, c.atLeastMs) << c.sim[0] << "\n" << run.out;
        }
    }
}

// A flooded reply leaves filler behind; the next command drops it before its
// request. Those stale bytes are in the trace but were no reply to that command.
TEST_F(RunnerTest, JsonReceivedHoldsNoStaleBytesDroppedBeforeTheRequest) {
    SimProcess sim({"--flood"});
    const auto run = CliProcess::Run({"--json", "--com", Com(sim), "temperature", "work-time"});
    const auto second = run.out.find("{\"command\":\"work-time\"");
    ASSERT_NE(second, std::string::npos) << run.out;
    const std::string workTime = run.out.substr(second);
    const auto received = workTime.find("\"received\":[\"2A-4F-D2-04-0D-");
    ASSERT_NE(received, std::string::npos) << workTime.substr(0, 200);
    EXPECT_EQ(workTime.find("\",\"", received), std::string::npos)
        << "one frame only: " << workTime.substr(received, 80);
}

TEST_F(RunnerTest, ExitStatusTellsAcceptedRefusedUnansweredAndNoPort) {
    struct Case {
        const char* what;
        std::vector<std::string> simArgs;  // empty name: no simulator
        bool withSim;
        int status;
    };
    const Case cases[] = {
        {"accepted", {}, true, 0},
        {"refused", {"--bad-reply"}, true, 1},
        {"no reply", {"--no-reply"}, true, 1},
        {"no port", {}, false, 3},
    };
    for (const Case& c : cases) {
        std::optional<SimProcess> sim;
        // No built-in name reaches COM200, so no host device is tried.
        std::string com = "200";
        if (c.withSim) {
            sim.emplace(c.simArgs);
            com = Com(*sim);
        }
        const auto run = CliProcess::Run({"--com", com, "power-on"});
        EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.err;
        if (!c.withSim) {
            EXPECT_EQ(run.out, "") << c.what;
            EXPECT_EQ(run.err,
                      "lumiforge-cli: COM200 stands for no device\n"
                      "lumiforge-cli: `lumiforge-cli ports` tells more\n");
        }
    }
}

TEST_F(RunnerTest, AnOpenFailureSaysWhyForThePortGiven) {
    // The entry is there but its device is gone: exit 3, and the reason.
    home.LinkPort(9, "/dev/pts/999999");
    const auto run = CliProcess::Run({"--com", "9", "power-on"});
    EXPECT_EQ(run.status, 3);
    EXPECT_NE(run.err.find("COM9 (/dev/pts/999999): missing"), std::string::npos) << run.err;
}

TEST_F(RunnerTest, BadArgumentsAreRefusedWithOneLineBeforeAnyPortIsOpened) {
    SimProcess sim;
    const std::string com = Com(sim);
    const std::vector<std::vector<std::string>> cases = {
        {"--com", com, "bogus"},
        {"--com", com, "set-current", "256"},
        {"--com", com, "set-current", "-1"},
        {"--com", com, "set-current", "12x"},
        {"--com", com, "power-on", "set-current"},
        {"--com", "x", "power-on"},
        {"--com", "255", "power-on"},
        {"--com", "7abc", "power-on"},
        {"--com=", "power-on"},
        {"--com"},
        {"--com", com},
        {"--com", com, "power-on", "--frobnicate"},
        {},
        {"ports", "extra"},
        {"ports", "--pin", "1"},
        {"ports", "--pin", "1", "COM256"},
        // One run, one port: a second --com is no override.
        {"--com", com, "--com", com, "power-on"},
        {"--com=" + com, "--com", "200", "power-on"},
        // Echoed arguments that would drive the terminal or break the line.
        {"--com", com, "\x1B[31m"},
        {"--com", "7\n8", "power-on"},
        {"--com", com, "set-current", "1\r\x1B]0;x\x07"},
        {"--\x9B"
         "2J"},
        {"ports", "\nlumiforge-cli: forged"},
    };
    for (const auto& args : cases) {
        const auto run = CliProcess::Run(args);
        std::string shown;
        for (const auto& a : args) {
            shown += a + " ";
        }
        EXPECT_EQ(run.status, 2) << shown;
        EXPECT_EQ(run.out, "") << shown;
        EXPECT_TRUE(run.err.starts_with("lumiforge-cli: ")) << shown << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
        for (const char c : run.err.substr(0, run.err.size() - 1)) {
            const auto byte = static_cast<unsigned char>(c);
            EXPECT_TRUE(byte >= 0x20 && byte < 0x7F) << "raw byte " << int(byte) << ": " << run.err;
        }
    }
    EXPECT_EQ(sim.Output().find("sim: got"), std::string::npos) << sim.Output();
}

TEST_F(RunnerTest, AnEchoedArgumentIsShownEscaped) {
    const auto run = CliProcess::Run({"\x1B[31m"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "lumiforge-cli: unknown command '\\x1B[31m' (see lumiforge-cli --help)\n");
}

TEST_F(RunnerTest, GoesOnAfterAFailureUnlessToldToStop) {
    SimProcess sim({"--bad-reply"});
    const auto on = CliProcess::Run({"--com", Com(sim), "power-on", "led-on"});
    EXPECT_EQ(on.status, 1);
    EXPECT_EQ(on.out, "Power On:\t\t[FAIL]\nSet LED On:\t\t[FAIL]\n");
    const auto stop = CliProcess::Run({"--stop-on-fail", "--com", Com(sim), "power-on", "led-on"});
    EXPECT_EQ(stop.status, 1);
    EXPECT_EQ(stop.out, "Power On:\t\t[FAIL]\n");
}

TEST_F(RunnerTest, SetCurrentIsSavedForTheWindowOnlyWhenTheProjectorAcceptedIt) {
    ASSERT_TRUE(platform::profile::WriteInt(Store(), "Settings", "Current", 50));
    {
        SimProcess refusing({"--bad-reply"});
        EXPECT_EQ(CliProcess::Run({"--com", Com(refusing), "set-current", "200"}).status, 1);
        EXPECT_EQ(SavedCurrent(), 50u);
    }
    {
        SimProcess silent({"--no-reply"});
        EXPECT_EQ(CliProcess::Run({"--com", Com(silent), "set-current", "201"}).status, 1);
        EXPECT_EQ(SavedCurrent(), 50u);
    }
    SimProcess accepting;
    EXPECT_EQ(CliProcess::Run({"--com", Com(accepting), "set-current", "200"}).status, 0);
    EXPECT_EQ(SavedCurrent(), 200u);
    EXPECT_TRUE(accepting.WaitForOutput("LED currents 200,200,200")) << accepting.Output();
}

TEST_F(RunnerTest, AVersionTextWithEscapeSequencesIsPrintedEscaped) {
    // A title change, a bell, a screen clear, a per-cent sign and a backslash.
    SimProcess sim({"--version-text", "\x1B]0;pwned\x07\x1B[2J%s\\"});
    const auto run = CliProcess::Run({"--com", Com(sim), "version"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "SW Version:\t\\x1B]0;pwned\\x07\\x1B[2J%s\\\\ \n");
    const auto json = CliProcess::Run({"--json", "--com", Com(sim), "version"});
    EXPECT_NE(json.out.find("\"value\":\"\\\\x1B]0;pwned\\\\x07\\\\x1B[2J%s\\\\\\\\ \""),
              std::string::npos)
        << json.out;
    EXPECT_EQ(json.out.find('\x1B'), std::string::npos);
}

TEST_F(RunnerTest, TraceGoesToStandardErrorAndLeavesStandardOutputParseable) {
    SimProcess sim;
    const auto run = CliProcess::Run({"--trace", "--json", "--com", Com(sim), "power-on"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(test_support::WithoutElapsedTimes(run.out),
              "{\"command\":\"power-on\",\"ok\":true,\"value\":null,\"sent\":[\"2A-FA-0D\"],"
              "\"received\":[\"2A-FA-00-0D\"]}\n");
    const std::string open = "INFO: [COM " + Com(sim) + "] Open SUCCESS!\n";
    EXPECT_EQ(run.err, open + "SEND[  3]: 2A-FA-0D\nRECV[  4]: 2A-FA-00-0D\n");
}

TEST_F(RunnerTest, SigtermBetweenExchangesClosesThePortWithNothingHalfSent) {
    SimProcess sim({"--delay", "300"});
    CliProcess cli({"--com", Com(sim), "power-on", "power-on", "power-on", "power-on", "power-on",
                    "power-on"});
    ASSERT_TRUE(sim.WaitForOutput("sim: got 2A-FA-0D")) << sim.Output();
    ::kill(cli.Pid(), SIGTERM);
    const auto run = cli.Wait();
    EXPECT_EQ(run.status, 128 + SIGTERM) << run.err;
    // The exchange under way ran to its end; no later one began.
    EXPECT_TRUE(run.out == "Power On:\t\t[DONE]\n" || run.out ==
                                                          "Power On:\t\t[DONE]\n"
                                                          "Power On:\t\t[DONE]\n")
        << run.out;
    EXPECT_EQ(sim.Output().find("skipped"), std::string::npos) << sim.Output();
    // The port was given back: the next run opens it.
    EXPECT_EQ(CliProcess::Run({"--com", Com(sim), "power-down"}).status, 0);
}

// A port opened while a standard descriptor is closed would take its number;
// whatever the runner then writes there would go to the projector.
TEST_F(RunnerTest, ClosedStandardDescriptorsNeverReachTheProjector) {
    using Sink = CliProcess::Sink;
    struct Case {
        const char* what;
        CliProcess::Descriptors descriptors;
    };
    const Case cases[] = {
        {"output closed", {.out = Sink::kClosed}},
        {"error closed", {.err = Sink::kClosed}},
        {"all three closed", {.inputClosed = true, .out = Sink::kClosed, .err = Sink::kClosed}},
    };
    for (const Case& c : cases) {
        SimProcess sim;
        const auto run = CliProcess::Run(
            {"--trace", "--json", "--com", Com(sim), "power-on", "led-on"}, c.descriptors);
        EXPECT_EQ(run.status, 0) << c.what << "\n" << run.err;
        // The second exchange's reply is in, so everything the runner wrote
        // to the line has been seen.
        ASSERT_TRUE(sim.WaitForOutput("sim: sent 2A-4B-00-0D")) << c.what << sim.Output();
        const std::string seen = sim.Output();
        EXPECT_EQ(seen.find("skipped"), std::string::npos) << c.what << seen;
        EXPECT_EQ(seen.find("sim: got 2A-FA-0D"), seen.rfind("sim: got 2A-FA-0D")) << c.what;
        // The port was closed and is free for the next run.
        EXPECT_EQ(CliProcess::Run({"--com", Com(sim), "power-down"}).status, 0) << c.what;
    }
}

// A record that did not arrive is no success: the exchange under way ends,
// no further command is sent, the port is closed, one line says why.
TEST_F(RunnerTest, OutputThatCannotBeWrittenEndsTheRunWithStatusFour) {
    using Sink = CliProcess::Sink;
    struct Case {
        const char* what;
        std::vector<std::string> options;
        CliProcess::Descriptors descriptors;
        const char* reason;
    };
    const Case cases[] = {
        {"lines on a full disk", {}, {.out = Sink::kFull}, "No space left on device"},
        {"JSON on a full disk", {"--json"}, {.out = Sink::kFull}, "No space left on device"},
        {"lines into a pipe nobody reads", {}, {.out = Sink::kNoReader}, "Broken pipe"},
        {"lines into a pipe nobody reads, SIGPIPE ignored",
         {},
         {.out = Sink::kNoReader, .ignoredSignals = {SIGPIPE}},
         "Broken pipe"},
        {"the trace on a full disk", {"--trace"}, {.err = Sink::kFull}, nullptr},
    };
    for (const Case& c : cases) {
        SimProcess sim;
        std::vector<std::string> args = c.options;
        for (const char* arg : {"--com", "", "power-on", "led-on", "led-off"}) {
            args.emplace_back(*arg != '\0' ? arg : Com(sim));
        }
        const auto run = CliProcess::Run(args, c.descriptors);
        EXPECT_EQ(run.status, cli::kOutputFailed) << c.what << "\n" << run.err;
        if (c.reason != nullptr) {
            EXPECT_EQ(run.err,
                      "lumiforge-cli: the result of power-on could not be written to standard "
                      "output: " +
                          std::string(c.reason) + "; the port is closed\n")
                << c.what;
        }
        if (c.reason != nullptr) {
            ASSERT_TRUE(sim.WaitForOutput("sim: sent 2A-FA-00-0D")) << c.what << sim.Output();
        } else {
            // The trace failed with its open line, before any command.
            EXPECT_EQ(run.out, "") << c.what;
            EXPECT_EQ(sim.Output().find("2A-FA-0D"), std::string::npos) << c.what << sim.Output();
        }
        EXPECT_EQ(sim.Output().find("2A-4B-0D"), std::string::npos) << c.what << sim.Output();
        EXPECT_EQ(CliProcess::Run({"--com", Com(sim), "power-down"}).status, 0) << c.what;
    }
}

// A reader gone is a failed write like a full disk: said, and status 4, not
// an end by SIGPIPE with nothing said.
TEST_F(RunnerTest, HelpThatCannotBeWrittenIsNoSuccess) {
    using Sink = CliProcess::Sink;
    struct Case {
        CliProcess::Descriptors descriptors;
        const char* why;
    };
    const Case cases[] = {
        {{.out = Sink::kFull}, "No space left on device"},
        {{.out = Sink::kNoReader}, "Broken pipe"},
        {{.out = Sink::kNoReader, .ignoredSignals = {SIGPIPE}}, "Broken pipe"},
    };
    for (const Case& c : cases) {
        const auto run = CliProcess::Run({"--help"}, c.descriptors);
        EXPECT_EQ(run.status, cli::kOutputFailed) << c.why;
        EXPECT_EQ(run.err, "lumiforge-cli: standard output could not be written: " +
                               std::string(c.why) + "\n");
    }
}

// The projector took the value, so its line says DONE; that it was not kept
// for the window is said on standard error and in the status.
TEST_F(RunnerTest, AnAcceptedCurrentThatCannotBeSavedSaysWhyAndEndsWithStatusFive) {
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> block;
    };
    std::optional<test_support::GuardedFifo> fifo;
    const Case cases[] = {
        {"a folder", [](const auto& file) { std::filesystem::create_directories(file); }},
        {"a FIFO", [&fifo](const auto& file) { fifo.emplace(file); }},
        {"a link to a device",
         [](const auto& file) { std::filesystem::create_symlink("/dev/null", file); }},
    };
    SimProcess sim;
    for (const Case& c : cases) {
        std::filesystem::remove_all(Store());
        std::filesystem::create_directories(Store().parent_path());
        c.block(Store());
        const auto run = CliProcess::Run({"--com", Com(sim), "set-current", "180", "power-on"});
        EXPECT_EQ(run.status, cli::kNotSaved) << c.what << "\n" << run.err;
        EXPECT_EQ(run.out, "Set Current:\t\t[DONE]\nPower On:\t\t[DONE]\n") << c.what;
        EXPECT_TRUE(run.err.starts_with(
            "lumiforge-cli: the current 180 was accepted but not saved: " + Store().string()))
            << c.what << "\n"
            << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << c.what << "\n" << run.err;
        fifo.reset();
    }
}

// The store's reason is already a line for the terminal: a folder name with an
// escape sequence in it reaches standard error escaped once, not twice.
TEST_F(RunnerTest, AnUnsavedCurrentNamesAHostileFolderEscapedOnce) {
    SimProcess sim;
    const auto hostile = home.path() / "cfg\x1B[2J";
    const test_support::ScopedEnv config("XDG_CONFIG_HOME", hostile.c_str());
    const auto ports = hostile / "Tarvesk Projector" / "ports";
    std::filesystem::create_directories(ports);
    std::filesystem::create_symlink(sim.DevicePath(), ports / ("COM" + Com(sim)));
    std::filesystem::create_directories(Store());  // a folder where the file belongs
    const auto run = CliProcess::Run({"--com", Com(sim), "set-current", "180"});
    EXPECT_EQ(run.status, cli::kNotSaved) << run.err;
    EXPECT_TRUE(run.err.starts_with("lumiforge-cli: the current 180 was accepted but not saved: " +
                                    printable::Escaped(Store().string()) + ": "))
        << run.err;
}

// A stop signal must not cut set-current between its two frames: the exchange
// finishes, the port is closed, the status tells which. One that was ignored
// when the runner started (nohup, a service) was meant to be, and the run goes
// on to its end.
TEST_F(RunnerTest, AStopSignalDuringSetCurrentLetsItFinishUnlessIgnoredFromTheStart) {
    struct Case {
        int signal;
        bool ignoredAtStart;
    };
    std::vector<Case> cases;
    for (const int signal : {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGPIPE}) {
        cases.push_back({signal, false});
        cases.push_back({signal, true});
    }
    for (const Case& c : cases) {
        const std::string what =
            std::string(sigabbrev_np(c.signal)) + (c.ignoredAtStart ? " ignored" : "");
        SimProcess sim({"--delay", "300"});
        CliProcess::Descriptors start;
        if (c.ignoredAtStart) {
            start.ignoredSignals = {c.signal};
        }
        CliProcess cli({"--com", Com(sim), "set-current", "180", "power-on"}, start);
        ASSERT_TRUE(sim.WaitForOutput("sim: got 55-07-54")) << what << sim.Output();
        ::kill(cli.Pid(), c.signal);
        const auto run = cli.Wait();
        EXPECT_TRUE(sim.WaitForOutput("sim: got 2A-FC-0D")) << what << sim.Output();
        EXPECT_EQ(SavedCurrent(), 180u) << what;
        if (c.ignoredAtStart) {
            EXPECT_EQ(run.status, 0) << what << "\n" << run.err;
            EXPECT_EQ(run.out, "Set Current:\t\t[DONE]\nPower On:\t\t[DONE]\n") << what;
            EXPECT_EQ(run.err, "") << what;
        } else {
            EXPECT_EQ(run.status, 128 + c.signal) << what << "\n" << run.err;
            EXPECT_EQ(run.out, "Set Current:\t\t[DONE]\n") << what;
            EXPECT_EQ(run.err, "lumiforge-cli: stopped by signal " + std::to_string(c.signal) +
                                   "; the port is closed\n")
                << what;
            EXPECT_EQ(sim.Output().find("sim: got 2A-FA-0D"), std::string::npos) << sim.Output();
        }
        EXPECT_EQ(CliProcess::Run({"--com", Com(sim), "power-down"}).status, 0) << what;
        std::filesystem::remove(Store());
    }
}

// A reader that holds a pipe but takes nothing must not keep a stopped run
// alive: one signal ends it, with the exchange under way finished and the port
// given back. A result line that could not go out is still no success.
TEST_F(RunnerTest, OneStopSignalEndsTheRunWhateverTheReadersDo) {
    using Sink = CliProcess::Sink;
    struct Case {
        const char* what;
        CliProcess::Descriptors descriptors;
        int status;
        const char* out;
    };
    const Case cases[] = {
        {"standard error full, output unread",
         {.out = Sink::kCollected, .err = Sink::kFullPipe},
         128 + SIGTERM,
         "Set Current:\t\t[DONE]\n"},
        {"both full", {.out = Sink::kFullPipe, .err = Sink::kFullPipe}, cli::kOutputFailed, ""},
        {"both full and non-blocking",
         {.out = Sink::kFullPipeNonBlocking, .err = Sink::kFullPipeNonBlocking},
         cli::kOutputFailed,
         ""},
    };
    for (const Case& c : cases) {
        SimProcess sim({"--delay", "300"});
        CliProcess cli({"--com", Com(sim), "set-current", "180", "power-on"}, c.descriptors);
        ASSERT_TRUE(sim.WaitForOutput("sim: got 55-07-54")) << c.what << sim.Output();
        ::kill(cli.Pid(), SIGTERM);
        // Nothing is read until the runner has ended by itself; the failsafe
        // only keeps a runner that hangs from hanging the test.
        EXPECT_TRUE(cli.EndsWithin(std::chrono::seconds(60))) << c.what << ": still running";
        const auto run = cli.Wait();
        EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.err;
        EXPECT_EQ(run.out, c.out) << c.what;
        EXPECT_TRUE(sim.WaitForOutput("sim: got 2A-FC-0D")) << c.what << sim.Output();
        EXPECT_EQ(sim.Output().find("sim: got 2A-FA-0D"), std::string::npos) << sim.Output();
        EXPECT_EQ(CliProcess::Run({"--com", Com(sim), "power-down"}).status, 0) << c.what;
    }
}

// A caller may leave standard output non-blocking (O_NONBLOCK on the pipe
// itself); a reader that is merely slow is then waited for, as on any pipe.
TEST_F(RunnerTest, ANonBlockingOutputWaitsForASlowReader) {
    SimProcess sim;
    CliProcess cli({"--trace", "--com", Com(sim), "power-on", "led-on"},
                   {.out = CliProcess::Sink::kFullPipeNonBlocking});
    // The first reply is in and the runner has gone on to its result line:
    // it waits for the reader there, or it has given up and ended.
    ASSERT_TRUE(cli.WaitForError("RECV[  4]: 2A-FA-00-0D\n", std::chrono::seconds(60)));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (char state = cli.State(); state != 'S' && state != 'Z' && state != '?' &&
                                   std::chrono::steady_clock::now() < deadline;
         state = cli.State()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto run = cli.Wait();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Power On:\t\t[DONE]\nSet LED On:\t\t[DONE]\n");
}

// Without --com the runner scans as Open COM does; in this process, where the
// built-in names resolve under an empty folder, so no host device is reached.
TEST_F(RunnerTest, WithoutComTheFirstPortThatOpensIsUsed) {
    home.LinkPort(3, "/dev/pts/999999");  // a dangling entry is passed over
    SimProcess sim({"--com", "12"});
    const char* argv[] = {"lumiforge-cli", "power-on"};
    test_support::StdoutCapture out;
    EXPECT_EQ(cli::Main(2, argv), 0);
    EXPECT_EQ(out.Take(), "Power On:\t\t[DONE]\n");
}

TEST_F(RunnerTest, WithoutComAndNoPortTheStatusIsThree) {
    home.LinkPort(3, "/dev/pts/999999");
    const char* argv[] = {"lumiforge-cli", "power-on"};
    test_support::StdoutCapture out;
    EXPECT_EQ(cli::Main(2, argv), 3);
    EXPECT_EQ(out.Take(), "");
}

}  // namespace
