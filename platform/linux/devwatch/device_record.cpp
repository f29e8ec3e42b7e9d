// Device-change records of variable length, laid out as their fixed part says.
#include "platform/device_record.h"

#include <cstddef>
#include <cstring>

namespace platform {

// Builds a record in one zeroed buffer, the header in front and the UTF-16 name at the offset the
// fixed part gives. Port and Interface choose the type and offset, and Header points into the same
// buffer, so its result is good only while the record keeps those bytes.
DeviceRecord::DeviceRecord(DWORD deviceType, std::size_t nameOffset, std::u16string_view name) {
    // The extra unit is the terminating zero: COM7 at offset 12 takes 12 + 5 * 2 = 22 bytes.
    const std::size_t size = nameOffset + (name.size() + 1) * sizeof(char16_t);
    bytes_.assign(size, std::byte{0});
    DEV_BROADCAST_HDR header{static_cast<DWORD>(size), deviceType, 0};
    std::memcpy(bytes_.data(), &header, sizeof header);
    std::memcpy(bytes_.data() + nameOffset, name.data(), name.size() * sizeof(char16_t));
}

DeviceRecord DeviceRecord::Port(std::u16string_view name) {
    return DeviceRecord(DBT_DEVTYP_PORT, offsetof(DEV_BROADCAST_PORT_W, dbcp_name), name);
}

DeviceRecord DeviceRecord::Interface(const GUID& classGuid, std::u16string_view name) {
    DeviceRecord record(DBT_DEVTYP_DEVICEINTERFACE,
                        offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name), name);
    std::memcpy(record.bytes_.data() + offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_classguid),
                &classGuid, sizeof classGuid);
    return record;
}

const DEV_BROADCAST_HDR* DeviceRecord::Header() const {
    return reinterpret_cast<const DEV_BROADCAST_HDR*>(bytes_.data());
}

}  // namespace platform
