// The resources of a built Windows program, as the resource compiler reads
// them back out of it, against the resource module the Linux program embeds.
// The program is named by LUMIFORGE_EXE (Lumiforge.exe of the Windows build,
// or a stand-in that carries the same resource script).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "decompiled_resources.h"
#include "platform/resources.h"
#include "resource_comparison.h"

namespace res_test {
namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

class ExeResourcesTest : public testing::Test {
  protected:
    // Runs once before the first test, so windres is started a single time. Assertions are left to
    // SetUp: here the outcome is only recorded in skip_, or in loaded_ and error_.
    static void SetUpTestSuite() {
        exe_ = Environment("LUMIFORGE_EXE");
        const std::string windres = Windres();
        if (exe_.empty() || !std::filesystem::is_regular_file(exe_)) {
            skip_ = "no Windows program at '" + exe_ +
                    "' (LUMIFORGE_EXE): build the Windows build to compare its resources";
        } else if (windres.empty() || !std::filesystem::is_regular_file(windres)) {
            skip_ = "no resource compiler at '" + windres +
                    "': install mingw-w64's binutils or set LUMIFORGE_WINDRES";
        } else {
            loaded_ = Decompile(windres, exe_, resources_, error_);
        }
    }

    // Runs before each test. The skip has to be tested first, because loaded_ is also false when
    // nothing was tried.
    void SetUp() override {
        if (!skip_.empty()) {
            GTEST_SKIP() << skip_;
        }
        ASSERT_TRUE(loaded_) << error_;
    }

    static const platform::resources::Module& Module() {
        return platform::resources::ExecutableModule();
    }

    // Static because GoogleTest creates a new fixture object for every test.
    static inline std::string exe_;
    static inline std::string skip_;
    static inline std::string error_;
    static inline bool loaded_ = false;
    static inline DecompiledResources resources_;
};

TEST_F(ExeResourcesTest, DialogsAndEveryControlAreTheModulesTemplates) {
    // A differing count stops the test before the detailed comparison.
    ASSERT_EQ(resources_.dialogs.size(), Module().dialogs.size());
    EXPECT_EQ(DialogDifferences(Module(), resources_), Differences{}) << exe_;
}

TEST_F(ExeResourcesTest, StringTablesHoldTheModulesTextsInBothLanguages) {
    // Requires at least one string to have been read before comparing.
    ASSERT_FALSE(resources_.strings.empty());
    EXPECT_EQ(StringDifferences(Module(), resources_), Differences{}) << exe_;
}

TEST_F(ExeResourcesTest, VersionBlockHoldsTheModulesVersionAndEntries) {
    EXPECT_EQ(VersionDifferences(Module(), resources_), Differences{}) << exe_;
}

TEST_F(ExeResourcesTest, IconAndLogoAreTheModulesPictures) {
    EXPECT_EQ(PictureDifferences(Module(), resources_), Differences{}) << exe_;
}

TEST_F(ExeResourcesTest, ManifestAsksForCommonControlsTheInvokersLevelAndDpiAwareness) {
    EXPECT_EQ(ManifestDifferences(resources_), Differences{}) << exe_;
}

}  // namespace
}  // namespace res_test
