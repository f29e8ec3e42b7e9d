// The entry point of every test program that may open a COM port: the whole run
// is kept away from the host's serial devices and the user's ports folder.
#include <gtest/gtest.h>

#include "support/isolated_ports.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new test_support::IsolatedPortsEnvironment);
    return RUN_ALL_TESTS();
}
