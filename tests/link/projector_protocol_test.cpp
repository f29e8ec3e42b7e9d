// The projector's command protocol against a scripted device: the frames each
// command sends, the reply test, stray bytes, and what the typed commands read.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "fake_port_fixture.h"
#include "link/projector_codes.h"

namespace link_test {
namespace {

// ---- request frames ----

struct FrameCase {
    // Becomes the test's name through the generator at the end of the suite, so it has to be
    // unique there and made of letters, digits and underscores.
    const char* what;
    // Runs against a device with no answer scripted, so the call's result is ignored and just the
    // bytes written are compared.
    std::function<void(CUartPort&)> send;
    Bytes frame;
};

// FakePortTest already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class RequestFrameTest : public FakePortTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(RequestFrameTest, SendsTheFrameOfTheCommand) {
    GetParam().send(port);
    // Fatal on purpose, since writes[0] is read next. It also checks that SetLedCurrent, left
    // without an acknowledgement, stops after its payload frame and sends no second one.
    ASSERT_EQ(device->writes.size(), 1u);
    EXPECT_EQ(device->writes[0], GetParam().frame);
}

// Builds a payload whose count disagrees with its data: one non-zero byte is stored, yet the count
// says there is nothing to send. Had 0x99 been summed or sent, the frame would differ from the
// expected four bytes.
UartPacket PayloadOfCount(std::int32_t count) {
    UartPacket payload{};
    payload.data[0] = 0x99;  // must not leak into a frame that carries no payload
    payload.count = count;
    return payload;
}

// A short frame is the code between 0x2A and 0x0D, with no length or check byte. The lambda copies
// the code because it runs long after this function has returned.
FrameCase Short(const char* what, BYTE code) {
    return {what, [code](CUartPort& p) { p.Transact(code, nullptr, nullptr); }, {0x2A, code, 0x0D}};
}

// In the 0x55 frames the last byte is the complement of the low byte of the sum of all bytes
// before it. For three currents of 127: 0x55 + 0x07 + 0x54 = 0xB0, plus 3 * 0x7F gives 0x22D, the
// low byte is 0x2D and its complement 0xD2. With no payload, 0xB0 gives 0x4F. The second byte
// stays 0x07 even when the payload is empty.
INSTANTIATE_TEST_SUITE_P(
    Commands, RequestFrameTest,
    ::testing::Values(
        Short("power_on", projector::kPowerOn), Short("power_down", projector::kPowerDown),
        Short("led_on", projector::kLedOn), Short("led_off", projector::kLedOff),
        Short("reset_time", projector::kResetWorkTime),
        Short("refresh_hdmi", projector::kRefreshHdmi),
        Short("current_commit", projector::kLedCurrentCommit),
        FrameCase{"led_status",
                  [](CUartPort& p) {
                      bool on;
                      p.GetLedState(on);
                  },
                  {0x2A, 0x53, 0x0D}},
        FrameCase{
            "temperature", [](CUartPort& p) { p.GetTemperature(nullptr); }, {0x2A, 0x4E, 0x0D}},
        FrameCase{"work_time", [](CUartPort& p) { p.GetWorkTime(nullptr); }, {0x2A, 0x4F, 0x0D}},
        FrameCase{"version", [](CUartPort& p) { p.GetVersion(nullptr); }, {0x2A, 0xF5, 0x0D}},
        FrameCase{"currents_127",
                  [](CUartPort& p) { p.SetLedCurrent(127, 127, 127); },
                  {0x55, 0x07, 0x54, 0x7F, 0x00, 0x7F, 0x00, 0x7F, 0x00, 0xD2}},
        FrameCase{"currents_255",
                  [](CUartPort& p) { p.SetLedCurrent(255, 255, 255); },
                  {0x55, 0x07, 0x54, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x52}},
        FrameCase{"currents_0",
                  [](CUartPort& p) { p.SetLedCurrent(0, 0, 0); },
                  {0x55, 0x07, 0x54, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x4F}},
        FrameCase{"currents_little_endian_in_order",
                  [](CUartPort& p) { p.SetLedCurrent(0x0102, 0x0304, 0xFFFF); },
                  {0x55, 0x07, 0x54, 0x02, 0x01, 0x04, 0x03, 0xFF, 0xFF, 0x47}},
        FrameCase{"current_payload_empty",
                  [](CUartPort& p) {
                      const UartPacket payload = PayloadOfCount(0);
                      p.Transact(projector::kLedCurrent, &payload, nullptr);
                  },
                  {0x55, 0x07, 0x54, 0x4F}},
        FrameCase{"current_payload_negative",
                  [](CUartPort& p) {
                      // A negative count has to be handled like zero: used as a size without a
                      // check, it would turn into a huge length.
                      const UartPacket payload = PayloadOfCount(-5);
                      p.Transact(projector::kLedCurrent, &payload, nullptr);
                  },
                  {0x55, 0x07, 0x54, 0x4F}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(FakePortTest, AnOversizedPayloadIsCutToWhatTheFrameBufferHolds) {
    UartPacket payload{};
    // More than the frame can carry. The 1024 expected below is the size of the whole frame,
    // header included, so fewer than 1024 payload bytes go out.
    payload.count = 5000;
    port.Transact(projector::kLedCurrent, &payload, nullptr);
    ASSERT_EQ(device->writes.size(), 1u);
    EXPECT_EQ(device->writes[0].size(), 1024u);
}

// ---- the reply test ----

struct CheckCase {
    // The code of the request, which need not be the code in the reply: LED status asks with 0x53
    // and is answered with 0x4B, 0x47 or 0x53.
    BYTE code;
    Bytes reply;
    bool passes;
};

// CheckReply is static and looks just at the bytes it is given, so no port or device is set up
// here.
class CheckReplyTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckReplyTest, AcceptsExactlyTheFormsOfTheCommand) {
    const CheckCase& c = GetParam();
    EXPECT_EQ(CUartPort::CheckReply(c.code, c.reply.data(), static_cast<int>(c.reply.size())),
              c.passes);
}

// Exactly 18 bytes, the shortest length the version cases below show GetVersion accepting; 17 is
// refused there. Changing the text must keep its length.
const Bytes kText18 = {'V', '1', '.', '0', '4', ' ', 'b', 'u', 'i',
                       'l', 'd', ' ', '2', '0', '2', '6', '-', '1'};

// There is no name generator here, so the tests are numbered by position and a row put in the
// middle renumbers those after it. For version, a reply is refused when it has both 0x2A in front
// and 0x0D at the end; either one alone still counts as text.
INSTANTIATE_TEST_SUITE_P(
    Forms, CheckReplyTest,
    ::testing::Values(
        // plain acknowledgements
        CheckCase{0xFA, {0x2A, 0xFA, 0x00, 0x0D}, true},
        CheckCase{0xFA, {0x2A, 0xFA, 0x01, 0x0D}, false},
        CheckCase{0xFA, {0x2A, 0xFB, 0x00, 0x0D}, false},
        CheckCase{0xFA, {0x2B, 0xFA, 0x00, 0x0D}, false},
        CheckCase{0xFA, {0x2A, 0xFA, 0x00, 0x0A}, false},
        CheckCase{0x54, {0x2A, 0x54, 0x00, 0x0D}, true},
        CheckCase{0xFC, {0x2A, 0xFC, 0x00, 0x0D}, true},
        CheckCase{0xFE, {0x2A, 0xFE, 0x00, 0x00, 0x0D}, true},  // any length, framed
        // LED status
        CheckCase{0x53, {0x2A, 0x4B, 0x00, 0x0D}, true},
        CheckCase{0x53, {0x2A, 0x47, 0x00, 0x0D}, true},
        CheckCase{0x53, {0x2A, 0x53, 0x00, 0x0D}, true},
        CheckCase{0x53, {0x2A, 0x4B, 0x01, 0x0D}, false},
        CheckCase{0x53, {0x2A, 0x4E, 0x00, 0x0D}, false},
        // temperature: any status but FF
        CheckCase{0x4E, {0x2A, 0x4E, 0x19, 0x0D}, true},
        CheckCase{0x4E, {0x2A, 0x4E, 0x00, 0x0D}, true},
        CheckCase{0x4E, {0x2A, 0x4E, 0xFF, 0x0D}, false},
        CheckCase{0x4E, {0x2A, 0x4F, 0x19, 0x0D}, false},
        // working hours: exactly five bytes
        CheckCase{0x4F, {0x2A, 0x4F, 0x10, 0x27, 0x0D}, true},
        CheckCase{0x4F, {0x2A, 0x4F, 0x10, 0x0D}, false},
        CheckCase{0x4F, {0x2A, 0x4F, 0x10, 0x27, 0x00, 0x0D}, false},
        CheckCase{0x4F, {0x2A, 0x4E, 0x10, 0x27, 0x0D}, false},
        // version: anything unframed
        CheckCase{0xF5, kText18, true}, CheckCase{0xF5, {0x2A, 'a', 'b', 'c'}, true},
        CheckCase{0xF5, {'a', 'b', 'c', 0x0D}, true},
        CheckCase{0xF5, {0x2A, 'a', 'b', 0x0D}, false},
        // three bytes or fewer never pass
        CheckCase{0xF5, {'a', 'b', 'c'}, false}, CheckCase{0xFA, {0x2A, 0xFA, 0x0D}, false},
        CheckCase{0x4E, {0x2A, 0x4E}, false}, CheckCase{0x53, {}, false}));

// Each call is wrong in one way only: 18 would be a fine length for a version text, and the
// acknowledgement would pass with its true length of 4. So the null pointer and the negative
// length are each what fails.
TEST(CheckReply, NoBytesNeverPass) {
    EXPECT_FALSE(CUartPort::CheckReply(0xF5, nullptr, 18));
    const BYTE ack[] = {0x2A, 0xFA, 0x00, 0x0D};
    EXPECT_FALSE(CUartPort::CheckReply(0xFA, ack, -1));
}

// ---- one exchange ----

struct ExchangeCase {
    const char* what;
    BYTE code;
    Bytes reply;
    bool passes;
    // Without the stray bytes in front; left empty for refused replies, where it is not compared.
    Bytes accepted;  // what the reply packet receives
};

class TransactTest : public FakePortTest, public ::testing::WithParamInterface<ExchangeCase> {};

// The reply is tested whole first, then again from byte 4. With four zeros in front, the second
// test sees 2A-FA-00-0D and passes. With three it sees FA-00-0D, too short and without its 0x2A;
// with five it starts on a zero. Other offsets are not tried.
TEST_P(TransactTest, TestsTheReplyAndAlsoPastFourStrayBytes) {
    const ExchangeCase& c = GetParam();
    AnswerWith(c.reply);
    UartPacket reply{};
    reply.count = -7;  // a failed exchange must leave the packet alone

    EXPECT_EQ(port.Transact(c.code, nullptr, &reply), c.passes);
    if (c.passes) {
        // The count has to shrink along with the data: after four stray bytes, an eight-byte reply
        // is handed over as four.
        EXPECT_EQ(Bytes(reply.data, reply.data + reply.count), c.accepted);
    } else {
        EXPECT_EQ(reply.count, -7);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, TransactTest,
    ::testing::Values(
        ExchangeCase{"ack", 0xFA, {0x2A, 0xFA, 0x00, 0x0D}, true, {0x2A, 0xFA, 0x00, 0x0D}},
        ExchangeCase{"refused", 0xFA, {0x2A, 0xFA, 0x01, 0x0D}, false, {}},
        ExchangeCase{"stray_then_ack",
                     0xFA,
                     {0, 0, 0, 0, 0x2A, 0xFA, 0x00, 0x0D},
                     true,
                     {0x2A, 0xFA, 0x00, 0x0D}},
        ExchangeCase{"three_stray_bytes", 0xFA, {0, 0, 0, 0x2A, 0xFA, 0x00, 0x0D}, false, {}},
        ExchangeCase{"five_stray_bytes", 0xFA, {0, 0, 0, 0, 0, 0x2A, 0xFA, 0x00, 0x0D}, false, {}},
        ExchangeCase{"stray_then_status",
                     0x53,
                     {0, 0, 0, 0, 0x2A, 0x4B, 0x00, 0x0D},
                     true,
                     {0x2A, 0x4B, 0x00, 0x0D}},
        ExchangeCase{"stray_then_hours",
                     0x4F,
                     {0, 0, 0, 0, 0x2A, 0x4F, 0x10, 0x27, 0x0D},
                     true,
                     {0x2A, 0x4F, 0x10, 0x27, 0x0D}},
        ExchangeCase{"version_whole", 0xF5, kText18, true, kText18}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(FakePortTest, OneExchangeDropsStaleInputThenTracesFrameAndReply) {
    // Queued before the request is written, so it must be read and dropped first. The scripted
    // device answers during the write itself, so a drop after sending would throw away the real
    // reply.
    device->Receive({0x2A, 0x47});  // left over from an earlier exchange
    AnswerWith({0x2A, 0x4B, 0x00, 0x0D});
    bool on = false;

    EXPECT_TRUE(port.GetLedState(on));
    EXPECT_TRUE(on);
    // SetUp emptied the capture after opening the port, so this is the trace of this exchange
    // alone, and its order is the order of the steps: read, drop, send, receive.
    EXPECT_EQ(out.Take(),
              "RECV[  2]: 2A-47\n"
              "INFO: Drop 2 bytes:\n"
              "2A-47\n"
              "SEND[  3]: 2A-53-0D\n"
              "RECV[  4]: 2A-4B-00-0D\n");
}

TEST_F(FakePortTest, AClosedPortFailsAtOnceWithoutWaiting) {
    port.Close();
    // Started after Close, so that a pause in closing would not be counted.
    StartClock();
    // The outputs start with values a failure must replace: the calls clear them to false, 0 and
    // "TIMEOUT!" even though nothing was sent.
    bool on = true;
    std::int16_t temperature = 99;
    std::uint16_t hours = 99;
    char text[256] = "unchanged";

    EXPECT_FALSE(port.GetLedState(on));
    EXPECT_FALSE(port.GetTemperature(&temperature));
    EXPECT_FALSE(port.GetWorkTime(&hours));
    EXPECT_FALSE(port.GetVersion(text));
    EXPECT_FALSE(port.SetLedCurrent(1, 2, 3));
    EXPECT_EQ(Elapsed(), 0u);
    EXPECT_FALSE(on);
    EXPECT_EQ(temperature, 0);
    EXPECT_EQ(hours, 0);
    EXPECT_STREQ(text, "TIMEOUT!");
    // Covers Close as well as the five calls, since the capture was last emptied in SetUp: none of
    // them prints a trace line.
    EXPECT_EQ(out.Take(), "");
}

TEST_F(FakePortTest, AFailedWriteEndsTheExchangeWithoutWaiting) {
    device->failWrite = true;
    StartClock();
    EXPECT_FALSE(port.Transact(projector::kPowerOn, nullptr, nullptr));
    // The clock is virtual and moves with the pauses of the code under test, so zero means that
    // the wait for a reply was never entered.
    EXPECT_EQ(Elapsed(), 0u);
}

// ---- typed commands ----

struct LedCase {
    Bytes reply;
    bool result;
    bool on;
};

class LedStateTest : public FakePortTest, public ::testing::WithParamInterface<LedCase> {};

// Three replies are accepted, but only 0x4B reads as on; 0x47 and 0x53 both read as off. A 0x4B
// with status 0x01 is refused, and must then not read as on either.
TEST_P(LedStateTest, ReadsOnOnlyFromAnAcceptedLedOnReply) {
    AnswerWith(GetParam().reply);
    // Starts as the opposite of the expected value, so a call that leaves it untouched fails the
    // test.
    bool on = !GetParam().on;
    EXPECT_EQ(port.GetLedState(on), GetParam().result);
    EXPECT_EQ(on, GetParam().on);
}

INSTANTIATE_TEST_SUITE_P(Replies, LedStateTest,
                         ::testing::Values(LedCase{{0x2A, 0x4B, 0x00, 0x0D}, true, true},
                                           LedCase{{0x2A, 0x47, 0x00, 0x0D}, true, false},
                                           LedCase{{0x2A, 0x53, 0x00, 0x0D}, true, false},
                                           LedCase{{0x2A, 0x4B, 0x01, 0x0D}, false, false}));

struct NumberCase {
    Bytes reply;
    bool result;
    // An int, so that one type holds both the signed 16-bit temperature and hours up to 65535.
    int value;
};

class TemperatureTest : public FakePortTest, public ::testing::WithParamInterface<NumberCase> {};

// The byte is widened without a sign: 0xFE reads as 254, not -2. 0xFF is refused by the reply
// test, which leaves 0 and not 255.
TEST_P(TemperatureTest, ReadsByteTwoOrZero) {
    AnswerWith(GetParam().reply);
    // No case expects -1, so the zero after a refused reply must have been written by the call.
    std::int16_t temperature = -1;
    EXPECT_EQ(port.GetTemperature(&temperature), GetParam().result);
    EXPECT_EQ(temperature, GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Replies, TemperatureTest,
                         ::testing::Values(NumberCase{{0x2A, 0x4E, 0x19, 0x0D}, true, 25},
                                           NumberCase{{0x2A, 0x4E, 0xFE, 0x0D}, true, 254},
                                           NumberCase{{0x2A, 0x4E, 0xFF, 0x0D}, false, 0}));

class WorkTimeTest : public FakePortTest, public ::testing::WithParamInterface<NumberCase> {};

// The low byte comes first: 0x10 + 0x27 * 256 = 16 + 9984 = 10000. 0x8000 and 0xFFFF would come
// out negative if the count passed through a signed 16-bit value.
TEST_P(WorkTimeTest, ReadsAnUnsignedLittleEndianCount) {
    AnswerWith(GetParam().reply);
    std::uint16_t hours = 1;
    EXPECT_EQ(port.GetWorkTime(&hours), GetParam().result);
    EXPECT_EQ(hours, GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Replies, WorkTimeTest,
                         ::testing::Values(NumberCase{{0x2A, 0x4F, 0x10, 0x27, 0x0D}, true, 10000},
                                           NumberCase{{0x2A, 0x4F, 0x00, 0x80, 0x0D}, true, 32768},
                                           NumberCase{{0x2A, 0x4F, 0xFF, 0xFF, 0x0D}, true, 65535},
                                           NumberCase{
                                               {0x2A, 0x4F, 0x10, 0x27, 0x00, 0x0D}, false, 0}));

TEST_F(FakePortTest, CommandsWithoutAnOutParameterAreStillSent) {
    // The device repeats one fixed answer for every write, so it is scripted anew before each
    // command; the temperature reply would be refused as working hours.
    AnswerWith({0x2A, 0x4E, 0x19, 0x0D});
    EXPECT_TRUE(port.GetTemperature(nullptr));
    AnswerWith({0x2A, 0x4F, 0x10, 0x27, 0x0D});
    EXPECT_TRUE(port.GetWorkTime(nullptr));
    AnswerWith(kText18);
    EXPECT_TRUE(port.GetVersion(nullptr));
    EXPECT_EQ(device->writes.size(), 3u);
}

struct VersionCase {
    const char* what;
    Bytes reply;
    bool result;
    std::string text;
};

class VersionTest : public FakePortTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionTest, PassesTheTextOnUnchanged) {
    AnswerWith(GetParam().reply);
    char text[256];
    // Filled with a non-zero byte, so that the NUL checked at the end must come from GetVersion.
    std::memset(text, 0x7E, sizeof text);
    EXPECT_EQ(port.GetVersion(text), GetParam().result);
    // Compared with its length, since the text may hold a NUL of its own.
    const std::string& want = GetParam().text;
    EXPECT_EQ(std::string(text, want.size()), want);
    // The longest case is 255 characters, which puts this NUL in the last byte of the 256-byte
    // buffer.
    EXPECT_EQ(text[want.size()], '\0');
}

Bytes Repeat(size_t n, BYTE value) {
    // Parentheses matter here: braces would mean a list of two bytes, not n copies of one.
    return Bytes(n, value);
}

// Makes an 18-byte reply that is framed as a whole, so the first test refuses it, and byte4
// decides the second test, which starts there. 'V' leaves 14 unframed bytes that pass as text,
// while 0x2A leaves a frame again, which is refused.
Bytes Framed18(BYTE byte4) {
    Bytes reply = {0x2A, 'x', 'x', 'x', byte4};
    // Stops at 17 to leave room for the closing 0x0D: five bytes are there already, so twelve 'v'
    // are added, the twelve in the expected text.
    while (reply.size() < 17) {
        reply.push_back('v');
    }
    reply.push_back(0x0D);
    return reply;
}

// The text with a NUL inside is given its length of 18, as a plain literal would end at the NUL.
// The text read from byte 4 keeps the closing 0x0D as "\r", because nothing is trimmed. A refused
// reply leaves "TIMEOUT!" in the buffer.
INSTANTIATE_TEST_SUITE_P(
    Replies, VersionTest,
    ::testing::Values(VersionCase{"plain", kText18, true, "V1.04 build 2026-1"},
                      VersionCase{"percent_and_nul",
                                  {'U', 'V', ' ', '1', '0', '0', '%', ' ', 0, 'v', '2', '.', '0',
                                   '7', ' ', 'b', '3', '1'},
                                  true,
                                  std::string("UV 100% \0v2.07 b31", 18)},
                      VersionCase{"long_text_cut_to_255", Repeat(300, 'A'), true,
                                  std::string(255, 'A')},
                      VersionCase{"framed_but_text_from_byte_4", Framed18('V'), true,
                                  "V" + std::string(12, 'v') + "\r"},
                      VersionCase{"framed_twice", Framed18(0x2A), false, "TIMEOUT!"},
                      VersionCase{"too_short", Repeat(17, 'A'), false, "TIMEOUT!"}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace link_test
