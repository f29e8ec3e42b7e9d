// The projector's command codes: one byte per command, sent in the request frame.
#pragma once

#include "platform/types.h"

namespace projector {

inline constexpr BYTE kPowerOn = 0xFA;
inline constexpr BYTE kPowerDown = 0xFB;
inline constexpr BYTE kLedOn = 0x4B;   // also the LED status reply's "on"
inline constexpr BYTE kLedOff = 0x47;  // also the LED status reply's "off"
inline constexpr BYTE kLedStatus = 0x53;
inline constexpr BYTE kTemperature = 0x4E;
inline constexpr BYTE kWorkTime = 0x4F;
inline constexpr BYTE kResetWorkTime = 0xFE;
inline constexpr BYTE kRefreshHdmi = 0xF9;
inline constexpr BYTE kVersion = 0xF5;
inline constexpr BYTE kLedCurrent = 0x54;        // the only command with the long frame
inline constexpr BYTE kLedCurrentCommit = 0xFC;  // sent bare right after kLedCurrent

}  // namespace projector
