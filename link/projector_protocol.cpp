// The projector's command protocol over the port: request frames, the reply
// test, one exchange per command, and the commands that carry data.
#include <algorithm>
#include <cstring>

#include "link/projector_codes.h"
#include "link/uart_port.h"

namespace {

// Short frame: 2A code 0D. Replies are framed the same way.
constexpr BYTE kFrameStart = 0x2A;
constexpr BYTE kFrameEnd = 0x0D;
// Long frame: 55 07 code payload… check, the check byte closing it.
constexpr BYTE kLongFrameStart = 0x55;
constexpr BYTE kLongFrameFixed = 0x07;
constexpr std::int32_t kLongFrameOverhead = 4;
// Leaves room for the three leading bytes and the check byte, so a full payload of 1020 bytes
// still fits the 1024-byte frame buffer.
constexpr std::int32_t kMaxPayload = UartPacket::kCapacity - kLongFrameOverhead;

// The byte before the closing 0D of an acknowledgement; anything else refuses.
constexpr BYTE kAccepted = 0x00;
constexpr BYTE kTemperatureInvalid = 0xFF;

constexpr std::int32_t kShortestReply = 4;
constexpr std::int32_t kWorkTimeReplyLength = 5;
// A valid reply may follow this many stray bytes; no other offset is tried.
constexpr std::int32_t kStraySkip = 4;
constexpr std::int32_t kLedCurrentPayload = 6;
constexpr std::int32_t kMaxVersionText = 255;
constexpr char kVersionTimeout[] = "TIMEOUT!";

// The sum wraps at 256 and is then inverted. For a long frame without payload, 55 + 07 + 54 gives
// B0, so the check byte is 4F.
BYTE CheckByte(const BYTE* pFrame, std::int32_t nLength) {
    BYTE sum = 0;
    for (std::int32_t i = 0; i < nLength; ++i) {
        sum = static_cast<BYTE>(sum + pFrame[i]);
    }
    return static_cast<BYTE>(~sum);
}

std::int32_t BuildShortFrame(BYTE nCode, BYTE* pFrame) {
    pFrame[0] = kFrameStart;
    pFrame[1] = nCode;
    pFrame[2] = kFrameEnd;
    return 3;
}

// A null payload or a count of 0 or less gives a bare four-byte frame; a count above kMaxPayload
// is cut to it, which keeps the copy inside pFrame.
std::int32_t BuildLongFrame(BYTE nCode, const UartPacket* pPayload, BYTE* pFrame) {
    const std::int32_t nPayload =
        pPayload == nullptr ? 0 : std::clamp(pPayload->count, 0, kMaxPayload);
    pFrame[0] = kLongFrameStart;
    pFrame[1] = kLongFrameFixed;
    pFrame[2] = nCode;
    if (nPayload > 0) {
        std::memcpy(pFrame + 3, pPayload->data, static_cast<size_t>(nPayload));
    }
    // Must come after the copy, because the check covers everything before it, from the start byte
    // to the last payload byte.
    pFrame[3 + nPayload] = CheckByte(pFrame, 3 + nPayload);
    return kLongFrameOverhead + nPayload;
}

// Builds the request for nCode into pFrame (1024 bytes); returns its length.
std::int32_t BuildFrame(BYTE nCode, const UartPacket* pPayload, BYTE* pFrame) {
    return nCode == projector::kLedCurrent ? BuildLongFrame(nCode, pPayload, pFrame)
                                           : BuildShortFrame(nCode, pFrame);
}

void PutLittleEndian(std::uint16_t nValue, BYTE* pOut) {
    pOut[0] = static_cast<BYTE>(nValue & 0xFF);
    pOut[1] = static_cast<BYTE>(nValue >> 8);
}

}  // namespace

bool CUartPort::CheckReply(BYTE nCode, const BYTE* pData, std::int32_t nLength) {
    // Four bytes is start, code, one status or data byte, and end. The length test also keeps the
    // reads at nLength - 1 and nLength - 2 inside the data.
    if (pData == nullptr || nLength < kShortestReply) {
        return false;
    }
    const bool bFramed = pData[0] == kFrameStart && pData[nLength - 1] == kFrameEnd;
    const BYTE nStatus = pData[nLength - 2];
    switch (nCode) {
        case projector::kVersion:
            // The version text comes bare; a framed block is some other reply.
            return !bFramed;
        case projector::kTemperature:
            // In a four-byte reply the byte before the end is the temperature itself, so 2A 4E 19
            // 0D passes as 25 while FF there is refused.
            return bFramed && nStatus != kTemperatureInvalid && pData[1] == projector::kTemperature;
        case projector::kWorkTime:
            // No status test here: the byte before the end is the high byte of the hours and may
            // hold any value. The exact length stands in for it.
            return bFramed && pData[1] == projector::kWorkTime && nLength == kWorkTimeReplyLength;
        case projector::kLedStatus:
            // The reply may carry the LED's state in place of the request code, so three codes
            // pass; GetLedState reads that byte.
            return bFramed && nStatus == kAccepted &&
                   (pData[1] == projector::kLedStatus || pData[1] == projector::kLedOn ||
                    pData[1] == projector::kLedOff);
        default:
            return bFramed && nStatus == kAccepted && pData[1] == nCode;
    }
}

bool CUartPort::Transact(BYTE nCode, const UartPacket* pPayload, UartPacket* pReply) {
    BYTE frame[UartPacket::kCapacity];
    const std::int32_t nFrame = BuildFrame(nCode, pPayload, frame);

    // Has to precede the write: WaitReply only counts queued bytes, so leftovers would be taken
    // for the start of this reply.
    DiscardInput();
    if (!Write(frame, static_cast<std::uint32_t>(nFrame))) {
        return false;
    }
    BYTE received[UartPacket::kCapacity];
    const std::int32_t nReceived = WaitReply(nCode, received);
    if (nReceived <= 0) {
        return false;
    }

    const BYTE* pAccepted = received;
    std::int32_t nAccepted = nReceived;
    if (!CheckReply(nCode, pAccepted, nAccepted)) {
        // Eight bytes is the least that leaves a testable reply after the skip, such as four stray
        // bytes and then 2A FA 00 0D.
        if (nReceived < kStraySkip + kShortestReply) {
            return false;
        }
        pAccepted = received + kStraySkip;
        nAccepted = nReceived - kStraySkip;
        if (!CheckReply(nCode, pAccepted, nAccepted)) {
            return false;
        }
    }
    // Filled only on success and without the stray bytes, so callers can index from the reply's
    // own start. A failed exchange leaves pReply untouched.
    if (pReply != nullptr) {
        std::memcpy(pReply->data, pAccepted, static_cast<size_t>(nAccepted));
        pReply->count = nAccepted;
    }
    return true;
}

bool CUartPort::GetLedState(bool& bLedOn) {
    bLedOn = false;
    UartPacket reply{};
    if (!Transact(projector::kLedStatus, nullptr, &reply)) {
        return false;
    }
    // A reply that echoes kLedStatus also reads as off. Since failure leaves false too, only the
    // return value tells the two apart.
    bLedOn = reply.data[1] == projector::kLedOn;
    return true;
}

// Each value goes low byte first, so 300 (0x012C) is sent as 2C 01. The six payload bytes make a
// ten-byte frame.
bool CUartPort::SetLedCurrent(std::uint16_t nFirst, std::uint16_t nSecond, std::uint16_t nThird) {
    UartPacket payload{};
    PutLittleEndian(nFirst, payload.data);
    PutLittleEndian(nSecond, payload.data + 2);
    PutLittleEndian(nThird, payload.data + 4);
    payload.count = kLedCurrentPayload;
    return Transact(projector::kLedCurrent, &payload, nullptr);
}

bool CUartPort::GetTemperature(std::int16_t* pTemperature) {
    UartPacket reply{};
    const bool bOk = Transact(projector::kTemperature, nullptr, &reply);
    if (pTemperature != nullptr) {
        *pTemperature = bOk ? static_cast<std::int16_t>(reply.data[2]) : 0;
    }
    return bOk;
}

// The hours arrive low byte first: 2A 4F 10 27 0D is 0x2710, or 10000. A failure stores 0, which
// is also a valid count, so check the result.
bool CUartPort::GetWorkTime(std::uint16_t* pHours) {
    UartPacket reply{};
    const bool bOk = Transact(projector::kWorkTime, nullptr, &reply);
    if (pHours != nullptr) {
        *pHours = bOk ? static_cast<std::uint16_t>(reply.data[2] | reply.data[3] << 8) : 0;
    }
    return bOk;
}

bool CUartPort::GetVersion(char* pText) {
    UartPacket reply{};
    const bool bOk = Transact(projector::kVersion, nullptr, &reply);
    if (pText != nullptr) {
        if (bOk) {
            // At most 255 bytes are copied, leaving the last of the caller's 256 for the
            // terminator; longer text is cut. The bytes are copied raw, control characters
            // included.
            const std::int32_t nText = std::min(reply.count, kMaxVersionText);
            std::memcpy(pText, reply.data, static_cast<size_t>(nText));
            pText[nText] = '\0';
        } else {
            std::memcpy(pText, kVersionTimeout, sizeof kVersionTimeout);
        }
    }
    return bOk;
}
