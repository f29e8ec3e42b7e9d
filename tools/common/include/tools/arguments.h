// Command-line values of the helper programs, parsed strictly: the whole text
// must be a plain decimal number within range, or it is refused.
#pragma once

#include <optional>
#include <string_view>

namespace tools {

// 0 to highest; "7abc", "abc", "+7", "-1" and numbers past highest give nothing.
std::optional<long> ParseNumber(std::string_view text, long highest);

}  // namespace tools
