// The log-line texts, each written once, and the tiny formatter that fills
// their one field the way the window's C-style formats always have.
#include "texts/log_lines.h"

#include <string>

namespace log_lines {
namespace {

struct LineTexts {
    Command command;
    std::u16string_view format;      // one %s, %4s or %d field
    std::u16string_view failFormat;  // empty: the format with "FAIL"
};

// The failure texts of Temperature, Work Time and Version have their own
// spacing: one tab after "Get Temperature:", two after the others.
constexpr LineTexts kLines[] = {
    {Command::kPowerDown, u"Power Down:\t\t[%s]\r\n", {}},
    {Command::kPowerOn, u"Power On:\t\t[%s]\r\n", {}},
    {Command::kLedOn, u"Set LED On:\t\t[%s]\r\n", {}},
    {Command::kLedOff, u"Set LED Off:\t\t[%s]\r\n", {}},
    {Command::kLedStatus, u"LED Status:\t\t[%4s]\r\n", {}},
    {Command::kTemperature, u"Get Temperature: %d ℃\r\n", u"Get Temperature:\t[FAIL]\r\n"},
    {Command::kWorkTime, u"Get Work Time: %d hour\r\n", u"Get Work Time:\t\t[FAIL]\r\n"},
    {Command::kResetWorkTime, u"Reset Work Time:\t[%s]\r\n", {}},
    {Command::kVersion, u"SW Version:\r\n", u"SW Version:\t\t[FAIL]\r\n"},
    {Command::kRefreshHdmi, u"Refresh HDMI:\t\t[%s]\r\n", {}},
    {Command::kSetCurrent, u"Set Current:\t\t[%s]\r\n", {}},
};

constexpr std::u16string_view kOpenFormat = u"[COM%2d] Open:\t\t[%s]\r\n";
constexpr std::u16string_view kCloseFormat = u"[COM%2d] Close:\t\t[DONE]\r\n";
constexpr std::u16string_view kOpenTrace = u"INFO: [COM%2d] Open %s!\n";
// The same words in the log and on standard output, each with its line end.
constexpr std::u16string_view kDetected = u"INFO: [COM%2d] Detected!";
constexpr std::u16string_view kSuccess = u"SUCCESS";
constexpr std::u16string_view kLineEnd = u"\r\n";

const LineTexts& TextsOf(Command command) {
    for (const LineTexts& texts : kLines) {
        if (texts.command == command) {
            return texts;
        }
    }
    return kLines[0];  // unreachable: every command has its row
}

// Replaces the first field (%s, %d, with an optional width) by value,
// right-aligned in the width as printf does; the rest is copied as it is.
std::u16string Fill(std::u16string_view format, std::u16string_view value) {
    const auto at = format.find(u'%');
    if (at == std::u16string_view::npos) {
        return std::u16string(format);
    }
    std::size_t end = at + 1;
    std::size_t width = 0;
    while (end < format.size() && format[end] >= u'0' && format[end] <= u'9') {
        width = width * 10 + static_cast<std::size_t>(format[end] - u'0');
        ++end;
    }
    std::u16string line(format.substr(0, at));
    if (value.size() < width) {
        line.append(width - value.size(), u' ');
    }
    line += value;
    line += format.substr(end + 1);
    return line;
}

// Fills two fields, one after the other.
std::u16string Fill(std::u16string_view format, std::u16string_view first,
                    std::u16string_view second) {
    const auto split = format.find(u'%', format.find(u'%') + 1);
    if (split == std::u16string_view::npos) {
        return Fill(format, first);
    }
    return Fill(format.substr(0, split), first) + Fill(format.substr(split), second);
}

std::u16string_view Word(bool ok) {
    return ok ? kDone : kFail;
}

}  // namespace

std::u16string Number(long value) {
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

std::u16string Line(Command command, const Result& result) {
    const LineTexts& texts = TextsOf(command);
    if (!result.ok && !texts.failFormat.empty()) {
        return std::u16string(texts.failFormat);
    }
    switch (command) {
        case Command::kLedStatus:
            return Fill(texts.format, !result.ok ? kFail : result.ledOn ? kOn : kOff);
        case Command::kTemperature:
        case Command::kWorkTime:
            return Fill(texts.format, Number(result.value));
        case Command::kVersion:
            // Joined, never formatted: a per-cent sign in the text stays as it is.
            return std::u16string(texts.format) + result.version + std::u16string(kLineEnd);
        default:
            return Fill(texts.format, Word(result.ok));
    }
}

std::u16string OpenLine(std::int32_t port, bool opened) {
    return Fill(kOpenFormat, Number(port), Word(opened));
}

std::u16string CloseLine(std::int32_t port) {
    return Fill(kCloseFormat, Number(port));
}

std::u16string DetectedLine(std::int32_t port) {
    return Fill(kDetected, Number(port)) + std::u16string(kLineEnd);
}

std::string DetectedTrace(std::int32_t port) {
    return ToUtf8(Fill(kDetected, Number(port))) + "\n";
}

std::string OpenTrace(std::int32_t port) {
    return ToUtf8(Fill(kOpenTrace, Number(port), kSuccess));
}

std::string ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace log_lines
