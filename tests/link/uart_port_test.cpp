// The serial transport against a scripted device: opening and its failures, the
// byte trace, dropping stale input, and the reply wait's polling rules.
#include <gtest/gtest.h>

#include "fake_port_fixture.h"

namespace link_test {
namespace {

// What Open purges once it has a device: pending transfers are aborted and queued bytes cleared,
// in both directions.
constexpr DWORD kPurgeAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
// What a failed read or write purges: the receive side alone. Bytes still queued there are lost
// with it.
constexpr DWORD kPurgeReceive = PURGE_RXABORT | PURGE_RXCLEAR;

// ---- opening ----

struct NameCase {
    std::uint32_t number;
    const char* name;
};

class DeviceNameTest : public ::testing::TestWithParam<NameCase> {};

// The fake records the name it was opened under, so the test sees the exact string that Open
// builds from the number.
TEST_P(DeviceNameTest, PortNumberChoosesTheNameForm) {
    auto device = std::make_shared<FakePort>();
    platform::fake::Registration registration(GetParam().number, device);
    CUartPort port;
    EXPECT_TRUE(port.Open(GetParam().number));
    ASSERT_EQ(device->openedAs.size(), 1u);
    EXPECT_EQ(device->openedAs[0], GetParam().name);
}

// Windows takes plain names only up to COM9; from 10 on, the device namespace prefix is needed. 9
// and 10 stand on either side of that border. The backslashes are doubled for C++, so the real
// name for 10 starts with two backslashes, a dot and one more backslash.
INSTANTIATE_TEST_SUITE_P(Numbers, DeviceNameTest,
                         ::testing::Values(NameCase{0, "COM0"}, NameCase{9, "COM9"},
                                           NameCase{10, "\\\\.\\COM10"},
                                           NameCase{254, "\\\\.\\COM254"}));

TEST(UartOpen, AppliesTimeoutsLineSettingsAndRtsWithoutHandshakes) {
    auto device = std::make_shared<FakePort>();
    // The settings that Open must change start away from the wanted values, so that one it forgot
    // would show up below. XonChar is the opposite case: it has to come through unchanged.
    device->state.BaudRate = 115200;
    device->state.Parity = EVENPARITY;
    device->state.ByteSize = 7;
    device->state.StopBits = TWOSTOPBITS;
    device->state.fDtrControl = DTR_CONTROL_HANDSHAKE;
    device->state.fOutxCtsFlow = 1;
    device->state.fOutxDsrFlow = 1;
    device->state.fOutX = 1;
    device->state.fInX = 1;
    device->state.fDsrSensitivity = 1;
    device->state.fRtsControl = RTS_CONTROL_HANDSHAKE;
    device->state.fNull = 1;
    device->state.fErrorChar = 1;
    device->state.fAbortOnError = 1;
    device->state.XonChar = 0x11;
    platform::fake::Registration registration(kFakeCom, device);
    CUartPort port;

    ASSERT_TRUE(port.Open(kFakeCom));

    ASSERT_TRUE(device->timeouts.has_value());
    // Windows adds the constant to the multiplier times the number of bytes asked for. Reading 4
    // bytes may take 4 * 500 + 5000 = 7000 ms in all, and writing a 3-byte frame 3 * 500 + 2000 =
    // 3500 ms.
    EXPECT_EQ(device->timeouts->ReadIntervalTimeout, 1000u);
    EXPECT_EQ(device->timeouts->ReadTotalTimeoutMultiplier, 500u);
    EXPECT_EQ(device->timeouts->ReadTotalTimeoutConstant, 5000u);
    EXPECT_EQ(device->timeouts->WriteTotalTimeoutMultiplier, 500u);
    EXPECT_EQ(device->timeouts->WriteTotalTimeoutConstant, 2000u);
    ASSERT_TRUE(device->applied.has_value());
    EXPECT_EQ(device->applied->BaudRate, 9600u);
    EXPECT_EQ(device->applied->Parity, NOPARITY);
    EXPECT_EQ(device->applied->ByteSize, 8);
    EXPECT_EQ(device->applied->StopBits, ONESTOPBIT);
    EXPECT_EQ(device->applied->fRtsControl, RTS_CONTROL_ENABLE);
    // No handshake of either kind and no dropped or replaced byte survives
    // from whoever used the port before, also where the line-settings parser
    // keeps them; DTR is raised; what else the port reported stays as it was.
    EXPECT_EQ(device->applied->fDtrControl, DTR_CONTROL_ENABLE);
    EXPECT_EQ(device->applied->fOutxCtsFlow, 0u);
    EXPECT_EQ(device->applied->fOutxDsrFlow, 0u);
    EXPECT_EQ(device->applied->fDsrSensitivity, 0u);
    EXPECT_EQ(device->applied->fOutX, 0u);
    EXPECT_EQ(device->applied->fInX, 0u);
    EXPECT_EQ(device->applied->fNull, 0u);
    EXPECT_EQ(device->applied->fErrorChar, 0u);
    EXPECT_EQ(device->applied->fAbortOnError, 0u);
    EXPECT_EQ(device->applied->fBinary, 1u);
    EXPECT_EQ(device->applied->XonChar, 0x11);
    // One purge for the whole open, so input left from before does not reach the first command.
    EXPECT_EQ(device->purges, std::vector<DWORD>{kPurgeAll});
}

struct ConfigFailure {
    const char* what;
    // Pointer to the fake's switch for the step that is to fail, which lets one test body serve
    // all three steps.
    bool FakePort::*flag;
    bool stateApplied;  // whether SetCommState is reached
};

class OpenConfigFailureTest : public ::testing::TestWithParam<ConfigFailure> {};

// A failed configuration is not a failed open: the handle stays with the object, after the same
// purge as on success, and it takes a Close to let it go.
TEST_P(OpenConfigFailureTest, FailsPurgesAndKeepsTheDeviceUntilClosed) {
    auto device = std::make_shared<FakePort>();
    // shared_ptr has no ->* operator, so the member pointer is applied to the raw pointer.
    device.get()->*GetParam().flag = true;
    platform::fake::Registration registration(kFakeCom, device);
    CUartPort port;

    EXPECT_FALSE(port.Open(kFakeCom));
    EXPECT_EQ(device->applied.has_value(), GetParam().stateApplied);
    EXPECT_EQ(device->purges, std::vector<DWORD>{kPurgeAll});
    EXPECT_TRUE(device->held);

    port.Close();
    EXPECT_FALSE(device->held);
    EXPECT_EQ(device->closes, 1);
}

// The flags follow the order of work in Open: timeouts, reading the state, setting the state. A
// failure in either of the first two ends it before SetCommState; in the third, the fake has noted
// the settings although the call fails.
INSTANTIATE_TEST_SUITE_P(
    Steps, OpenConfigFailureTest,
    ::testing::Values(ConfigFailure{"timeouts", &FakePort::failSetTimeouts, false},
                      ConfigFailure{"get_state", &FakePort::failGetState, false},
                      ConfigFailure{"set_state", &FakePort::failSetState, true}),
    [](const auto& info) { return std::string(info.param.what); });

// The failed open leaves port 3 held by the object, so the next Open has to close it even though
// the caller never had a working port.
TEST(UartOpen, NextOpenReleasesAPortLeftOpenByAFailedConfiguration) {
    auto first = std::make_shared<FakePort>();
    first->failSetState = true;
    auto second = std::make_shared<FakePort>();
    platform::fake::Registration r1(3, first), r2(4, second);
    CUartPort port;

    EXPECT_FALSE(port.Open(3));
    EXPECT_TRUE(port.Open(4));
    EXPECT_FALSE(first->held);
    EXPECT_TRUE(second->held);
}

// The order inside Open matters here: opening before closing would be refused by the device, as
// the object itself still holds it.
TEST(UartOpen, ReopeningTheHeldPortClosesItFirst) {
    auto device = std::make_shared<FakePort>();  // refuses a second open while held
    platform::fake::Registration registration(kFakeCom, device);
    CUartPort port;

    ASSERT_TRUE(port.Open(kFakeCom));
    EXPECT_TRUE(port.Open(kFakeCom));
    EXPECT_EQ(device->closes, 1);
    EXPECT_TRUE(device->held);
}

// The old port is closed before the new one is tried, so a failure does not fall back to it. After
// a failed Open the object has no port at all, and the write below must not reach port 3.
TEST(UartOpen, AFailedOpenLeavesTheObjectClosedAndTheOldPortReleased) {
    auto held = std::make_shared<FakePort>();
    auto missing = std::make_shared<FakePort>();
    missing->refuseOpen = true;
    platform::fake::Registration r1(3, held), r2(4, missing);
    test_support::StdoutCapture out;
    CUartPort port;
    ASSERT_TRUE(port.Open(3));

    EXPECT_FALSE(port.Open(4));
    EXPECT_FALSE(held->held);
    const BYTE frame[] = {0x2A, 0x53, 0x0D};
    EXPECT_FALSE(port.Write(frame, 3));  // closed: nothing written, nothing traced
    EXPECT_TRUE(held->writes.empty());
    EXPECT_EQ(out.Take(), "");
}

// With the open refused there is no handle to purge, unlike a configuration that fails on an open
// device.
TEST(UartOpen, NothingToOpenFailsWithoutPurging) {
    auto missing = std::make_shared<FakePort>();
    missing->refuseOpen = true;
    platform::fake::Registration registration(kFakeCom, missing);
    CUartPort port;
    EXPECT_FALSE(port.Open(kFakeCom));
    EXPECT_TRUE(missing->purges.empty());
}

TEST(UartLifetime, CloseIsHarmlessWhenClosedAndDestructionClosesThePort) {
    auto device = std::make_shared<FakePort>();
    platform::fake::Registration registration(kFakeCom, device);
    {
        CUartPort port;
        // Close on an object that never opened anything must not reach the device. The count of 1
        // below covers one real close out of three calls.
        port.Close();
        ASSERT_TRUE(port.Open(kFakeCom));
        port.Close();
        port.Close();
        EXPECT_EQ(device->closes, 1);
        // Left open on purpose: leaving the block destroys the port, and that gives the second
        // close.
        ASSERT_TRUE(port.Open(kFakeCom));
    }
    EXPECT_FALSE(device->held);
    EXPECT_EQ(device->closes, 2);
}

// Write reports the failure through its result, while DiscardInput returns nothing and simply has
// no effect. Neither prints a trace line, since no byte moved.
TEST(UartClosed, TransfersFailSilently) {
    test_support::StdoutCapture out;
    CUartPort port;
    const BYTE frame[] = {0x2A, 0xFA, 0x0D};
    EXPECT_FALSE(port.Write(frame, 3));
    port.DiscardInput();
    EXPECT_EQ(out.Take(), "");
}

// ---- writing ----

using UartWriteTest = FakePortTest;

// The count in the heading is padded to three places, and the bytes follow as two-digit hex joined
// by dashes.
TEST_F(UartWriteTest, TracesEveryByteWritten) {
    const BYTE frame[] = {0x2A, 0x53, 0x0D};
    EXPECT_TRUE(port.Write(frame, 3));
    EXPECT_EQ(out.Take(), "SEND[  3]: 2A-53-0D\n");
    EXPECT_EQ(device->writes, std::vector<Bytes>{Bytes(frame, frame + 3)});
}

// A null pointer is allowed when the length is zero, and the write counts as a success. The
// heading keeps the space after its colon although no bytes follow.
TEST_F(UartWriteTest, AnEmptyWriteTracesTheHeadingOnly) {
    EXPECT_TRUE(port.Write(nullptr, 0));
    EXPECT_EQ(out.Take(), "SEND[  0]: \n");
}

// The trace line is printed only after a write that succeeded. The failure also costs the three
// bytes that were waiting, because the purge clears the input queue.
TEST_F(UartWriteTest, AFailedWritePurgesTheReceiveSideAndTracesNothing) {
    device->failWrite = true;
    device->Receive({1, 2, 3});
    const BYTE frame[] = {0x2A, 0x53, 0x0D};
    EXPECT_FALSE(port.Write(frame, 3));
    EXPECT_EQ(out.Take(), "");
    EXPECT_EQ(device->purges, std::vector<DWORD>{kPurgeReceive});
    EXPECT_TRUE(device->input.empty());
}

// ---- dropping stale input ----

using DiscardTest = FakePortTest;

// The queue count is asked first, and a count of zero ends the call without a read, which could
// otherwise block until its time-out.
TEST_F(DiscardTest, EmptyQueuePrintsAndReadsNothing) {
    port.DiscardInput();
    EXPECT_EQ(out.Take(), "");
    EXPECT_EQ(device->reads, 0);
}

// The bytes appear twice because two steps print them: the read traces what it got, and the drop
// then lists the same buffer under its own heading.
TEST_F(DiscardTest, WaitingBytesAreReadTracedAndListedAgain) {
    device->Receive({0x01, 0x02, 0x03, 0x04, 0x05});
    port.DiscardInput();
    EXPECT_EQ(out.Take(),
              "RECV[  5]: 01-02-03-04-05\n"
              "INFO: Drop 5 bytes:\n"
              "01-02-03-04-05\n");
    EXPECT_TRUE(device->input.empty());
}

// Without a count there is nothing to size a read by, so the bytes stay queued and a later call
// can still drop them.
TEST_F(DiscardTest, AFailedPollDropsNothing) {
    device->Receive({0x01, 0x02});
    device->failQueueStatus = true;
    port.DiscardInput();
    EXPECT_EQ(out.Take(), "");
    EXPECT_EQ(device->input.size(), 2u);
}

// The drop is sized by the queue count taken before the read, so five places are listed although
// nothing was read; they are zeros because the buffer held zeros. The failed read prints no RECV
// line, and its purge is what empties the queue.
TEST_F(DiscardTest, AFailedReadStillListsTheDropAsZeros) {
    device->Receive({0x01, 0x02, 0x03, 0x04, 0x05});
    device->readPlan.push_back({.fail = true});
    port.DiscardInput();
    EXPECT_EQ(out.Take(),
              "INFO: Drop 5 bytes:\n"
              "00-00-00-00-00\n");
    EXPECT_EQ(device->purges, std::vector<DWORD>{kPurgeReceive});
    EXPECT_TRUE(device->input.empty());
}

// The trace uses the length asked for, not the length delivered: with 2 of 5 bytes read, the last
// three places show the buffer's zeros. A short read counts as a success, so no purge follows.
TEST_F(DiscardTest, AShortReadTracesZerosForTheMissingBytes) {
    device->Receive({0x01, 0x02, 0x03, 0x04, 0x05});
    device->readPlan.push_back({.deliverAtMost = 2});
    port.DiscardInput();
    EXPECT_EQ(out.Take(),
              "RECV[  5]: 01-02-00-00-00\n"
              "INFO: Drop 5 bytes:\n"
              "01-02-00-00-00\n");
    EXPECT_TRUE(device->purges.empty());
}

// ---- waiting for a reply ----

struct WaitCase {
    const char* what;
    // Chooses how many bytes must be waiting before the read: 0xF5 needs 18, while 0x53 is content
    // with the four of kAck.
    BYTE code;
    int arrivesAtPoll;  // the poll before which the reply lands; -1: it never does
    Bytes reply;
    // The number of bytes read into the buffer, or 0 when the wait ran out.
    std::int32_t expected;
    std::string expectedTrace;
    std::uint64_t expectedMs;  // paused time on the virtual clock
};

class WaitReplyTest : public FakePortTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(WaitReplyTest, PollsUntilTheMinimumArrivesThenReadsAllOfIt) {
    const WaitCase& c = GetParam();
    // The fake calls this ahead of each queue poll, counting from 0, so a reply set for poll 2 is
    // missed by the first two polls and found by the third.
    device->beforePoll = [&c](FakePort& d, int poll) {
        if (poll == c.arrivesAtPoll) {
            d.Receive(c.reply);
        }
    };
    BYTE buffer[UartPacket::kCapacity];
    // Started right before the call, so the time measured is that of WaitReply alone.
    StartClock();

    EXPECT_EQ(port.WaitReply(c.code, buffer), c.expected);
    EXPECT_EQ(out.Take(), c.expectedTrace);
    EXPECT_EQ(Elapsed(), c.expectedMs);
    if (c.expected > 0) {
        EXPECT_EQ(Bytes(buffer, buffer + c.expected), c.reply);
    }
}

// The wait goes by the number of bytes and not by what they say: this reply carries 0x4B although
// the cases wait with code 0x53, and the runs of 0x41 below pass or fail by length alone.
const Bytes kAck = {0x2A, 0x4B, 0x00, 0x0D};
const Bytes kSix = {0x2A, 0x4B, 0x00, 0x0D, 0x11, 0x22};
const Bytes k17(17, 0x41);
const Bytes k18(18, 0x41);

// The times are a first pause of 500 ms plus 10 ms for each poll that found too little: two short
// polls give 500 + 2 * 10 = 520, and all 100 give 1500. The retry note needs at least two short
// polls, so a single one stays silent. In version_needs_18 the 17 bytes are never read, which is
// why no RECV line appears.
INSTANTIATE_TEST_SUITE_P(
    Cases, WaitReplyTest,
    ::testing::Values(
        WaitCase{"already_waiting", 0x53, 0, kAck, 4, "RECV[  4]: 2A-4B-00-0D\n", 500},
        WaitCase{"one_short_poll", 0x53, 1, kAck, 4, "RECV[  4]: 2A-4B-00-0D\n", 510},
        WaitCase{"two_short_polls", 0x53, 2, kAck, 4,
                 "RECV[  4]: 2A-4B-00-0D\nINFO: retry 2 times, BytesInQue: 4\n", 520},
        WaitCase{"everything_waiting_is_read", 0x53, 0, kSix, 6, "RECV[  6]: 2A-4B-00-0D-11-22\n",
                 500},
        WaitCase{"version_needs_18", 0xF5, 0, k17, 0, "INFO: retry 100 times, BytesInQue: 17\n",
                 1500},
        WaitCase{"version_18", 0xF5, 0, k18, 18, "RECV[ 18]: " + HexList(k18) + "\n", 500},
        WaitCase{"no_reply", 0x53, -1, kAck, 0, "INFO: retry 100 times, BytesInQue: 0\n", 1500}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(FakePortTest, AFloodIsCappedAtOneBufferAndTheRestStaysQueued) {
    Bytes flood(2000);
    for (size_t i = 0; i < flood.size(); ++i) {
        // The value wraps at 256, so neighbouring bytes differ and the comparison below would
        // notice a shifted or repeated piece.
        flood[i] = static_cast<BYTE>(i);
    }
    device->Receive(flood);
    BYTE buffer[UartPacket::kCapacity];

    EXPECT_EQ(port.WaitReply(0x53, buffer), 1024);
    const Bytes first(flood.begin(), flood.begin() + 1024);
    EXPECT_EQ(out.Take(),
              "WARN: BytesInQue out of range: 1024\nRECV[1024]: " + HexList(first) + "\n");
    // 2000 queued less the 1024 read leaves 976. They are not thrown away here and wait for a
    // later read or drop.
    EXPECT_EQ(device->input.size(), 976u);
}

// The four bytes are in the queue all along, but a poll that fails counts as zero bytes, so the
// wait runs through all its polls and reports 0 in the note.
TEST_F(FakePortTest, AFailedPollCountsAsFindingNothing) {
    device->Receive(kAck);
    device->failQueueStatus = true;
    BYTE buffer[UartPacket::kCapacity];
    EXPECT_EQ(port.WaitReply(0x53, buffer), 0);
    EXPECT_EQ(out.Take(), "INFO: retry 100 times, BytesInQue: 0\n");
}

// The reply comes back only before the second poll, yet the time is still 500 ms and no retry is
// noted: after a failed read the wait polls again without the 10 ms pause.
TEST_F(FakePortTest, AFailedReadIsRetriedAtOnceWithoutCountingAPoll) {
    device->Receive(kAck);
    device->readPlan.push_back({.fail = true});  // its purge empties the queue
    device->beforePoll = [](FakePort& d, int poll) {
        if (poll == 1) {
            d.Receive(kAck);
        }
    };
    BYTE buffer[UartPacket::kCapacity];
    StartClock();

    EXPECT_EQ(port.WaitReply(0x53, buffer), 4);
    EXPECT_EQ(out.Take(), "RECV[  4]: 2A-4B-00-0D\n");
    EXPECT_EQ(Elapsed(), 500u);
}

TEST_F(FakePortTest, AShortReadIsTracedAndTheWaitGoesOn) {
    device->Receive(kAck);
    device->readPlan.push_back({.deliverAtMost = 2});
    device->beforePoll = [](FakePort& d, int poll) {
        if (poll == 1) {
            // Removes what the short read left behind, so that the queue holds exactly one whole
            // reply for the second read.
            d.input.clear();
            d.Receive(kAck);
        }
    };
    BYTE buffer[UartPacket::kCapacity];
    EXPECT_EQ(port.WaitReply(0x53, buffer), 4);
    // The first line shows only two bytes from the device, 2A-4B; the two zeros after them are the
    // buffer's own. The second read starts again at the front of the buffer, so the result is 4
    // and not 6.
    EXPECT_EQ(out.Take(), "RECV[  4]: 2A-4B-00-00\nRECV[  4]: 2A-4B-00-0D\n");
}

TEST_F(FakePortTest, AQueueCountThatNeverTurnsIntoBytesEndsTheWait) {
    // The device claims 18 bytes on every poll but delivers none: the wait must
    // still come to an end instead of freezing its caller.
    device->beforePoll = [](FakePort& d, int) { d.queueReports.push_back(18); };
    BYTE buffer[UartPacket::kCapacity];
    EXPECT_EQ(port.WaitReply(0x53, buffer), 0);
    // Reads that deliver nothing are limited too: the wait gives up after 100 of them.
    EXPECT_EQ(device->reads, 100);
}

}  // namespace
}  // namespace link_test
