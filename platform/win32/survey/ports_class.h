// The devices the system files in its Ports (COM & LPT) class: the name it
// shows for each ("USB-SERIAL CH340 (COM5)") and the COM name its driver took,
// the PortName value of the device's own registry key.
#pragma once

#include <map>
#include <string>

namespace platform::ports_class {

// The friendly name of each present Ports-class device by the number of its
// COM name; a device without one is named by its description. Devices of
// no COM name (printer ports) and those the system reports absent are left
// out; empty when the class cannot be read.
std::map<unsigned, std::wstring> FriendlyNames();

}  // namespace platform::ports_class
