// The system's error texts as diagnostics take them.
#include "system_text.h"

#include <string>

namespace platform::system_text {
namespace {

// No insert arguments are passed, so IGNORE_INSERTS has to leave placeholders such as %1 standing
// in the text. MAX_WIDTH_MASK drops the message's regular line breaks, which helps keep the text
// to one line.
constexpr DWORD kFlags =
    FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK;
constexpr DWORD kMostCharacters = 512;

std::wstring Message(DWORD error, DWORD language) {
    wchar_t text[kMostCharacters];
    const DWORD length =
        FormatMessageW(kFlags, nullptr, error, language, text, kMostCharacters, nullptr);
    // On failure the length is 0 and the buffer was never filled, so the result is an empty
    // string. Describe takes that as "no text in this language".
    return {text, length};
}

}  // namespace

std::string Utf8(const wchar_t* text, std::size_t length) {
    if (length == 0) {
        return {};
    }
    const int wide = static_cast<int>(length);
    // The first call only measures. With an explicit length no terminating null is expected or
    // counted, so size is exactly the bytes of the result.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, wide, nullptr, 0, nullptr, nullptr);
    if (size <= 0) {
        return {};
    }
    std::string narrow(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, wide, narrow.data(), size, nullptr, nullptr);
    return narrow;
}

std::wstring Wide(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    const int narrow = static_cast<int>(text.size());
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), narrow, nullptr, 0);
    if (size <= 0) {
        return {};
    }
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), narrow, wide.data(), size);
    return wide;
}

std::string Describe(DWORD error) {
    std::wstring text = Message(error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    if (text.empty()) {
        // Language 0 lets the system go through its own order of languages.
        text = Message(error, 0);
    }
    // "Access is denied. " loses its space, then its full stop.
    while (!text.empty() && (text.back() == L' ' || text.back() == L'.' || text.back() == L'\r' ||
                             text.back() == L'\n')) {
        text.pop_back();
    }
    if (text.empty()) {
        return "error " + std::to_string(error);
    }
    return Utf8(text.data(), text.size());
}

}  // namespace platform::system_text
