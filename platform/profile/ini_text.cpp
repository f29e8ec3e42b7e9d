// Line-by-line reading and editing of the settings file's INI text.
#include "ini_text.h"

#include <charconv>
#include <cstdint>
#include <vector>

namespace platform::profile {
namespace {

// Reads and changes single values in INI text held in memory, keeping no state between calls.
// FindValue and WithValue both split the text into lines and let Locate pick the entry, so a
// lookup and a change agree on which line counts. WithValue rewrites or inserts that entry and
// carries the other lines along, comments included. The views point into the caller's text, which
// must outlive them. ParseDword and FormatDword convert numbers independently of the line
// handling.
constexpr std::string_view kBlanks = " \t";

std::string_view Trim(std::string_view text) {
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    // The backward search cannot fail once a non-blank was found. For "  a b " first is 2 and the
    // last is 4, so 3 characters remain: "a b".
    return text.substr(first, text.find_last_not_of(kBlanks) + 1 - first);
}

// A file written on another system may end its lines in CR LF.
std::string_view WithoutCr(std::string_view line) {
    return line.ends_with('\r') ? line.substr(0, line.size() - 1) : line;
}

bool IsBlank(std::string_view line) {
    return Trim(WithoutCr(line)).empty();
}

// Folds A to Z only, whatever the locale; bytes outside ASCII must match exactly.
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
};

// Blank lines, comments (";" or "#") and lines that are neither a section
// header nor "name=value" mean nothing and are only carried along.
LineMeaning Classify(std::string_view line) {
    line = Trim(WithoutCr(line));
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
        return {Kind::kSection, Trim(line.substr(1, line.size() - 2)), {}};
    }
    if (line.empty() || line.front() == ';' || line.front() == '#') {
        return {};
    }
    // The first "=" splits, so a value may contain more of them: "a = b=c" gives "a" and "b=c". A
    // ";" after the value stays part of it.
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        return {};
    }
    return {Kind::kEntry, Trim(line.substr(0, equals)), Trim(line.substr(equals + 1))};
}

// The lines without their '\n'; a final newline does not start another line.
std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        // Without a further newline end is npos, and substr takes the whole rest.
        lines.push_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    return lines;
}

struct Location {
    std::optional<size_t> entryLine;    // the first matching entry
    std::optional<size_t> insertAfter;  // last non-blank line of the first matching section
};

// A section name may occur more than once: the entry is searched for in all sections of that name,
// but a new one is placed in the first.
Location Locate(const std::vector<std::string_view>& lines, std::string_view section,
                std::string_view entry) {
    Location found;
    bool inSection = false;
    bool inFirstSection = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const LineMeaning meaning = Classify(lines[i]);
        if (meaning.kind == Kind::kSection) {
            inSection = EqualNoCase(meaning.name, section);
            // insertAfter is set at the first matching header, so having a value also marks later
            // sections of that name as repeats.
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
        // Comments count as content here, so a new entry lands below them but above the blank
        // lines before the next section.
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
        // Text that lacked a final newline gains one.
        text += '\n';
    }
    return text;
}

}  // namespace

// Refuses names that would not read back as written: outer blanks would be trimmed, and the listed
// characters could pass for a header, a separator, a comment or a line end.
bool IsStorableName(std::string_view name) {
    return !name.empty() && Trim(name) == name &&
           name.find_first_of("[]=;#\r\n") == std::string_view::npos;
}

std::optional<std::string_view> FindValue(std::string_view text, std::string_view section,
                                          std::string_view entry) {
    const auto lines = SplitLines(text);
    const Location found = Locate(lines, section, entry);
    if (!found.entryLine) {
        return std::nullopt;
    }
    // An entry with nothing after "=" gives an empty value, unlike a missing entry, which gives
    // nullopt.
    return Classify(lines[*found.entryLine]).value;
}

std::string WithValue(std::string_view text, std::string_view section, std::string_view entry,
                      std::string_view value) {
    const auto original = SplitLines(text);
    const Location found = Locate(original, section, entry);
    std::vector<std::string> lines(original.begin(), original.end());
    std::string entryLine = std::string(entry) + "=" + std::string(value);
    if (found.entryLine) {
        // A CR LF file keeps its line ending on the line that changes too.
        const bool crlf = lines[*found.entryLine].ends_with('\r');
        lines[*found.entryLine] = entryLine + (crlf ? "\r" : "");
    } else if (found.insertAfter) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*found.insertAfter) + 1,
                     std::move(entryLine));
    } else {
        // A blank line sets the new section apart, unless the text is empty or already ends with
        // one.
        if (!lines.empty() && !IsBlank(lines.back())) {
            lines.emplace_back();
        }
        lines.push_back("[" + std::string(section) + "]");
        lines.push_back(std::move(entryLine));
    }
    return Joined(lines);
}

std::optional<DWORD> ParseDword(std::string_view text) {
    const bool negative = text.starts_with('-');
    const std::string_view digits = negative ? text.substr(1) : text;
    // Refuses "", "-", "+5" and "0x10" before any conversion.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    std::uint64_t magnitude = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    // With digits assured, this catches numbers too large for 64 bits.
    if (error != std::errc{} || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    constexpr std::uint64_t kLargest = 0xFFFFFFFFu;
    constexpr std::uint64_t kMostNegative = 0x80000000u;
    if (negative) {
        if (magnitude > kMostNegative) {
            return std::nullopt;
        }
        // Negative numbers wrap as in two's complement: "-1" gives 4294967295.
        return static_cast<DWORD>(0u - static_cast<DWORD>(magnitude));
    }
    if (magnitude > kLargest) {
        return std::nullopt;
    }
    return static_cast<DWORD>(magnitude);
}

// Writes the unsigned form, so a value read from "-1" is written as "4294967295", which ParseDword
// reads as the same number.
std::string FormatDword(DWORD value) {
    return std::to_string(value);
}

}  // namespace platform::profile
