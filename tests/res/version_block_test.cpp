// The version block as the executable carries it: found through the resource
// module, with the numbers and the texts of its string table.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/resources.h"
#include "res/product_info.h"

namespace res_test {
namespace {

std::string Narrow(std::u16string_view text) {
    return std::string(text.begin(), text.end());  // the block's texts are ASCII
}

TEST(VersionBlockTest, TheExecutableCarriesItsVersionAndTexts) {
    const auto* block = platform::resources::FindVersion();
    ASSERT_NE(block, nullptr);
    for (const auto* numbers : {block->fileVersion, block->productVersion}) {
        EXPECT_EQ(std::to_string(numbers[0]) + "." + std::to_string(numbers[1]) + "." +
                      std::to_string(numbers[2]) + "." + std::to_string(numbers[3]),
                  "1.0.1.0");
    }
    std::map<std::string, std::string> entries;
    for (const auto& [key, value] : block->entries) {
        entries[Narrow(key)] = Narrow(value);
    }
    const std::map<std::string, std::string> expected{
        {"CompanyName", res::kCompanyName},
        {"FileDescription", "Tarvesk UV Lumiforge"},
        {"FileVersion", "1.0.1.0"},
        {"InternalName", "Lumiforge.exe"},
        {"LegalCopyright", res::kLegalCopyright},
        {"OriginalFilename", "Lumiforge.exe"},
        {"ProductName", res::kProductName},
        {"ProductVersion", "1.0.1.0"},
    };
    EXPECT_EQ(entries, expected);
}

}  // namespace
}  // namespace res_test
