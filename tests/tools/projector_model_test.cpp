// The simulated projector's replies, state, frame parsing and misbehaviours,
// checked against byte sequences written out by hand from the frame tables.
#include "projector_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using sim::Bytes;
using sim::Event;
using sim::Misbehaviour;
using sim::ProjectorModel;

// Feeds each frame in turn and returns the reply to the last one.
Bytes ReplyAfter(ProjectorModel& model, const std::vector<Bytes>& frames) {
    Bytes reply;
    for (const auto& frame : frames) {
        const auto events = model.Feed(frame);
        EXPECT_EQ(events.size(), 1u) << sim::HexBytes(frame);
        // ASSERT macros need a function that returns void, so a wrong count is reported with
        // EXPECT and then leaves here; otherwise events[0] could read from an empty list.
        if (events.size() != 1) {
            return {};
        }
        EXPECT_EQ(events[0].kind, Event::Kind::kFrame);
        EXPECT_EQ(events[0].received, frame);
        reply = events[0].reply;
    }
    return reply;
}

Bytes Short(std::uint8_t code) {
    return {0x2A, code, 0x0D};
}

// After 55 07 54 come three 16-bit currents, low byte first, then a check byte that brings the sum
// of the whole frame to FF modulo 256. Here 55 + 07 + 54 = B0, three times 7F makes it 22D, and 2D
// + D2 = FF.
const Bytes kCurrents127{0x55, 0x07, 0x54, 0x7F, 0x00, 0x7F, 0x00, 0x7F, 0x00, 0xD2};
// Three different values, so that swapped bytes or swapped currents show: 34 12 is 0x1234, CD AB
// is 0xABCD. The sum before the check byte is 26F, and 6F + 90 = FF.
const Bytes kCurrentsMixed{0x55, 0x07, 0x54, 0x34, 0x12, 0xCD, 0xAB, 0x00, 0x01, 0x90};

struct ReplyCase {
    const char* name;
    std::vector<Bytes> frames;  // the last one is the request whose reply is checked
    Bytes reply;

    // gtest finds this through the argument's type and prints the case name instead of a dump of
    // the object.
    friend void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }
};

class ProjectorModelReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ProjectorModelReply, AnswersWithExactBytes) {
    ProjectorModel model;
    EXPECT_EQ(sim::HexBytes(ReplyAfter(model, GetParam().frames)), sim::HexBytes(GetParam().reply));
    EXPECT_EQ(model.pendingBytes(), 0u);
}

// Each row starts from a new model, so its earlier frames are the whole history. An
// acknowledgement repeats the code and adds 00 for done or 01 for refused. The status request 53
// is answered with the code of the LED's state instead, 4B for on and 47 for off. Hours take two
// bytes: D2 04 is 0x04D2, or 1234. Code 54 is refused in a short frame although it is valid in a
// long one.
INSTANTIATE_TEST_SUITE_P(
    Commands, ProjectorModelReply,
    ::testing::Values(
        ReplyCase{"PowerOn", {Short(0xFA)}, {0x2A, 0xFA, 0x00, 0x0D}},
        ReplyCase{"PowerDown", {Short(0xFB)}, {0x2A, 0xFB, 0x00, 0x0D}},
        ReplyCase{"LedOn", {Short(0x4B)}, {0x2A, 0x4B, 0x00, 0x0D}},
        ReplyCase{"LedOff", {Short(0x47)}, {0x2A, 0x47, 0x00, 0x0D}},
        ReplyCase{"StatusAtStartIsOff", {Short(0x53)}, {0x2A, 0x47, 0x00, 0x0D}},
        ReplyCase{"StatusAfterLedOn", {Short(0x4B), Short(0x53)}, {0x2A, 0x4B, 0x00, 0x0D}},
        ReplyCase{"StatusAfterLedOnOff",
                  {Short(0x4B), Short(0x47), Short(0x53)},
                  {0x2A, 0x47, 0x00, 0x0D}},
        ReplyCase{"PowerDownTurnsLedOff",
                  {Short(0xFA), Short(0x4B), Short(0xFB), Short(0x53)},
                  {0x2A, 0x47, 0x00, 0x0D}},
        ReplyCase{"Temperature", {Short(0x4E)}, {0x2A, 0x4E, 36, 0x0D}},
        ReplyCase{"WorkingHoursLowByteFirst", {Short(0x4F)}, {0x2A, 0x4F, 0xD2, 0x04, 0x0D}},
        ReplyCase{"ResetHours", {Short(0xFE)}, {0x2A, 0xFE, 0x00, 0x0D}},
        ReplyCase{"ResetZeroesHours", {Short(0xFE), Short(0x4F)}, {0x2A, 0x4F, 0x00, 0x00, 0x0D}},
        ReplyCase{"RefreshHdmi", {Short(0xF9)}, {0x2A, 0xF9, 0x00, 0x0D}},
        ReplyCase{"AfterCurrents", {kCurrents127, Short(0xFC)}, {0x2A, 0xFC, 0x00, 0x0D}},
        ReplyCase{"UnknownCode", {Short(0x99)}, {0x2A, 0x99, 0x01, 0x0D}},
        ReplyCase{"UnknownZeroCode", {Short(0x00)}, {0x2A, 0x00, 0x01, 0x0D}},
        ReplyCase{"CurrentsCodeInShortFrame", {Short(0x54)}, {0x2A, 0x54, 0x01, 0x0D}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProjectorModelVersion, IsRawTextOfAtLeast18BytesNotStartingWithAsterisk) {
    ProjectorModel model;
    const Bytes reply = ReplyAfter(model, {Short(0xF5)});
    EXPECT_EQ(reply, model.versionText());
    ASSERT_GE(reply.size(), 18u);
    // The replies in the table above open with 2A, so a first byte of 2A would make the text look
    // framed.
    EXPECT_NE(reply[0], 0x2A);
    EXPECT_TRUE(std::none_of(reply.begin(), reply.end(), [](auto b) { return b == 0; }));
}

struct CurrentsCase {
    const char* name;
    // Must be complete and carry a good check byte: one test expects it to be stored, the other
    // spoils its last byte.
    Bytes frame;
    std::array<std::uint16_t, 3> currents;

    friend void PrintTo(const CurrentsCase& c, std::ostream* os) { *os << c.name; }
};

class ProjectorModelCurrents : public ::testing::TestWithParam<CurrentsCase> {};

TEST_P(ProjectorModelCurrents, GoodCheckByteStoresAndAcknowledges) {
    ProjectorModel model;
    EXPECT_EQ(ReplyAfter(model, {GetParam().frame}), (Bytes{0x2A, 0x54, 0x00, 0x0D}));
    EXPECT_EQ(model.currents(), GetParam().currents);
}

TEST_P(ProjectorModelCurrents, WrongCheckByteIsRefusedAndKeepsLastAccepted) {
    ProjectorModel model;
    // Stores nonzero values first; with the starting zeros, a refusal that cleared the currents
    // could not be seen.
    ASSERT_EQ(ReplyAfter(model, {kCurrentsMixed}), (Bytes{0x2A, 0x54, 0x00, 0x0D}));
    for (const std::uint8_t delta : {1, 0x80, 0xFF}) {
        Bytes bad = GetParam().frame;
        // The cast wraps modulo 256, so adding FF subtracts one. From D2 the wrong check bytes are
        // D3, 52 and D1.
        bad.back() = static_cast<std::uint8_t>(bad.back() + delta);
        // One model takes all three bad frames in turn, and ReplyAfter checks that each is
        // consumed whole, so a refusal must leave no bytes behind to spoil the next frame.
        EXPECT_EQ(ReplyAfter(model, {bad}), (Bytes{0x2A, 0x54, 0x01, 0x0D})) << sim::HexBytes(bad);
        EXPECT_EQ(model.currents(), (std::array<std::uint16_t, 3>{0x1234, 0xABCD, 0x0100}));
    }
}

// The check bytes follow the same rule: for All255, B0 + 2FD = 3AD, and AD + 52 = FF. In
// ControlBytesInPayload the 0D that closes a short frame is the first payload byte and must not
// end the long one.
INSTANTIATE_TEST_SUITE_P(
    Frames, ProjectorModelCurrents,
    ::testing::Values(CurrentsCase{"All127", kCurrents127, {127, 127, 127}},
                      CurrentsCase{"All255",
                                   {0x55, 0x07, 0x54, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x52},
                                   {255, 255, 255}},
                      CurrentsCase{"AllZero",
                                   {0x55, 0x07, 0x54, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x4F},
                                   {0, 0, 0}},
                      CurrentsCase{"HighBytesUsed", kCurrentsMixed, {0x1234, 0xABCD, 0x0100}},
                      // Carriage return, XON, XOFF, Ctrl-C and line feed inside a frame are data.
                      CurrentsCase{"ControlBytesInPayload",
                                   {0x55, 0x07, 0x54, 0x0D, 0x11, 0x00, 0x13, 0x03, 0x0A, 0x11},
                                   {0x110D, 0x1300, 0x0A03}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProjectorModelFeed, FrameSplitAtEveryPointWaitsForTheRest) {
    for (const Bytes& frame : {Short(0x53), kCurrentsMixed}) {
        // Both parts hold at least one byte: two splits for the short frame, nine for the long
        // one.
        for (std::size_t split = 1; split < frame.size(); ++split) {
            SCOPED_TRACE(sim::HexBytes(frame) + " split at " + std::to_string(split));
            ProjectorModel model;
            EXPECT_TRUE(model.Feed(std::span(frame).first(split)).empty());
            EXPECT_EQ(model.pendingBytes(), split);
            const auto events = model.Feed(std::span(frame).subspan(split));
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].received, frame);
            EXPECT_EQ(events[0].reply.size(), 4u);
            EXPECT_EQ(model.pendingBytes(), 0u);
        }
    }
}

TEST(ProjectorModelFeed, OneByteAtATime) {
    ProjectorModel model;
    Bytes stream = kCurrents127;
    for (const std::uint8_t code : {0xFC, 0x4B, 0x53}) {
        const Bytes frame = Short(code);
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    Bytes replies;
    for (const std::uint8_t byte : stream) {
        for (const auto& event : model.Feed(std::span(&byte, 1))) {
            replies.insert(replies.end(), event.reply.begin(), event.reply.end());
        }
    }
    // Four frames give four replies in order. The last two are equal because the status request
    // comes after 4B has turned the LED on.
    EXPECT_EQ(sim::HexBytes(replies), "2A-54-00-0D-2A-FC-00-0D-2A-4B-00-0D-2A-4B-00-0D");
}

struct ResyncCase {
    const char* name;
    Bytes input;
    // In the order they must come, each with the bytes it covers; a run of noise is one kSkipped
    // event.
    std::vector<std::pair<Event::Kind, Bytes>> events;
    std::size_t pending;

    friend void PrintTo(const ResyncCase& c, std::ostream* os) { *os << c.name; }
};

class ProjectorModelResync : public ::testing::TestWithParam<ResyncCase> {};

TEST_P(ProjectorModelResync, DropsWhatCannotStartAFrame) {
    ProjectorModel model;
    const auto events = model.Feed(GetParam().input);
    ASSERT_EQ(events.size(), GetParam().events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].kind, GetParam().events[i].first) << i;
        EXPECT_EQ(sim::HexBytes(events[i].received), sim::HexBytes(GetParam().events[i].second))
            << i;
        // Works both ways: skipped bytes must get no reply, and a frame must get one.
        EXPECT_EQ(events[i].reply.empty(), events[i].kind == Event::Kind::kSkipped) << i;
    }
    EXPECT_EQ(model.pendingBytes(), GetParam().pending);
}

constexpr auto kSkip = Event::Kind::kSkipped;
constexpr auto kFrame = Event::Kind::kFrame;

// When a frame breaks off, the search goes on at the next byte that can start one: 2A 4B 2A 53 0D
// skips 2A 4B, because 2A stands where 0D is due. 55 07 54 4F can be a whole frame, as B0 + 4F =
// FF. It is one when 2A follows, but with 00 4F 00 4F 00 62 behind it the frame runs on to ten
// bytes, where 9D + 62 = FF.
INSTANTIATE_TEST_SUITE_P(
    Garbage, ProjectorModelResync,
    ::testing::Values(
        ResyncCase{"NoiseBeforeFrame",
                   {0x00, 0xFF, 0x0D, 0x2A, 0x53, 0x0D},
                   {{kSkip, {0x00, 0xFF, 0x0D}}, {kFrame, {0x2A, 0x53, 0x0D}}},
                   0},
        ResyncCase{"DoubledStart",
                   {0x2A, 0x2A, 0x53, 0x0D},
                   {{kSkip, {0x2A}}, {kFrame, {0x2A, 0x53, 0x0D}}},
                   0},
        ResyncCase{"BrokenShortFrame",
                   {0x2A, 0x4B, 0x2A, 0x53, 0x0D},
                   {{kSkip, {0x2A, 0x4B}}, {kFrame, {0x2A, 0x53, 0x0D}}},
                   0},
        ResyncCase{"LongStartWithoutFixedByte",
                   {0x55, 0x00, 0x2A, 0xFA, 0x0D},
                   {{kSkip, {0x55, 0x00}}, {kFrame, {0x2A, 0xFA, 0x0D}}},
                   0},
        ResyncCase{"LongStartWithWrongCode",
                   {0x55, 0x07, 0x53, 0x2A, 0xFA, 0x0D},
                   {{kSkip, {0x55, 0x07, 0x53}}, {kFrame, {0x2A, 0xFA, 0x0D}}},
                   0},
        ResyncCase{"TwoFramesAfterNoise",
                   {0x0D, 0x2A, 0xFA, 0x0D, 0x2A, 0x4B, 0x0D},
                   {{kSkip, {0x0D}}, {kFrame, {0x2A, 0xFA, 0x0D}}, {kFrame, {0x2A, 0x4B, 0x0D}}},
                   0},
        ResyncCase{"NoiseThenPartialFrame", {0x00, 0x2A, 0x53}, {{kSkip, {0x00}}}, 2},
        ResyncCase{"PartialLongHeader", {0x55, 0x07, 0x54, 0x7F}, {}, 4},
        // A long frame ends where its check byte matches, not after a fixed count.
        ResyncCase{"LongFrameWithoutPayloadThenShortFrame",
                   {0x55, 0x07, 0x54, 0x4F, 0x2A, 0xFA, 0x0D},
                   {{kFrame, {0x55, 0x07, 0x54, 0x4F}}, {kFrame, {0x2A, 0xFA, 0x0D}}},
                   0},
        // Currents of 79 put 4F where an empty frame's check byte would stand.
        ResyncCase{"CurrentThatLooksLikeAnEarlyCheckByte",
                   {0x55, 0x07, 0x54, 0x4F, 0x00, 0x4F, 0x00, 0x4F, 0x00, 0x62},
                   {{kFrame, {0x55, 0x07, 0x54, 0x4F, 0x00, 0x4F, 0x00, 0x4F, 0x00, 0x62}}},
                   0}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain TEST can use this name because the parameterised suite is registered as
// Frames/ProjectorModelCurrents. The input is also a row of the Garbage table; here the replies,
// descriptions and state are checked too.
TEST(ProjectorModelCurrents, AFrameWithoutPayloadIsRefusedAndTheNextFrameAnswered) {
    ProjectorModel model;
    Bytes replies;
    std::vector<std::string> what;
    for (const auto& event : model.Feed(Bytes{0x55, 0x07, 0x54, 0x4F, 0x2A, 0xFA, 0x0D})) {
        replies.insert(replies.end(), event.reply.begin(), event.reply.end());
        what.push_back(event.what);
    }
    // The long frame gets 01, as its check byte is right but it holds no currents; the power
    // command behind it gets 00.
    EXPECT_EQ(sim::HexBytes(replies), "2A-54-01-0D-2A-FA-00-0D");
    EXPECT_EQ(what, (std::vector<std::string>{"LED currents with 0 payload bytes", "power on"}));
    EXPECT_TRUE(model.powered());
    EXPECT_EQ(model.currents(), (std::array<std::uint16_t, 3>{}));
}

struct MisbehaviourCase {
    const char* name;
    Misbehaviour misbehaviour;
    std::vector<Bytes> frames;
    Bytes replyStart;
    std::size_t replySize;  // beyond replyStart, the reply holds filler 00

    friend void PrintTo(const MisbehaviourCase& c, std::ostream* os) { *os << c.name; }
};

class ProjectorModelMisbehaviour : public ::testing::TestWithParam<MisbehaviourCase> {};

TEST_P(ProjectorModelMisbehaviour, ShapesEveryReply) {
    ProjectorModel model(GetParam().misbehaviour);
    const Bytes reply = ReplyAfter(model, GetParam().frames);
    // Taking the first start.size() bytes below is undefined on a shorter reply, so a wrong size
    // ends the test here.
    ASSERT_EQ(reply.size(), GetParam().replySize);
    const Bytes& start = GetParam().replyStart;
    EXPECT_EQ(sim::HexBytes(std::span(reply).first(start.size())), sim::HexBytes(start));
    EXPECT_TRUE(std::all_of(reply.begin() + static_cast<std::ptrdiff_t>(start.size()), reply.end(),
                            [](auto b) { return b == 0; }));
}

// Flags left out keep their defaults. Designated initialisers must follow the members' declaration
// order, so badReply comes before stray and stray before flood in the pairs below.
constexpr Misbehaviour kNoReply{.noReply = true};
constexpr Misbehaviour kBad{.badReply = true};
constexpr Misbehaviour kStray{.stray = true};
constexpr Misbehaviour kFlood{.flood = true};
constexpr Misbehaviour kStrayBad{.badReply = true, .stray = true};
constexpr Misbehaviour kStrayFlood{.stray = true, .flood = true};

// With badReply an acknowledgement carries 01, the temperature becomes FF and the hours reply
// gains a byte before 0D, six instead of five. With stray four 00 bytes come first, so an
// acknowledgement has 4 + 4 = 8 bytes and the hours reply 4 + 5 = 9. With flood the reply is
// filled up to 2000 bytes in all, stray bytes included.
INSTANTIATE_TEST_SUITE_P(
    Options, ProjectorModelMisbehaviour,
    ::testing::Values(
        MisbehaviourCase{"NoReply", kNoReply, {Short(0xFA)}, {}, 0},
        MisbehaviourCase{"NoReplyToVersion", kNoReply, {Short(0xF5)}, {}, 0},
        MisbehaviourCase{"BadAck", kBad, {Short(0xFA)}, {0x2A, 0xFA, 0x01, 0x0D}, 4},
        MisbehaviourCase{"BadStatus", kBad, {Short(0x53)}, {0x2A, 0x47, 0x01, 0x0D}, 4},
        // The byte before 0D is the value here, so other faults are needed.
        MisbehaviourCase{"BadTemperature", kBad, {Short(0x4E)}, {0x2A, 0x4E, 0xFF, 0x0D}, 4},
        MisbehaviourCase{
            "BadHoursIsTooLong", kBad, {Short(0x4F)}, {0x2A, 0x4F, 0xD2, 0x04, 0x01, 0x0D}, 6},
        MisbehaviourCase{"BadCurrents", kBad, {kCurrents127}, {0x2A, 0x54, 0x01, 0x0D}, 4},
        MisbehaviourCase{
            "StrayAck", kStray, {Short(0xFA)}, {0, 0, 0, 0, 0x2A, 0xFA, 0x00, 0x0D}, 8},
        MisbehaviourCase{
            "StrayHours", kStray, {Short(0x4F)}, {0, 0, 0, 0, 0x2A, 0x4F, 0xD2, 0x04, 0x0D}, 9},
        MisbehaviourCase{
            "StrayAndBad", kStrayBad, {Short(0xFA)}, {0, 0, 0, 0, 0x2A, 0xFA, 0x01, 0x0D}, 8},
        MisbehaviourCase{"Flood", kFlood, {Short(0x53)}, {0x2A, 0x47, 0x00, 0x0D}, 2000},
        MisbehaviourCase{
            "StrayFlood", kStrayFlood, {Short(0xFA)}, {0, 0, 0, 0, 0x2A, 0xFA, 0x00, 0x0D}, 2000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProjectorModelMisbehaviour, NoReplyStillChangesState) {
    ProjectorModel model(kNoReply);
    // The returned reply is not needed, but the call still checks that each frame gives exactly
    // one event. FE must bring the hours down from 1234.
    ReplyAfter(model, {Short(0xFA), Short(0x4B), Short(0xFE), kCurrents127});
    EXPECT_TRUE(model.powered());
    EXPECT_TRUE(model.ledOn());
    EXPECT_EQ(model.hours(), 0);
    EXPECT_EQ(model.currents(), (std::array<std::uint16_t, 3>{127, 127, 127}));
}

TEST(ProjectorModelMisbehaviour, BadVersionIsFramedAlsoFromByteFour) {
    ProjectorModel model(kBad);
    const Bytes reply = ReplyAfter(model, {Short(0xF5)});
    ASSERT_GE(reply.size(), 22u);  // 18 or more, also without the first 4
    EXPECT_EQ(reply.front(), 0x2A);
    // A reader that drops the first four bytes still finds a reply that starts with 2A and ends
    // with 0D.
    EXPECT_EQ(reply[4], 0x2A);
    EXPECT_EQ(reply.back(), 0x0D);
}

TEST(ProjectorModelMisbehaviour, OddVersionHasPercentAndNul) {
    ProjectorModel model(Misbehaviour{.oddVersion = true});
    const Bytes reply = ReplyAfter(model, {Short(0xF5)});
    ASSERT_GE(reply.size(), 18u);
    EXPECT_NE(reply[0], 0x2A);
    EXPECT_NE(std::find(reply.begin(), reply.end(), '%'), reply.end());
    const auto nul = std::find(reply.begin(), reply.end(), 0);
    // Stops here when there is no 00, since nul + 1 would then step past the end.
    ASSERT_NE(nul, reply.end());
    EXPECT_NE(nul + 1, reply.end()) << "text must go on after the NUL";
}

TEST(ProjectorModelMisbehaviour, StrayFloodVersionKeepsTextAfterStrayBytes) {
    ProjectorModel model(kStrayFlood);
    const Bytes reply = ReplyAfter(model, {Short(0xF5)});
    ASSERT_EQ(reply.size(), 2000u);
    // The parentheses matter: Bytes(4, 0) is four zero bytes, while Bytes{4, 0} would be 04 and
    // 00.
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 4), Bytes(4, 0));
    // This form of std::equal takes no end for the second range, so it relies on the text fitting
    // into the 1996 bytes after the stray ones.
    EXPECT_TRUE(
        std::equal(model.versionText().begin(), model.versionText().end(), reply.begin() + 4));
}

}  // namespace
