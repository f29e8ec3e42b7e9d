// The byte trace handed to a sink: each frame as bytes with what it was, the
// text exactly as standard output gets it, and standard output left alone.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fake_port_fixture.h"
#include "link/projector_codes.h"
#include "link/trace_sink.h"

namespace link_test {
namespace {

using trace::FrameKind;

class Recorder : public trace::Sink {
  public:
    void Frame(FrameKind kind, std::span<const BYTE> bytes) override {
        frames.emplace_back(kind, Bytes(bytes.begin(), bytes.end()));
    }
    void Text(std::string_view lines) override { text += lines; }

    std::vector<std::pair<FrameKind, Bytes>> frames;
    std::string text;
};

class TraceSinkTest : public FakePortTest {
  protected:
    // Runs exchange once on standard output and once into a fresh sink, on the
    // same script; gives the standard output of the first run.
    std::string BothWays(const std::function<void()>& script,
                         const std::function<void()>& exchange) {
        script();
        exchange();
        const std::string plain = out.Take();
        script();
        trace::SetSink(&sink);
        exchange();
        trace::SetSink(nullptr);
        EXPECT_EQ(out.Take(), "") << "nothing on standard output while a sink takes the trace";
        return plain;
    }

    void TearDown() override { trace::SetSink(nullptr); }

    Recorder sink;
};

TEST_F(TraceSinkTest, StaleInputComesAsDroppedAndTheReplyAsReceived) {
    const Bytes stale = {0x2A, 0x47};
    const Bytes reply = {0x2A, 0x4B, 0x00, 0x0D};
    const std::string plain = BothWays(
        [&] {
            device->Receive(stale);
            AnswerWith(reply);
        },
        [&] {
            bool on = false;
            EXPECT_TRUE(port.GetLedState(on));
        });
    EXPECT_EQ(sink.text, plain);
    EXPECT_EQ(sink.frames, (std::vector<std::pair<FrameKind, Bytes>>{
                               {FrameKind::kDropped, stale},
                               {FrameKind::kSent, {0x2A, 0x53, 0x0D}},
                               {FrameKind::kReceived, reply},
                           }));
}

// The LED current goes out as two exchanges; stale input before the second
// must not be mistaken for the first one's reply, also when reading it fails
// and so no frame of it is seen at all.
TEST_F(TraceSinkTest, ADropWhoseReadFailedLeavesEarlierRepliesAlone) {
    const Bytes ack = {0x2A, 0x54, 0x00, 0x0D};
    const Bytes commitAck = {0x2A, 0xFC, 0x00, 0x0D};
    const auto script = [&] {
        device->onWrite = [&](FakePort& d, const Bytes& frame) {
            d.Receive(frame[0] == 0x55 ? ack : commitAck);
        };
    };
    const auto exchange = [&] {
        ASSERT_TRUE(port.SetLedCurrent(9, 9, 9));
        device->Receive({0x01, 0x02});  // late bytes, waiting before the commit
        device->readPlan.push_back({.fail = true});
        EXPECT_TRUE(port.Transact(projector::kLedCurrentCommit, nullptr, nullptr));
    };
    const std::string plain = BothWays(script, exchange);
    EXPECT_EQ(sink.text, plain);
    std::vector<Bytes> received;
    for (const auto& [kind, bytes] : sink.frames) {
        if (kind == FrameKind::kReceived) {
            received.push_back(bytes);
        }
    }
    ASSERT_EQ(received.size(), 2u) << plain;
    EXPECT_EQ(received[1], commitAck);
}

TEST_F(TraceSinkTest, NotesAndTheirByteListsReachTheSinkAsWholeLines) {
    // A reply that never comes gives the wait's retry note.
    const std::string plain = BothWays(
        [] {}, [&] { EXPECT_FALSE(port.Transact(projector::kPowerOn, nullptr, nullptr)); });
    ASSERT_NE(plain.find("INFO: retry"), std::string::npos) << plain;
    EXPECT_EQ(sink.text, plain);
    EXPECT_EQ(sink.frames.size(), 1u);
}

// A line left stopped by XOFF takes nothing before the write's time-out: the
// trace line still shows the frame, but a sink learns which bytes went out.
TEST_F(TraceSinkTest, WhatTheLineDidNotTakeComesAsUnwritten) {
    struct Case {
        DWORD accepted;
        std::vector<std::pair<FrameKind, Bytes>> frames;
    };
    const Case cases[] = {
        {0, {{FrameKind::kUnwritten, {0x2A, 0x53, 0x0D}}}},
        {2, {{FrameKind::kSent, {0x2A, 0x53}}, {FrameKind::kUnwritten, {0x0D}}}},
        {MAXDWORD, {{FrameKind::kSent, {0x2A, 0x53, 0x0D}}}},
    };
    for (const Case& c : cases) {
        sink.frames.clear();
        sink.text.clear();
        const std::string plain = BothWays([&] { device->acceptAtMost = c.accepted; },
                                           [&] {
                                               bool on = false;
                                               port.GetLedState(on);
                                           });
        EXPECT_NE(plain.find("SEND[  3]: 2A-53-0D\n"), std::string::npos) << plain;
        EXPECT_EQ(sink.text, plain) << c.accepted;
        EXPECT_EQ(sink.frames, c.frames) << c.accepted;
    }
}

// A sink is the setting thread's own: ports used side by side, each on a
// thread of its own, keep their traces apart, and a thread without a sink
// still traces to standard output.
TEST_F(TraceSinkTest, ASinkTakesOnlyTheTraceOfTheThreadThatSetIt) {
    AnswerWith({0x2A, 0x47, 0x00, 0x0D});
    trace::SetSink(&sink);
    Recorder other;
    std::thread([&] {
        bool on = false;
        EXPECT_TRUE(port.GetLedState(on));
    }).join();
    EXPECT_TRUE(sink.frames.empty());
    EXPECT_NE(out.Take().find("SEND[  3]: 2A-53-0D\n"), std::string::npos);

    AnswerWith({0x2A, 0x47, 0x00, 0x0D});
    std::thread([&] {
        trace::SetSink(&other);
        bool on = false;
        EXPECT_TRUE(port.GetLedState(on));
        trace::SetSink(nullptr);
    }).join();
    EXPECT_TRUE(sink.frames.empty());
    EXPECT_EQ(other.frames.size(), 2u);
    EXPECT_EQ(out.Take(), "");
}

TEST(TraceByteList, ListsBytesAsTheTraceLinesDo) {
    const BYTE bytes[] = {0x00, 0x0A, 0xFF};
    EXPECT_EQ(trace::ByteList(bytes), "00-0A-FF");
    EXPECT_EQ(trace::ByteList({}), "");
}

}  // namespace
}  // namespace link_test
