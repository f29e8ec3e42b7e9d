// The version block's constants: the text form agrees with the four numbers,
// and the notice line names the maker with a range of years.
#include "res/product_info.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace res_test {
namespace {

TEST(ProductInfoTest, VersionTextsAgreeWithTheFourNumbers) {
    const std::string numbers =
        std::to_string(res::kVersionMajor) + "." + std::to_string(res::kVersionMinor) + "." +
        std::to_string(res::kVersionPatch) + "." + std::to_string(res::kVersionTweak);
    EXPECT_EQ(numbers, res::kFileVersion);
    EXPECT_EQ(numbers, res::kProductVersion);
}

TEST(ProductInfoTest, NoticeNamesTheMakerAndARangeOfYears) {
    const std::string notice = res::kAboutNotice;
    std::smatch years;
    ASSERT_TRUE(std::regex_search(notice, years, std::regex("(\\d{4})-(\\d{4})")));
    EXPECT_LT(std::stoi(years[1]), std::stoi(years[2]));
    EXPECT_NE(notice.find(res::kCompanyName), std::string::npos);
}

}  // namespace
}  // namespace res_test
