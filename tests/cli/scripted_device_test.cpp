// lumiforge-cli in this process against a scripted device, for what only a
// script can make a line do when asked: take none or part of a frame.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "platform/fake_comm.h"
#include "support/elapsed_times.h"
#include "support/stdout_capture.h"

namespace {

using platform::fake::FakePort;

constexpr unsigned kCom = 5;

// A line whose output a previous user left stopped takes none of a frame (or
// a part) before the write's time-out: the JSON lists under "sent" only what
// went out, whatever the trace line shows.
TEST(RunnerOnAScriptedDevice, JsonListsAsSentOnlyWhatTheLineTook) {
    struct Case {
        DWORD accepted;
        std::string sent;
        std::string received;
        bool ok;
    };
    const Case cases[] = {
        {0, "[]", "[]", false},
        {2, "[\"2A-FA\"]", "[]", false},
        {MAXDWORD, "[\"2A-FA-0D\"]", "[\"2A-FA-00-0D\"]", true},
    };
    for (const Case& c : cases) {
        const auto device = std::make_shared<FakePort>();
        const platform::fake::Registration registration(kCom, device);
        device->acceptAtMost = c.accepted;
        // The projector answers a whole frame only.
        device->onWrite = [](FakePort& d, const std::vector<BYTE>& frame) {
            if (frame.size() == 3) {
                d.Receive({0x2A, 0xFA, 0x00, 0x0D});
            }
        };
        const std::string com = std::to_string(kCom);
        const char* argv[] = {"lumiforge-cli", "--json", "--com", com.c_str(), "power-on"};
        test_support::StdoutCapture out;
        const int status = cli::Main(5, argv);
        EXPECT_EQ(status, c.ok ? cli::kAllAccepted : cli::kSomeFailed) << c.accepted;
        EXPECT_EQ(test_support::WithoutElapsedTimes(out.Take()),
                  "{\"command\":\"power-on\",\"ok\":" + std::string(c.ok ? "true" : "false") +
                      ",\"value\":null,\"sent\":" + c.sent + ",\"received\":" + c.received + "}\n")
            << c.accepted;
    }
}

}  // namespace
