// Whatever state the previous user left the line in, an opened port is a clean
// 8-bit pipe: every byte value comes back unchanged, and XON/XOFF in a reply
// neither vanish nor stop the line. The far end is the test, on the master
// side of a pseudo-terminal that starts in the kernel's defaults.
#include <gtest/gtest.h>
#include <termios.h>

#include <functional>
#include <future>
#include <string>

#include "link/projector_codes.h"
#include "link/uart_port.h"
#include "support/pty_pair.h"
#include "support/scoped_config_home.h"
#include "support/stdout_capture.h"

namespace {

using test_support::PtyPair;

constexpr unsigned kCom = 5;

std::string Bytes(std::initializer_list<int> values) {
    std::string bytes;
    for (const int value : values) {
        bytes.push_back(static_cast<char>(value));
    }
    return bytes;
}

std::string EveryByteValue() {
    std::string bytes;
    for (int value = 0; value <= 0xFF; ++value) {
        bytes.push_back(static_cast<char>(value));
    }
    return bytes;
}

// A line whose settings a previous user left behind, entered as COM5.
class LeftLine {
  public:
    explicit LeftLine(const std::function<void(termios&)>& leave) {
        termios t{};
        EXPECT_EQ(::tcgetattr(pty_.Master(), &t), 0);
        leave(t);
        EXPECT_EQ(::tcsetattr(pty_.Master(), TCSANOW, &t), 0);
        home_.LinkPort(kCom, pty_.SlavePath());
    }

    // Answers the next request of requestSize bytes with reply, on its own
    // thread while the port waits; the request as it arrived comes back.
    std::future<std::string> Answer(std::size_t requestSize, std::string reply) {
        return std::async(std::launch::async, [this, requestSize, reply] {
            std::string request = pty_.Receive(requestSize);
            pty_.Send(reply);
            return request;
        });
    }

    std::string Receive(std::size_t count) { return pty_.Receive(count); }

  private:
    test_support::ScopedConfigHome home_;
    PtyPair pty_;
};

struct LineState {
    const char* name;
    std::function<void(termios&)> leave;

    friend void PrintTo(const LineState& s, std::ostream* os) { *os << s.name; }
};

class LineStateTest : public ::testing::TestWithParam<LineState> {
  protected:
    test_support::StdoutCapture out;
};

TEST_P(LineStateTest, OpenMakesAClean8BitPipe) {
    LeftLine line(GetParam().leave);
    CUartPort port;
    ASSERT_TRUE(port.Open(kCom));

    const std::string request = Bytes({0x2A, projector::kLedStatus, 0x0D});
    auto arrived = line.Answer(request.size(), EveryByteValue());
    port.DiscardInput();
    ASSERT_TRUE(port.Write(reinterpret_cast<const BYTE*>(request.data()), 3));
    BYTE reply[UartPacket::kCapacity] = {};
    const std::int32_t count = port.WaitReply(projector::kLedStatus, reply);
    EXPECT_EQ(arrived.get(), request) << "the request was changed on its way out";
    ASSERT_EQ(count, 256);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply), 256), EveryByteValue());

    // The XOFF in that reply must not have stopped the line.
    const std::string next = Bytes({0x2A, projector::kPowerOn, 0x0D});
    ASSERT_TRUE(port.Write(reinterpret_cast<const BYTE*>(next.data()), 3));
    EXPECT_EQ(line.Receive(3), next);
}

INSTANTIATE_TEST_SUITE_P(
    LeftBehind, LineStateTest,
    ::testing::Values(LineState{"KernelDefaults", [](termios&) {}},
                      LineState{"SttySane",
                                [](termios& t) {
                                    t.c_iflag |= BRKINT | ICRNL | IMAXBEL;
                                    t.c_oflag |= OPOST | ONLCR;
                                    t.c_lflag |= ISIG | ICANON | IEXTEN | ECHO | ECHOE | ECHOK |
                                                 ECHOCTL | ECHOKE;
                                }},
                      LineState{"EveryTranslationOn",
                                [](termios& t) {
                                    t.c_iflag |= IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                                 ICRNL | IUCLC | INPCK | IUTF8;
                                    t.c_oflag |=
                                        OPOST | OLCUC | ONLCR | OCRNL | ONOCR | ONLRET | OFILL;
                                    t.c_lflag |= ISIG | ICANON | XCASE | ECHO | ECHOE | ECHOK |
                                                 ECHONL | ECHOCTL | ECHOPRT | ECHOKE | IEXTEN;
                                }},
                      LineState{"HardwareFlowControl", [](termios& t) { t.c_cflag |= CRTSCTS; }},
                      LineState{"SoftwareFlowControlBothWays",
                                [](termios& t) { t.c_iflag |= IXON | IXOFF | IXANY; }}),
    [](const auto& info) { return std::string(info.param.name); });

// XON (0x11) and XOFF (0x13) where each typed command reads its value, over a
// line in the kernel's defaults.
struct TypedCase {
    const char* name;
    std::string request;
    std::string reply;
    std::function<std::string(CUartPort&)> run;
    std::string expected;

    friend void PrintTo(const TypedCase& c, std::ostream* os) { *os << c.name; }
};

std::string Temperature(CUartPort& port) {
    std::int16_t celsius = 0;
    return port.GetTemperature(&celsius) ? std::to_string(celsius) : "fail";
}

std::string Hours(CUartPort& port) {
    std::uint16_t hours = 0;
    return port.GetWorkTime(&hours) ? std::to_string(hours) : "fail";
}

std::string Version(CUartPort& port) {
    char text[256] = {};
    return port.GetVersion(text) ? std::string(text) : "fail";
}

std::string Currents(CUartPort& port) {
    return port.SetLedCurrent(0x1311, 0x1113, 0x0013) ? "ok" : "fail";
}

class TypedCommandTest : public ::testing::TestWithParam<TypedCase> {
  protected:
    test_support::StdoutCapture out;
};

TEST_P(TypedCommandTest, ReadsXonAndXoffAsValues) {
    LeftLine line([](termios&) {});
    CUartPort port;
    ASSERT_TRUE(port.Open(kCom));
    auto arrived = line.Answer(GetParam().request.size(), GetParam().reply);
    EXPECT_EQ(GetParam().run(port), GetParam().expected);
    EXPECT_EQ(arrived.get(), GetParam().request);
}

const std::string kVersionWithFlowBytes =
    "FW\x11"
    "2.07\x13 build \x11\x13 31";

INSTANTIATE_TEST_SUITE_P(
    FlowBytes, TypedCommandTest,
    ::testing::Values(TypedCase{"Temperature17", Bytes({0x2A, 0x4E, 0x0D}),
                                Bytes({0x2A, 0x4E, 0x11, 0x0D}), Temperature, "17"},
                      TypedCase{"Temperature19", Bytes({0x2A, 0x4E, 0x0D}),
                                Bytes({0x2A, 0x4E, 0x13, 0x0D}), Temperature, "19"},
                      TypedCase{"Hours4625", Bytes({0x2A, 0x4F, 0x0D}),
                                Bytes({0x2A, 0x4F, 0x11, 0x12, 0x0D}), Hours, "4625"},
                      TypedCase{"Hours4881", Bytes({0x2A, 0x4F, 0x0D}),
                                Bytes({0x2A, 0x4F, 0x11, 0x13, 0x0D}), Hours, "4881"},
                      TypedCase{"Version", Bytes({0x2A, 0xF5, 0x0D}), kVersionWithFlowBytes,
                                Version, kVersionWithFlowBytes},
                      // Going out, the payload carries them too; the check byte follows from them.
                      TypedCase{"Currents",
                                Bytes({0x55, 0x07, 0x54, 0x11, 0x13, 0x13, 0x11, 0x13, 0x00, 0xF4}),
                                Bytes({0x2A, 0x54, 0x00, 0x0D}), Currents, "ok"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
