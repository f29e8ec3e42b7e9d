// Text from outside this program (a projector's version text, a process's
// name, a USB adapter's strings, the kernel log) made safe for a terminal:
// it may hold any byte, and escape sequences in it would drive the terminal.
#pragma once

#include <string>
#include <string_view>

namespace printable {

// Printable ASCII stays as it is; a backslash becomes "\\", and every other
// byte (control characters, DEL, anything from 0x80 up) becomes "\xHH".
std::string Escaped(std::string_view text);

}  // namespace printable
