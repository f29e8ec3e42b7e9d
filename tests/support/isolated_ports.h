// Keeps a whole test program away from the host's serial devices: built-in port
// names resolve under an empty folder and the ports folder is a private one.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "support/scoped_config_home.h"

namespace test_support {

class IsolatedPortsEnvironment : public ::testing::Environment {
  public:
    void SetUp() override;
    void TearDown() override;

  private:
    std::unique_ptr<ScopedConfigHome> home_;
    std::filesystem::path deviceRoot_;
};

}  // namespace test_support
