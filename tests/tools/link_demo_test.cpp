// lumiforge-link-demo as a process: a port argument that is not exactly a COM
// number is refused before any port is opened.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/scoped_config_home.h"
#include "support/sim_process.h"

namespace {

using test_support::SimProcess;

int RunDemo(const std::string& arguments) {
    const std::string command =
        std::string(LUMIFORGE_DEMO_PATH) + " " + arguments + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(LinkDemo, RefusesAPortArgumentThatIsNotExactlyANumberInRange) {
    test_support::ScopedConfigHome home;
    SimProcess sim;  // on COM7, which every bad argument below used to reach
    for (const char* argument : {"7abc", "abc", "4294967303", "-7", "07x", "255", "7 7"}) {
        EXPECT_EQ(RunDemo(argument), 2) << argument;
    }
    EXPECT_EQ(sim.Output().find("sim: got"), std::string::npos) << sim.Output();
}

}  // namespace
