// The text of a settings file: an entry's value looked up, or set while every
// other line stays as it was.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace platform::profile {

// Section and entry names that a line can hold and give back unchanged.
bool IsStorableName(std::string_view name);

// The value text (blanks and a trailing comment left out) of the first entry of
// that name in a section of that name, or nothing. Names compare without regard
// to ASCII case, as the registry's keys and values do.
std::optional<std::string_view> FindValue(std::string_view text, std::string_view section,
                                          std::string_view entry);

// The text with that entry set to value: the value on its line replaced when
// present, else a line added at the end of the first such section, else added
// in a new section at the end. Everything else is kept as it was, a leading
// byte-order mark too, and added lines end as the file's lines do; the result
// ends in a newline.
std::string WithValue(std::string_view text, std::string_view section, std::string_view entry,
                      std::string_view value);

// A 32-bit value in decimal: 0 to 4294967295, or -2147483648 to -1 taken as
// its two's complement. Nothing for any other text.
std::optional<DWORD> ParseDword(std::string_view text);

// The form WithValue stores: the unsigned decimal of the 32 bits.
std::string FormatDword(DWORD value);

}  // namespace platform::profile
