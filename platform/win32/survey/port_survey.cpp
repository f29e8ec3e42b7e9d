// The port survey on Windows: the DOS device names and the serial drivers'
// list in the registry, and, for a name that stands for a device, one open
// that the system's exclusive open answers.
#include "platform/port_survey.h"

#include <array>
#include <string>
#include <vector>

#include "platform/printable.h"
#include "system_text.h"

namespace platform {
namespace {

constexpr wchar_t kSerialList[] = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";
// A device name ("\Device\Serial0") or a value name: far below this.
constexpr DWORD kNameCharacters = 1024;
// The whole list of DOS device names, as QueryDosDeviceW gives it.
constexpr DWORD kMostNameListCharacters = 1 << 16;

std::wstring WideComName(unsigned number) {
    return L"COM" + std::to_wstring(number);
}

// What the DOS name stands for, its first target; nothing when the system
// has no such name.
std::optional<std::wstring> DosDeviceTarget(unsigned number) {
    std::array<wchar_t, kNameCharacters> target{};
    const DWORD length =
        QueryDosDeviceW(WideComName(number).c_str(), target.data(), kNameCharacters);
    if (length == 0) {
        return std::nullopt;
    }
    return std::wstring(target.data());
}

// The device the serial drivers list under COM<number>, if any. The key holds
// one value per port: the device's name, with the COM name as its data.
std::optional<std::wstring> ListedDevice(unsigned number) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSerialList, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::optional<std::wstring> found;
    for (DWORD index = 0; !found; ++index) {
        std::array<wchar_t, kNameCharacters> name{};
        std::array<wchar_t, kNameCharacters> data{};
        DWORD nameLength = kNameCharacters;
        DWORD dataBytes = sizeof(wchar_t) * (kNameCharacters - 1);
        DWORD type = 0;
        const LONG result = RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type,
                                          reinterpret_cast<BYTE*>(data.data()), &dataBytes);
        if (result == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (result != ERROR_SUCCESS || type != REG_SZ) {
            continue;
        }
        if (ParseComName(data.data()) == number) {
            found = std::wstring(name.data(), nameLength);
        }
    }
    RegCloseKey(key);
    return found;
}

// The one open the survey makes: as the link makes it, closed again at once.
void TryOpen(PortReport& report) {
    const std::wstring path = L"\\\\.\\" + WideComName(report.number);
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        report.error = GetLastError();
        switch (report.error) {
            case ERROR_ACCESS_DENIED:
            case ERROR_SHARING_VIOLATION:
                report.state = PortState::kHeld;
                break;
            case ERROR_FILE_NOT_FOUND:
            case ERROR_PATH_NOT_FOUND:
                report.state = PortState::kMissing;
                break;
            default:
                report.state = PortState::kRefused;
                break;
        }
        return;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    report.state = GetCommState(handle, &dcb) ? PortState::kFree : PortState::kNotSerial;
    CloseHandle(handle);
}

std::string Shown(const std::wstring& text) {
    return printable::Escaped(system_text::Utf8(text.data(), text.size()));
}

}  // namespace

std::optional<PortReport> SurveyPort(unsigned number) {
    PortReport report;
    report.number = number;
    const std::optional<std::wstring> listed = ListedDevice(number);
    report.listed = listed.has_value();
    if (const auto target = DosDeviceTarget(number)) {
        report.device = *target;
        TryOpen(report);
        return report;
    }
    if (!listed) {
        return std::nullopt;
    }
    // Listed by its driver, yet the name is gone: nothing to open.
    report.device = *listed;
    report.state = PortState::kMissing;
    report.error = ERROR_FILE_NOT_FOUND;
    return report;
}

std::string PortsFolderProblem() {
    std::vector<wchar_t> names(kMostNameListCharacters);
    if (QueryDosDeviceW(nullptr, names.data(), kMostNameListCharacters) != 0) {
        return {};
    }
    const DWORD error = GetLastError();
    // A list longer than the buffer was still read, in part.
    if (error == ERROR_INSUFFICIENT_BUFFER) {
        return {};
    }
    return "cannot list the system's device names: " + system_text::Describe(error);
}

std::string WhyNotOpen(const PortReport& report) {
    switch (report.state) {
        case PortState::kFree:
            return {};
        case PortState::kHeld:
            return "in use: Windows lets one program at a time open a port, and another has it "
                   "open (" +
                   system_text::Describe(report.error) + "); close it first";
        case PortState::kMissing:
            return "the system still lists it, but its device is gone: plug the adapter in again";
        case PortState::kNotSerial:
            return "refused: " + Shown(report.device) + " is not a serial device";
        case PortState::kRefused:
            return "the system refused to open it: " + system_text::Describe(report.error);
    }
    return {};
}

bool ReasonWouldReachThePort(const PortReport&) {
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error == nullptr || error == INVALID_HANDLE_VALUE) {
        return false;
    }
    // Only a communications device has a line state to give.
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    return GetCommState(error, &dcb) != FALSE;
}

std::string OpenFailureLine(const PortReport& report) {
    std::string why = WhyNotOpen(report);
    if (why.empty()) {
        why =
            "it opens, so the device refused the line settings or time-outs, or whoever held "
            "it has let go since";
    }
    return ComEntryName(report.number) + " (" + Shown(report.device) + "): " + why;
}

}  // namespace platform
