// Line-by-line reading and editing of the settings file's INI text.
#include "ini_text.h"

#include <charconv>
#include <cstdint>
#include <vector>

namespace platform::profile {
namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view Trim(std::string_view text) {
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kBlanks) + 1 - first);
}

// A file written on another system may end its lines in CR LF.
std::string_view WithoutCr(std::string_view line) {
    return line.ends_with('\r') ? line.substr(0, line.size() - 1) : line;
}

bool IsBlank(std::string_view line) {
    return Trim(WithoutCr(line)).empty();
}

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

enum class Kind { kOther, kSection, kEntry };

struct LineMeaning {
    Kind kind = Kind::kOther;
    std::string_view name;
    std::string_view value;
    size_t valueAt = 0;  // where the value starts in the line, or would
};

constexpr std::string_view kCommentStarts = ";#";

// What follows a comment sign on a line is the reader's own note.
std::string_view BeforeComment(std::string_view text) {
    return text.substr(0, text.find_first_of(kCommentStarts));
}

// Blank lines, comments (";" or "#", also after a header or a value) and lines
// that are neither a section header nor "name=value" mean nothing and are only
// carried along.
LineMeaning Classify(std::string_view line) {
    const std::string_view content = Trim(WithoutCr(line));
    if (content.starts_with('[')) {
        const size_t close = content.find(']');
        if (close == std::string_view::npos ||
            !Trim(BeforeComment(content.substr(close + 1))).empty()) {
            return {};
        }
        return {Kind::kSection, Trim(content.substr(1, close - 1)), {}};
    }
    if (content.empty() || kCommentStarts.find(content.front()) != std::string_view::npos) {
        return {};
    }
    const size_t equals = content.find('=');
    if (equals == std::string_view::npos) {
        return {};
    }
    const std::string_view afterEquals = content.substr(equals + 1);
    const std::string_view value = Trim(BeforeComment(afterEquals));
    const std::string_view at = value.empty() ? afterEquals : value;
    return {Kind::kEntry, Trim(content.substr(0, equals)), value,
            static_cast<size_t>(at.data() - line.data())};
}

// Some editors start a UTF-8 file with the byte-order mark; it belongs to the
// file, not to its first line.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view WithoutMark(std::string_view text) {
    return text.starts_with(kByteOrderMark) ? text.substr(kByteOrderMark.size()) : text;
}

// The lines without their '\n'; a final newline does not start another line.
std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    return lines;
}

struct Location {
    std::optional<size_t> entryLine;    // the first matching entry
    std::optional<size_t> insertAfter;  // last non-blank line of the first matching section
};

Location Locate(const std::vector<std::string_view>& lines, std::string_view section,
                std::string_view entry) {
    Location found;
    bool inSection = false;
    bool inFirstSection = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const LineMeaning meaning = Classify(lines[i]);
        if (meaning.kind == Kind::kSection) {
            inSection = EqualNoCase(meaning.name, section);
            inFirstSection = inSection && !found.insertAfter;
            if (inFirstSection) {
                found.insertAfter = i;
            }
            continue;
        }
        if (!inSection) {
            continue;
        }
        if (meaning.kind == Kind::kEntry && !found.entryLine && EqualNoCase(meaning.name, entry)) {
            found.entryLine = i;
        }
        if (inFirstSection && !IsBlank(lines[i])) {
            found.insertAfter = i;
        }
    }
    return found;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += line;
        text += '\n';
    }
    return text;
}

}  // namespace

bool IsStorableName(std::string_view name) {
    return !name.empty() && Trim(name) == name &&
           name.find_first_of("[]=;#\r\n") == std::string_view::npos;
}

std::optional<std::string_view> FindValue(std::string_view text, std::string_view section,
                                          std::string_view entry) {
    const auto lines = SplitLines(WithoutMark(text));
    const Location found = Locate(lines, section, entry);
    if (!found.entryLine) {
        return std::nullopt;
    }
    return Classify(lines[*found.entryLine]).value;
}

std::string WithValue(std::string_view text, std::string_view section, std::string_view entry,
                      std::string_view value) {
    const std::string_view body = WithoutMark(text);
    const auto original = SplitLines(body);
    const Location found = Locate(original, section, entry);
    std::vector<std::string> lines(original.begin(), original.end());
    // Lines this adds or completes end as the file's first line does.
    const size_t firstEnd = body.find('\n');
    const std::string_view cr =
        firstEnd != std::string_view::npos && firstEnd > 0 && body[firstEnd - 1] == '\r' ? "\r"
                                                                                         : "";
    if (!body.empty() && !body.ends_with('\n') && !lines.back().ends_with('\r')) {
        lines.back() += cr;
    }
    if (found.entryLine) {
        // Only the value changes: the name as written, the blanks, a note
        // after it and the line's end are the reader's and stay.
        const LineMeaning meaning = Classify(original[*found.entryLine]);
        lines[*found.entryLine].replace(meaning.valueAt, meaning.value.size(), value);
    } else {
        std::string entryLine = std::string(entry) + "=" + std::string(value) + std::string(cr);
        if (found.insertAfter) {
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*found.insertAfter) + 1,
                         std::move(entryLine));
        } else {
            if (!lines.empty() && !IsBlank(lines.back())) {
                lines.emplace_back(cr);
            }
            lines.push_back("[" + std::string(section) + "]" + std::string(cr));
            lines.push_back(std::move(entryLine));
        }
    }
    return std::string(text.substr(0, text.size() - body.size())) + Joined(lines);
}

std::optional<DWORD> ParseDword(std::string_view text) {
    const bool negative = text.starts_with('-');
    const std::string_view digits = negative ? text.substr(1) : text;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    std::uint64_t magnitude = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (error != std::errc{} || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    constexpr std::uint64_t kLargest = 0xFFFFFFFFu;
    constexpr std::uint64_t kMostNegative = 0x80000000u;
    if (negative) {
        if (magnitude > kMostNegative) {
            return std::nullopt;
        }
        return static_cast<DWORD>(0u - static_cast<DWORD>(magnitude));
    }
    if (magnitude > kLargest) {
        return std::nullopt;
    }
    return static_cast<DWORD>(magnitude);
}

std::string FormatDword(DWORD value) {
    return std::to_string(value);
}

}  // namespace platform::profile
