// The port survey on Windows: the DOS device names, the serial drivers' list
// in the registry and the Ports-class devices, and, for a name that stands for
// a device, one open that the system's exclusive open answers.
#include "platform/port_survey.h"

#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/printable.h"
#include "ports_class.h"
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

// The serial drivers' list: one value per port, the device's name, with the
// COM name as its data; by COM number.
std::map<unsigned, std::wstring> ListedDevices() {
    std::map<unsigned, std::wstring> listed;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSerialList, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return listed;
    }
    for (DWORD index = 0;; ++index) {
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
        if (const auto number = ParseComName(data.data())) {
            listed.emplace(*number, std::wstring(name.data(), nameLength));
        }
    }
    RegCloseKey(key);
    return listed;
}

// The COM numbers among the system's DOS device names.
std::set<unsigned> DosComNumbers() {
    std::set<unsigned> numbers;
    std::vector<wchar_t> names(kMostNameListCharacters);
    const DWORD length = QueryDosDeviceW(nullptr, names.data(), kMostNameListCharacters);
    for (DWORD at = 0; at < length && names[at] != L'\0';) {
        const std::wstring name(names.data() + at);
        if (const auto number = ParseComName(name)) {
            numbers.insert(*number);
        }
        at += static_cast<DWORD>(name.size()) + 1;
    }
    return numbers;
}

// What the system has on record for the numbers, looked up once for a whole
// listing.
struct Records {
    std::map<unsigned, std::wstring> listed;
    std::map<unsigned, std::wstring> friendly;
};

Records ReadRecords() {
    return {ListedDevices(), ports_class::FriendlyNames()};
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

std::optional<std::wstring> Find(const std::map<unsigned, std::wstring>& records, unsigned number) {
    const auto found = records.find(number);
    return found == records.end() ? std::nullopt : std::optional(found->second);
}

std::optional<PortReport> Survey(unsigned number, const Records& records) {
    PortReport report;
    report.number = number;
    const std::optional<std::wstring> listed = Find(records.listed, number);
    const std::optional<std::wstring> friendly = Find(records.friendly, number);
    report.listed = listed.has_value();
    report.friendlyName = friendly.value_or(L"");
    if (const auto target = DosDeviceTarget(number)) {
        report.device = *target;
        TryOpen(report);
        return report;
    }
    if (!listed && !friendly) {
        return std::nullopt;
    }
    // On record, yet the name is gone: nothing to open.
    report.device = listed.value_or(L"");
    report.state = PortState::kMissing;
    report.error = ERROR_FILE_NOT_FOUND;
    return report;
}

}  // namespace

std::optional<PortReport> SurveyPort(unsigned number) {
    return Survey(number, ReadRecords());
}

std::vector<PortReport> SurveyPorts() {
    const Records records = ReadRecords();
    std::set<unsigned> numbers = DosComNumbers();
    for (const auto* known : {&records.listed, &records.friendly}) {
        for (const auto& [number, name] : *known) {
            numbers.insert(number);
        }
    }
    std::vector<PortReport> reports;
    for (const unsigned number : numbers) {
        if (auto report = Survey(number, records)) {
            reports.push_back(std::move(*report));
        }
    }
    return reports;
}

std::vector<unsigned> PresentComNumbers() {
    const std::set<unsigned> numbers = DosComNumbers();
    return {numbers.begin(), numbers.end()};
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
            return "the system has it on record, but no device answers to its name: plug the "
                   "adapter in again, or see its state in Device Manager";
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
    const std::string device = report.device.empty() ? "no device name" : Shown(report.device);
    return ComEntryName(report.number) + " (" + device + "): " + why;
}

std::string ShownPath(const std::filesystem::path& path) {
    return Shown(path.wstring());
}

bool PinPort(unsigned, unsigned, std::string& why) {
    why =
        "Windows numbers its COM ports itself; change a port's number in Device Manager "
        "(the port's Properties, Port Settings, Advanced, COM Port Number)";
    return false;
}

}  // namespace platform
