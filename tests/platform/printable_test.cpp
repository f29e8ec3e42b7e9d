// Outside text on its way to a terminal: nothing in it may drive the terminal.
#include <gtest/gtest.h>

#include <string>

#include "platform/printable.h"

namespace {

struct EscapeCase {
    const char* name;
    std::string text;
    std::string shown;

    friend void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }
};

class PrintableTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(PrintableTest, EscapesEverythingButPrintableAscii) {
    EXPECT_EQ(printable::Escaped(GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PrintableTest,
    ::testing::Values(
        EscapeCase{"PlainVersion", "UVLE-405 FW 2.07 build 31", "UVLE-405 FW 2.07 build 31"},
        EscapeCase{"Empty", "", ""}, EscapeCase{"PercentSign", "UV 100% LED", "UV 100% LED"},
        EscapeCase{"TitleSequence", "\x1b]0;owned\x07", "\\x1B]0;owned\\x07"},
        EscapeCase{"ColourSequence", "\x1b[31mred", "\\x1B[31mred"},
        EscapeCase{"EightBitCsi",
                   "\x9b"
                   "2J",
                   "\\x9B2J"},
        EscapeCase{"LineEndsAndTab", "a\r\nb\tc", "a\\x0D\\x0Ab\\x09c"},
        EscapeCase{"Delete", "x\x7fy", "x\\x7Fy"}, EscapeCase{"Utf8", "\xc3\xa9", "\\xC3\\xA9"},
        // A backslash is doubled, so "\x1B" in the text cannot pass for an escape.
        EscapeCase{"Backslash", "a\\x1Bb", "a\\\\x1Bb"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
