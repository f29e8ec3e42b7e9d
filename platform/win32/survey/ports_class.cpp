// The Ports class through SetupAPI: present devices only, so an adapter that
// was unplugged long ago, which the system keeps on record, names no port.
#include "ports_class.h"

#include <windows.h>

#include <setupapi.h>

#include <optional>
#include <vector>

#include "platform/port_names.h"

namespace platform::ports_class {
namespace {

// The Ports (COM & LPT) device class, {4D36E978-E325-11CE-BFC1-08002BE10318}.
constexpr GUID kPortsClass = {
    0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
// A port name or a friendly name: far below this.
constexpr DWORD kNameBytes = 1024 * sizeof(wchar_t);

// A REG_SZ value that may lack its terminating null, as registry data may.
std::wstring Text(const std::vector<BYTE>& data, DWORD bytes) {
    std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), bytes / sizeof(wchar_t));
    if (const auto end = text.find(L'\0'); end != std::wstring::npos) {
        text.resize(end);
    }
    return text;
}

std::optional<unsigned> PortNumber(HDEVINFO set, SP_DEVINFO_DATA& device) {
    const HKEY key =
        SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
    if (key == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    std::vector<BYTE> data(kNameBytes);
    DWORD bytes = kNameBytes;
    DWORD type = REG_NONE;
    const LONG result = RegQueryValueExW(key, L"PortName", nullptr, &type, data.data(), &bytes);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || type != REG_SZ) {
        return std::nullopt;
    }
    return ParseComName(Text(data, bytes));
}

std::wstring Property(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
    std::vector<BYTE> data(kNameBytes);
    DWORD type = REG_NONE;
    DWORD bytes = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type, data.data(), kNameBytes,
                                           &bytes) ||
        type != REG_SZ) {
        return {};
    }
    return Text(data, bytes);
}

}  // namespace

std::map<unsigned, std::wstring> FriendlyNames() {
    std::map<unsigned, std::wstring> names;
    const HDEVINFO set = SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) {
        return names;
    }
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &device); ++index) {
        const auto number = PortNumber(set, device);
        if (!number) {
            continue;
        }
        std::wstring name = Property(set, device, SPDRP_FRIENDLYNAME);
        if (name.empty()) {
            name = Property(set, device, SPDRP_DEVICEDESC);
        }
        names.emplace(*number, name);
    }
    SetupDiDestroyDeviceInfoList(set);
    return names;
}

}  // namespace platform::ports_class
