// The entry point of every test program that may open a COM port: the whole run
// is kept away from the host's serial devices and the user's ports folder.
#include <gtest/gtest.h>

#include <cstdio>

#include "support/isolated_ports.h"

namespace {

// Tests capture standard output to compare the trace, which would swallow
// gtest's own failure reports; this repeats them on standard error.
class FailuresToStderr : public ::testing::EmptyTestEventListener {
    void OnTestPartResult(const ::testing::TestPartResult& result) override {
        if (result.failed()) {
            std::fprintf(stderr, "%s:%d: Failure\n%s\n",
                         result.file_name() ? result.file_name() : "?", result.line_number(),
                         result.message());
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FailuresToStderr);
    ::testing::AddGlobalTestEnvironment(new test_support::IsolatedPortsEnvironment);
    return RUN_ALL_TESTS();
}
