/*
 * Gives a whole test run one private home folder and an empty device root inside it. SetUp makes
 * the home first, as the root's path derives from it.
 */
#include "support/isolated_ports.h"

#include "platform/port_names.h"

namespace test_support {
namespace {

std::filesystem::path& DeviceRootOfRun() {
    static std::filesystem::path root;
    return root;
}

}  // namespace

const std::filesystem::path& IsolatedDeviceRoot() {
    return DeviceRootOfRun();
}

void IsolatedPortsEnvironment::SetUp() {
    home_ = std::make_unique<ScopedConfigHome>();
    DeviceRootOfRun() = home_->path() / "dev";
    std::filesystem::create_directories(DeviceRootOfRun());
    platform::SetDeviceRootForTesting(DeviceRootOfRun());
}

void IsolatedPortsEnvironment::TearDown() {
    // The device root is reset before the folder it names goes.
    platform::SetDeviceRootForTesting({});
    home_.reset();
}

}  // namespace test_support
