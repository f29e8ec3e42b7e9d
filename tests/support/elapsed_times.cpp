// Response times in JSON output: checked for their form and taken out.
#include "support/elapsed_times.h"

#include <gtest/gtest.h>

#include <regex>

namespace test_support {
namespace {

// The field as the programs write it: last in its object, one decimal.
const std::regex& Field() {
    static const std::regex field(R"(,"elapsed_ms":([0-9]+\.[0-9])\})");
    return field;
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace

std::string WithoutElapsedTimes(const std::string& text) {
    const auto fields = static_cast<std::size_t>(
        std::distance(std::sregex_iterator(text.begin(), text.end(), Field()), {}));
    EXPECT_EQ(fields, Count(text, "{\"command\":"))
        << "every command object ends in \"elapsed_ms\" with one decimal:\n"
        << text;
    EXPECT_EQ(Count(text, "\"elapsed_ms\""), fields) << "malformed elapsed_ms in:\n" << text;
    return std::regex_replace(text, Field(), "}");
}

std::vector<double> ElapsedTimes(const std::string& text) {
    std::vector<double> times;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), Field());
         it != std::sregex_iterator(); ++it) {
        times.push_back(std::stod((*it)[1].str()));
    }
    return times;
}

}  // namespace test_support
