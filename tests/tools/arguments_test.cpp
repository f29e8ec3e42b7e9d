// The helper programs' numeric arguments: the whole text is a number in range,
// or it is refused; nothing is read up to a stray character or wrapped around.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tools/arguments.h"

namespace {

struct NumberCase {
    const char* text;
    std::optional<long> value;
};

TEST(ParseNumber, TakesOnlyWholeDecimalNumbersInRange) {
    const NumberCase cases[] = {
        {"7", 7},     {"0", 0},    {"254", 254},       {"007", 7},  {"255", {}},
        {"7abc", {}}, {"abc", {}}, {"4294967303", {}}, {"-1", {}},  {"+7", {}},
        {"", {}},     {" 7", {}},  {"7 ", {}},         {"0x7", {}}, {"99999999999999999999999", {}},
    };
    for (const auto& [text, value] : cases) {
        EXPECT_EQ(tools::ParseNumber(text, 254), value) << '"' << text << '"';
    }
}

}  // namespace
