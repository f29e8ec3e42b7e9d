// The system's own words for an error code, as one line of UTF-8 for a
// diagnostic: "Access is denied", "The pipe is being closed".
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace platform::system_text {

// English where the system has it, else in the user's language; without the
// closing full stop and line end the system adds, so it reads like the
// reasons the program gives on other systems. "error 1234" when the system
// has no text for the code.
std::string Describe(DWORD error);

// A wide text the system or a device chose, as UTF-8.
std::string Utf8(const wchar_t* text, std::size_t length);

// UTF-8 as the wide text the system's calls take; a byte that is no UTF-8
// becomes U+FFFD.
std::wstring Wide(std::string_view text);

}  // namespace platform::system_text
