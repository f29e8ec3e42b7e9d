// Escaping of outside text for terminals.
#include "platform/printable.h"

#include <cstdio>

namespace printable {

// Doubling the backslash keeps the result unambiguous: an ESC byte gives \x1B, while those four
// characters as text give \\x1B.
std::string Escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up would otherwise be negative.
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\\') {
            out += "\\\\";
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        }
    }
    return out;
}

}  // namespace printable
