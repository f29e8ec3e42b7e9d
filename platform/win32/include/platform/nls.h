// National-language calls: the system's default language, the thread's
// user-interface language and locale, the system version record. On Windows
// the system's own, with names for the two languages the program tells apart.
#pragma once

#include "platform/types.h"

inline constexpr LANGID kLangEnglishUs = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);  // 1033
inline constexpr LANGID kLangChineseSimplified =
    MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);  // 2052
