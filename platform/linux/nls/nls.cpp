// The national-language calls over POSIX locale variables: the system's
// default language, per-thread language and locale, and the version record.
#include "platform/nls.h"

#include <array>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

struct Language {
    std::string_view language;   // ISO 639 code as in a locale name
    std::string_view territory;  // ISO 3166 code; empty for the language's default
    LANGID id;
};

// The first row of each language is the one used when the territory is
// missing or not listed.
constexpr std::array kLanguages = std::to_array<Language>({
    {"ar", "SA", 0x0401}, {"ar", "EG", 0x0C01}, {"ar", "AE", 0x3801}, {"bg", "BG", 0x0402},
    {"ca", "ES", 0x0403}, {"zh", "CN", 0x0804}, {"zh", "TW", 0x0404}, {"zh", "HK", 0x0C04},
    {"zh", "SG", 0x1004}, {"zh", "MO", 0x1404}, {"cs", "CZ", 0x0405}, {"da", "DK", 0x0406},
    {"de", "DE", 0x0407}, {"de", "CH", 0x0807}, {"de", "AT", 0x0C07}, {"de", "LU", 0x1007},
    {"de", "LI", 0x1407}, {"el", "GR", 0x0408}, {"en", "US", 0x0409}, {"en", "GB", 0x0809},
    {"en", "AU", 0x0C09}, {"en", "CA", 0x1009}, {"en", "NZ", 0x1409}, {"en", "IE", 0x1809},
    {"en", "ZA", 0x1C09}, {"en", "IN", 0x4009}, {"en", "SG", 0x4809}, {"es", "ES", 0x0C0A},
    {"es", "MX", 0x080A}, {"es", "CO", 0x240A}, {"es", "AR", 0x2C0A}, {"es", "CL", 0x340A},
    {"es", "US", 0x540A}, {"fi", "FI", 0x040B}, {"fr", "FR", 0x040C}, {"fr", "BE", 0x080C},
    {"fr", "CA", 0x0C0C}, {"fr", "CH", 0x100C}, {"fr", "LU", 0x140C}, {"he", "IL", 0x040D},
    {"hu", "HU", 0x040E}, {"is", "IS", 0x040F}, {"it", "IT", 0x0410}, {"it", "CH", 0x0810},
    {"ja", "JP", 0x0411}, {"ko", "KR", 0x0412}, {"nl", "NL", 0x0413}, {"nl", "BE", 0x0813},
    {"nb", "NO", 0x0414}, {"no", "NO", 0x0414}, {"nn", "NO", 0x0814}, {"pl", "PL", 0x0415},
    {"pt", "BR", 0x0416}, {"pt", "PT", 0x0816}, {"ro", "RO", 0x0418}, {"ru", "RU", 0x0419},
    {"hr", "HR", 0x041A}, {"sk", "SK", 0x041B}, {"sq", "AL", 0x041C}, {"sv", "SE", 0x041D},
    {"sv", "FI", 0x081D}, {"th", "TH", 0x041E}, {"tr", "TR", 0x041F}, {"ur", "PK", 0x0420},
    {"id", "ID", 0x0421}, {"uk", "UA", 0x0422}, {"be", "BY", 0x0423}, {"sl", "SI", 0x0424},
    {"et", "EE", 0x0425}, {"lv", "LV", 0x0426}, {"lt", "LT", 0x0427}, {"fa", "IR", 0x0429},
    {"vi", "VN", 0x042A}, {"hi", "IN", 0x0439}, {"ms", "MY", 0x043E}, {"kk", "KZ", 0x043F},
    {"bn", "IN", 0x0445}, {"ta", "IN", 0x0449},
});

constexpr DWORD kSortIdShift = 16;  // an LCID is the LANGID with a sort order above it

bool IsKnownLanguage(LANGID id) {
    for (const auto& row : kLanguages) {
        if (row.id == id) {
            return true;
        }
    }
    return false;
}

std::string Folded(std::string_view text, bool upper) {
    std::string folded(text);
    for (char& c : folded) {
        if (upper && c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (!upper && c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return folded;
}

// "language[_territory][.codeset][@modifier]"; "C", "POSIX" and names not in
// the table give English (United States).
LANGID LanguageOfLocale(std::string_view name) {
    name = name.substr(0, name.find_first_of(".@"));
    const size_t separator = name.find_first_of("_-");
    const std::string language = Folded(name.substr(0, separator), false);
    const std::string territory =
        separator == std::string_view::npos ? "" : Folded(name.substr(separator + 1), true);
    const Language* fallback = nullptr;
    for (const auto& row : kLanguages) {
        if (row.language != language) {
            continue;
        }
        if (row.territory == territory) {
            return row.id;
        }
        if (fallback == nullptr) {
            fallback = &row;
        }
    }
    return fallback ? fallback->id : kLangEnglishUs;
}

// The locale that messages are shown in: LC_ALL, then LC_MESSAGES, then LANG;
// an empty variable counts as unset, as in the C library.
std::string_view MessagesLocale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') {
            return value;
        }
    }
    return "C";
}

// Each thread starts from the system default when it first asks.
LANGID& ThreadUiLanguage() {
    thread_local LANGID language = GetSystemDefaultLangID();
    return language;
}

LCID& ThreadLocale() {
    thread_local LCID locale = GetSystemDefaultLangID();
    return locale;
}

}  // namespace

LANGID GetSystemDefaultLangID() {
    return LanguageOfLocale(MessagesLocale());
}

LANGID GetThreadUILanguage() {
    return ThreadUiLanguage();
}

LANGID SetThreadUILanguage(LANGID LangId) {
    if (!IsKnownLanguage(LangId)) {
        return 0;
    }
    ThreadUiLanguage() = LangId;
    return LangId;
}

LCID GetThreadLocale() {
    return ThreadLocale();
}

// Only the default sort order exists here, so an LCID naming another is refused.
BOOL SetThreadLocale(LCID Locale) {
    if ((Locale >> kSortIdShift) != 0 || !IsKnownLanguage(static_cast<LANGID>(Locale))) {
        return FALSE;
    }
    ThreadLocale() = Locale;
    return TRUE;
}

// Reports NT 6.2, build 9200: what the call tells a program whose manifest
// declares no later system as supported, as this program's does not. Being 6
// or more, it leads the window to switch the thread's user-interface
// language, the call this layer keeps per thread.
BOOL GetVersionExW(LPOSVERSIONINFOW lpVersionInformation) {
    static_assert(sizeof(OSVERSIONINFOW) == 276);
    if (lpVersionInformation == nullptr ||
        lpVersionInformation->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW)) {
        return FALSE;
    }
    lpVersionInformation->dwMajorVersion = 6;
    lpVersionInformation->dwMinorVersion = 2;
    lpVersionInformation->dwBuildNumber = 9200;
    lpVersionInformation->dwPlatformId = VER_PLATFORM_WIN32_NT;
    lpVersionInformation->szCSDVersion[0] = u'\0';
    return TRUE;
}
