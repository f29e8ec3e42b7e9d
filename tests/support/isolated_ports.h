// Keeps a whole test program away from the host's serial devices: built-in port
// names resolve under an empty folder and the ports folder is a private one.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "support/scoped_config_home.h"

namespace test_support {

// The empty folder that built-in port names resolve under for the whole run,
// for a test that points them elsewhere for a while and must put them back.
const std::filesystem::path& IsolatedDeviceRoot();

class IsolatedPortsEnvironment : public ::testing::Environment {
  public:
    void SetUp() override;
    void TearDown() override;

  private:
    std::unique_ptr<ScopedConfigHome> home_;
};

}  // namespace test_support
