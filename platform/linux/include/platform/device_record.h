// The records WM_DEVICECHANGE points at, built as the platform sends them: the
// fixed fields, then the NUL-terminated UTF-16 name, the size field counting both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/dbt.h"

namespace platform {

class DeviceRecord {
  public:
    // DEV_BROADCAST_PORT_W named "COM7" or the like.
    static DeviceRecord Port(std::u16string_view name);
    // DEV_BROADCAST_DEVICEINTERFACE_W of the class, named by the device's path.
    static DeviceRecord Interface(const GUID& classGuid, std::u16string_view name);

    const DEV_BROADCAST_HDR* Header() const;
    // The message's lParam.
    std::intptr_t Param() const { return reinterpret_cast<std::intptr_t>(Header()); }

  private:
    DeviceRecord(DWORD deviceType, std::size_t nameOffset, std::u16string_view name);

    // From operator new, so aligned for every field.
    std::vector<std::byte> bytes_;
};

}  // namespace platform
