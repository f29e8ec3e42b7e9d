// Fuzzes the reply test and what one exchange does with whatever the projector
// sends back: input byte 0 picks the command, the rest is the reply.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "link/projector_codes.h"
#include "link/uart_port.h"
#include "platform/fake_comm.h"

namespace {

constexpr unsigned kCom = 1;

constexpr BYTE kCodes[] = {
    projector::kPowerOn,  projector::kPowerDown,     projector::kLedOn,
    projector::kLedOff,   projector::kLedStatus,     projector::kTemperature,
    projector::kWorkTime, projector::kResetWorkTime, projector::kRefreshHdmi,
    projector::kVersion,  projector::kLedCurrent,    projector::kLedCurrentCommit};

struct Bench {
    std::shared_ptr<platform::fake::FakePort> device = std::make_shared<platform::fake::FakePort>();
    platform::fake::Registration registration{kCom, device};
    CUartPort port;
    Bench() {
        if (!port.Open(kCom)) {
            std::abort();
        }
    }
};

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Runs the command's typed operation and checks what every caller relies on.
void Exchange(CUartPort& port, BYTE code) {
    switch (code) {
        case projector::kLedStatus: {
            bool on = true;
            const bool ok = port.GetLedState(on);
            Require(ok || !on);
            break;
        }
        case projector::kTemperature: {
            std::int16_t t = -1;
            const bool ok = port.GetTemperature(&t);
            Require(t >= 0 && t <= 255 && (ok || t == 0));
            break;
        }
        case projector::kVersion: {
            char text[256];
            std::memset(text, 0x7E, sizeof text);
            const bool ok = port.GetVersion(text);
            Require(std::memchr(text, '\0', sizeof text) != nullptr);
            Require(ok || std::strcmp(text, "TIMEOUT!") == 0);
            break;
        }
        default: {
            UartPacket reply{};
            reply.count = -1;
            if (port.Transact(code, nullptr, &reply)) {
                Require(reply.count >= 4 && reply.count <= UartPacket::kCapacity);
                Require(CUartPort::CheckReply(code, reply.data, reply.count));
            } else {
                Require(reply.count == -1);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Bench bench;
    if (size == 0) {
        return 0;
    }
    const BYTE code = kCodes[data[0] % std::size(kCodes)];
    const BYTE* reply = data + 1;
    const auto length = static_cast<std::int32_t>(size - 1);

    // The test alone, on the exact bytes (no copy beyond their end is allowed).
    auto exact = std::make_unique<BYTE[]>(static_cast<size_t>(length) + 1);
    std::memcpy(exact.get(), reply, static_cast<size_t>(length));
    CUartPort::CheckReply(code, exact.get(), length);

    // The same bytes as the device's answer to a whole exchange.
    auto& device = *bench.device;
    // Only this run's input and records: the fake keeps every write otherwise.
    device.input.clear();
    device.writes.clear();
    device.purges.clear();
    device.onWrite = [reply, length](platform::fake::FakePort& d, const std::vector<BYTE>&) {
        d.Receive(std::vector<BYTE>(reply, reply + length));
    };
    Exchange(bench.port, code);
    return 0;
}
