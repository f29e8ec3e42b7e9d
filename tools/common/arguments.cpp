// Strict parsing of numeric command-line values.
#include "tools/arguments.h"

#include <charconv>

namespace tools {

std::optional<long> ParseNumber(std::string_view text, long highest) {
    // from_chars takes a sign and stops at the first non-digit; neither may pass.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value > highest) {
        return std::nullopt;
    }
    return value;
}

}  // namespace tools
