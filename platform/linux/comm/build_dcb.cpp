// Parses a line-settings text such as "baud=9600 parity=N data=8 stop=1" into
// the rate, parity, data-bit and stop-bit fields of a DCB.
#include <cctype>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/comm.h"

namespace {

// The text is plain ASCII by nature; anything else makes it invalid.
std::optional<std::string> Narrow(LPCWSTR text) {
    std::string out;
    for (; *text != u'\0'; ++text) {
        if (*text > 0x7F) {
            return std::nullopt;
        }
        out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*text))));
    }
    return out;
}

std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t start = text.find_first_not_of(" \t", pos);
        if (start == std::string_view::npos) {
            break;
        }
        const size_t end = std::min(text.find_first_of(" \t", start), text.size());
        words.push_back(text.substr(start, end - start));
        pos = end;
    }
    return words;
}

std::optional<DWORD> Number(std::string_view text) {
    DWORD value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

std::optional<BYTE> ParityCode(std::string_view text) {
    static constexpr std::pair<std::string_view, BYTE> kLetters[] = {{"n", NOPARITY},
                                                                     {"o", ODDPARITY},
                                                                     {"e", EVENPARITY},
                                                                     {"m", MARKPARITY},
                                                                     {"s", SPACEPARITY}};
    for (const auto& [letter, code] : kLetters) {
        if (text == letter) {
            return code;
        }
    }
    return std::nullopt;
}

std::optional<BYTE> StopBitsCode(std::string_view text) {
    if (text == "1") {
        return ONESTOPBIT;
    }
    if (text == "1.5") {
        return ONE5STOPBITS;
    }
    if (text == "2") {
        return TWOSTOPBITS;
    }
    return std::nullopt;
}

// Applies one "key=value" word to dcb; false when the word is not understood.
bool ApplySetting(std::string_view word, DCB& dcb) {
    const size_t eq = word.find('=');
    if (eq == std::string_view::npos) {
        return false;
    }
    const std::string_view key = word.substr(0, eq);
    const std::string_view value = word.substr(eq + 1);
    if (key == "baud") {
        const auto rate = Number(value);
        if (!rate || *rate == 0) {
            return false;
        }
        dcb.BaudRate = *rate;
        return true;
    }
    if (key == "parity") {
        const auto parity = ParityCode(value);
        if (!parity) {
            return false;
        }
        dcb.Parity = *parity;
        return true;
    }
    if (key == "data") {
        const auto bits = Number(value);
        if (!bits || *bits < 5 || *bits > 8) {
            return false;
        }
        dcb.ByteSize = static_cast<BYTE>(*bits);
        return true;
    }
    if (key == "stop") {
        const auto stop = StopBitsCode(value);
        if (!stop) {
            return false;
        }
        dcb.StopBits = *stop;
        return true;
    }
    return false;
}

// The text names no handshake, and a line set up from it must not inherit one
// from whoever used the port before: with XON/XOFF left on, a 0x13 in a reply
// would stop the line. These are the platform's defaults for such a text.
void TurnOffHandshakes(DCB& dcb) {
    dcb.fBinary = TRUE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
}

}  // namespace

BOOL BuildCommDCBW(LPCWSTR lpDef, LPDCB lpDCB) {
    if (lpDef == nullptr || lpDCB == nullptr) {
        return FALSE;
    }
    const auto text = Narrow(lpDef);
    if (!text) {
        return FALSE;
    }
    const auto words = Words(*text);
    if (words.empty()) {
        return FALSE;
    }
    // Settle every word before touching the caller's DCB, so a bad text leaves it as it was.
    DCB parsed = *lpDCB;
    TurnOffHandshakes(parsed);
    for (const auto word : words) {
        if (!ApplySetting(word, parsed)) {
            return FALSE;
        }
    }
    *lpDCB = parsed;
    return TRUE;
}
