#include "support/isolated_ports.h"

#include "platform/port_names.h"

namespace test_support {

void IsolatedPortsEnvironment::SetUp() {
    home_ = std::make_unique<ScopedConfigHome>();
    deviceRoot_ = home_->path() / "dev";
    std::filesystem::create_directories(deviceRoot_);
    platform::SetDeviceRootForTesting(deviceRoot_);
}

void IsolatedPortsEnvironment::TearDown() {
    platform::SetDeviceRootForTesting({});
    home_.reset();
}

}  // namespace test_support
