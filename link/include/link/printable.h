// Text that came from the projector, made safe for a terminal: a version text
// may hold any byte, and escape sequences in it would drive the terminal.
#pragma once

#include <string>
#include <string_view>

namespace printable {

// Printable ASCII stays as it is; a backslash becomes "\\", and every other
// byte (control characters, DEL, anything from 0x80 up) becomes "\xHH".
std::string Escaped(std::string_view text);

}  // namespace printable
