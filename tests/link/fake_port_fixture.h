// A CUartPort opened on a scripted device, with standard output captured and
// the virtual clock in place of real pauses.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "link/uart_port.h"
#include "platform/fake_comm.h"
#include "platform/virtual_clock.h"
#include "support/stdout_capture.h"

namespace link_test {

using Bytes = std::vector<BYTE>;
using platform::fake::FakePort;

inline constexpr unsigned kFakeCom = 5;

class FakePortTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(port.Open(kFakeCom));
        device->purges.clear();
        out.Take();
    }

    // Milliseconds the code under test has paused since the call began.
    std::uint64_t Elapsed() const { return platform::virtual_clock::NowMs() - start_; }
    void StartClock() { start_ = platform::virtual_clock::NowMs(); }

    // The device answers every write with these bytes.
    void AnswerWith(const Bytes& reply) {
        device->onWrite = [reply](FakePort& d, const Bytes&) { d.Receive(reply); };
    }

    std::shared_ptr<FakePort> device = std::make_shared<FakePort>();
    platform::fake::Registration registration{kFakeCom, device};
    test_support::StdoutCapture out;
    CUartPort port;

  private:
    std::uint64_t start_ = 0;
};

// "2A-4B-00-0D" for the bytes, as the trace prints them.
inline std::string HexList(const Bytes& bytes) {
    std::string text;
    char pair[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(pair, sizeof pair, i == 0 ? "%02X" : "-%02X", bytes[i]);
        text += pair;
    }
    return text;
}

}  // namespace link_test
