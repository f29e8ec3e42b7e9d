// National-language calls: the system's default language, the thread's
// user-interface language and locale, and the system version record.
#pragma once

#include "platform/types.h"

using LANGID = WORD;
using LCID = DWORD;

inline constexpr LANGID kLangEnglishUs = 0x0409;          // 1033
inline constexpr LANGID kLangChineseSimplified = 0x0804;  // 2052

// From the user's locale settings (LC_ALL, then LC_MESSAGES, then LANG):
// zh_CN gives 2052, en_US 1033, and so on; unknown or "C" locales give 1033.
LANGID GetSystemDefaultLangID();

// The calling thread's user-interface language, which picks among the language
// variants of a resource. Starts as the system default.
LANGID GetThreadUILanguage();
// Returns the language set, or 0 when the identifier is not a language.
LANGID SetThreadUILanguage(LANGID LangId);

LCID GetThreadLocale();
BOOL SetThreadLocale(LCID Locale);

inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

struct OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
};
using LPOSVERSIONINFOW = OSVERSIONINFOW*;

// Fails unless dwOSVersionInfoSize is the record's size (276).
BOOL GetVersionExW(LPOSVERSIONINFOW lpVersionInformation);
