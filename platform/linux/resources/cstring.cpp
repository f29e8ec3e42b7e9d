// UTF-16 formatting for the window texts: the printf conversions the program
// uses (%d, %s, %%) with flags and a field width, done without a narrow detour.
#include "platform/cstring.h"

#include <cstdarg>
#include <string>

#include "platform/resources.h"

namespace {

// What stands between '%' and the conversion letter. "%-05d" sets leftAlign and zeroPad and gives
// width 5; AppendPadded lets leftAlign win, so the padding is then spaces.
struct Conversion {
    bool leftAlign = false;
    bool zeroPad = false;
    size_t width = 0;
};

// The width is a minimum: longer text goes in whole, with a pad of 0.
void AppendPadded(std::u16string& out, std::u16string_view text, const Conversion& conversion,
                  bool numeric) {
    const size_t pad = conversion.width > text.size() ? conversion.width - text.size() : 0;
    if (conversion.leftAlign) {
        out += text;
        out.append(pad, u' ');
        return;
    }
    // The sign goes ahead of the zeros: -5 under "%04d" becomes "-005", where plain padding would
    // give "00-5".
    if (conversion.zeroPad && numeric && !text.empty() && text.front() == u'-') {
        out += u'-';
        out.append(pad, u'0');
        out += text.substr(1);
        return;
    }
    // Zeros are for numbers only, so "%05s" still pads with spaces.
    out.append(pad, conversion.zeroPad && numeric ? u'0' : u' ');
    out += text;
}

// Decimal digits and '-' are ASCII, so each char widens to exactly one UTF-16 unit.
std::u16string Decimal(int value) {
    const std::string narrow = std::to_string(value);
    return std::u16string(narrow.begin(), narrow.end());
}

// Reads the flags and width after '%'; returns the position of the conversion.
size_t ReadConversion(std::u16string_view format, size_t pos, Conversion& conversion) {
    // Leading zeros are taken here as flags, so in "%010d" the first 0 sets zeroPad and the width
    // loop below reads 10.
    for (; pos < format.size(); ++pos) {
        if (format[pos] == u'-') {
            conversion.leftAlign = true;
        } else if (format[pos] == u'0') {
            conversion.zeroPad = true;
        } else {
            break;
        }
    }
    for (; pos < format.size() && format[pos] >= u'0' && format[pos] <= u'9'; ++pos) {
        conversion.width = conversion.width * 10 + static_cast<size_t>(format[pos] - u'0');
    }
    return pos;
}

}  // namespace

// The result is built in a local string and moved in last, so an argument that points into this
// object's own text stays readable throughout. A null format gives an empty text.
void CString::Format(LPCWSTR format, ...) {
    std::va_list args;
    va_start(args, format);
    std::u16string out;
    const std::u16string_view text = format ? format : u"";
    for (size_t pos = 0; pos < text.size(); ++pos) {
        if (text[pos] != u'%' || pos + 1 >= text.size()) {
            out += text[pos];
            continue;
        }
        Conversion conversion;
        pos = ReadConversion(text, pos + 1, conversion);
        // A format that ends inside a conversion loses that part: "ab%5" gives "ab".
        if (pos >= text.size()) {
            break;
        }
        switch (text[pos]) {
            case u'd':
                AppendPadded(out, Decimal(va_arg(args, int)), conversion, true);
                break;
            case u's': {
                const auto* arg = va_arg(args, LPCWSTR);
                AppendPadded(out, arg ? arg : u"(null)", conversion, false);
                break;
            }
            case u'%':
                out += u'%';
                break;
            default:  // not a conversion this program uses: shown as written
                // Flags and width are dropped and no argument is taken: "%5x" comes out as "%x".
                out += u'%';
                out += text[pos];
                break;
        }
    }
    va_end(args);
    m_text = std::move(out);
}

// FALSE covers both an id that is not in the table and an entry with empty text; the old text is
// replaced either way.
BOOL CString::LoadString(UINT nID) {
    const auto* entry = platform::resources::FindString(nID, GetThreadUILanguage());
    m_text = entry && entry->text ? entry->text : u"";
    return m_text.empty() ? FALSE : TRUE;
}
