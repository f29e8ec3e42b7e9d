// The COM-port namespace on Windows: the system's DOS device names "COM<n>",
// which the serial drivers make and list under HKLM\HARDWARE\DEVICEMAP\SERIALCOMM.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Open COM tries COM0 to this number, and no tool takes a higher one.
inline constexpr unsigned kHighestScannedCom = 254;

// The DOS device name for a port number: "COM7".
inline std::string ComEntryName(unsigned number) {
    return "COM" + std::to_string(number);
}

// "COM7" or "\\.\COM7" (case-insensitive COM) gives 7; anything else, and any
// number above kHighestScannedCom, nothing.
inline std::optional<unsigned> ParseComName(std::wstring_view name) {
    if (name.starts_with(L"\\\\.\\")) {
        name.remove_prefix(4);
    }
    if (name.size() < 4 || name.size() > 6 || (name[0] | 0x20) != L'c' ||
        (name[1] | 0x20) != L'o' || (name[2] | 0x20) != L'm') {
        return std::nullopt;
    }
    unsigned number = 0;
    for (const wchar_t digit : name.substr(3)) {
        if (digit < L'0' || digit > L'9') {
            return std::nullopt;
        }
        number = number * 10 + static_cast<unsigned>(digit - L'0');
    }
    // "COM07" is no name the system makes.
    if (number > kHighestScannedCom || (name.size() > 4 && name[3] == L'0')) {
        return std::nullopt;
    }
    return number;
}

// The same for a name typed on a command line, in UTF-8: only ASCII can spell
// one, so each byte stands for itself.
inline std::optional<unsigned> ParseComName(std::string_view name) {
    return ParseComName(std::wstring(name.begin(), name.end()));
}

}  // namespace platform
