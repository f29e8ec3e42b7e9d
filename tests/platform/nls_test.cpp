// The national-language calls: the default language from the locale
// variables, the per-thread language and locale, and the version record.
#include "platform/nls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "support/scoped_env.h"

namespace platform_test {
namespace {

using test_support::ScopedEnv;

// The locale variables the calls look at, all set (or removed) for a scope.
class ScopedLocale {
  public:
    // A null pointer leaves the variable unset, while "" sets it to an empty value; the cases
    // below need both.
    ScopedLocale(const char* all, const char* messages, const char* lang)
        : all_("LC_ALL", all), messages_("LC_MESSAGES", messages), lang_("LANG", lang) {}

  private:
    ScopedEnv all_;
    ScopedEnv messages_;
    ScopedEnv lang_;
};

// Runs body on a thread of its own and waits for it: each run starts with
// fresh thread-local state.
template <typename Body>
void OnNewThread(Body body) {
    // The join comes before the return, so a body may capture the caller's locals by reference,
    // and the caller can read the results without a lock.
    std::thread(body).join();
}

TEST(SystemDefaultLangIdTest, ComesFromTheLocaleVariables) {
    struct Case {
        const char* all;
        const char* messages;
        const char* lang;
        LANGID expected;
    };
    // The expected values hold the sublanguage above the low ten bits: zh_CN is 2 * 1024 + 4 =
    // 2052 and zh_TW is 1 * 1024 + 4 = 1028. An unknown country falls back to the language's main
    // one (de_XX gives 1031), an unknown language to 1033. LC_ALL goes before LC_MESSAGES and that
    // before LANG. An empty variable is passed over, but "C" counts as a choice and hides a
    // Chinese LANG.
    const Case cases[] = {
        {nullptr, nullptr, "zh_CN.UTF-8", 2052},
        {nullptr, nullptr, "zh_CN", 2052},
        {nullptr, nullptr, "zh_CN.GB18030", 2052},
        {nullptr, nullptr, "zh_cn.utf8", 2052},
        {nullptr, nullptr, "zh", 2052},
        {nullptr, nullptr, "zh_TW.UTF-8", 1028},
        {nullptr, nullptr, "zh_HK.UTF-8", 3076},
        {nullptr, nullptr, "zh_SG", 4100},
        {nullptr, nullptr, "en_US", 1033},
        {nullptr, nullptr, "en_US.UTF-8", 1033},
        {nullptr, nullptr, "en_GB.UTF-8", 2057},
        {nullptr, nullptr, "en_AU", 3081},
        {nullptr, nullptr, "de_DE@euro", 1031},
        {nullptr, nullptr, "de_AT.UTF-8", 3079},
        {nullptr, nullptr, "de_XX.UTF-8", 1031},
        {nullptr, nullptr, "fr_CA.UTF-8", 3084},
        {nullptr, nullptr, "ja_JP.eucJP", 1041},
        {nullptr, nullptr, "ko_KR.UTF-8", 1042},
        {nullptr, nullptr, "pt_BR.UTF-8", 1046},
        {nullptr, nullptr, "pt_PT.UTF-8", 2070},
        {nullptr, nullptr, "ru_RU.KOI8-R", 1049},
        {nullptr, nullptr, "C", 1033},
        {nullptr, nullptr, "POSIX", 1033},
        {nullptr, nullptr, "C.UTF-8", 1033},
        {nullptr, nullptr, nullptr, 1033},
        {nullptr, nullptr, "", 1033},
        {nullptr, nullptr, "xx_YY.UTF-8", 1033},
        {nullptr, nullptr, "_CN", 1033},
        {"en_US.UTF-8", nullptr, "zh_CN.UTF-8", 1033},
        {"zh_CN.UTF-8", nullptr, "en_US.UTF-8", 2052},
        {"zh_CN.UTF-8", "de_DE.UTF-8", "en_US.UTF-8", 2052},
        {"C", nullptr, "zh_CN.UTF-8", 1033},
        {nullptr, "zh_CN.UTF-8", "en_US.UTF-8", 2052},
        {nullptr, "C", "zh_CN.UTF-8", 1033},
        {"", "", "zh_CN.UTF-8", 2052},
        {"", "zh_CN.UTF-8", "en_US.UTF-8", 2052},
    };
    for (const auto& [all, messages, lang, expected] : cases) {
        // A null pointer must not be appended to a std::string, so unset variables get a text of
        // their own.
        SCOPED_TRACE(std::string("LC_ALL=") + (all ? all : "(unset)") + " LC_MESSAGES=" +
                     (messages ? messages : "(unset)") + " LANG=" + (lang ? lang : "(unset)"));
        const ScopedLocale locale(all, messages, lang);
        EXPECT_EQ(GetSystemDefaultLangID(), expected);
    }
}

TEST(ThreadUiLanguageTest, EachThreadStartsAtTheSystemDefaultAndKeepsItsOwn) {
    const ScopedLocale locale(nullptr, nullptr, "zh_CN.UTF-8");
    // The main thread may have settled its language in an earlier test, so it is compared only
    // with itself and not with the locale set here.
    const LANGID mainBefore = GetThreadUILanguage();

    LANGID started = 0;
    LANGID returned = 0;
    LANGID after = 0;
    OnNewThread([&] {
        started = GetThreadUILanguage();
        returned = SetThreadUILanguage(kLangEnglishUs);
        after = GetThreadUILanguage();
    });
    LANGID nextThread = 0;
    // Starts after the first thread has changed its language and ended; seeing Chinese again shows
    // that the change stayed with that thread.
    OnNewThread([&] { nextThread = GetThreadUILanguage(); });

    EXPECT_EQ(started, kLangChineseSimplified);
    EXPECT_EQ(returned, kLangEnglishUs);
    EXPECT_EQ(after, kLangEnglishUs);
    EXPECT_EQ(nextThread, kLangChineseSimplified);
    EXPECT_EQ(GetThreadUILanguage(), mainBefore);
}

TEST(ThreadUiLanguageTest, WhatIsNotALanguageIsRefusedAndChangesNothing) {
    const ScopedLocale locale(nullptr, nullptr, "en_US.UTF-8");
    OnNewThread([] {
        // In turn: nothing at all, a primary language without a sublanguage (0x0009), a
        // sublanguage without a primary language (0x0400), and all bits set.
        for (const LANGID id : {LANGID{0}, LANGID{0x0009}, LANGID{0x0400}, LANGID{0xFFFF}}) {
            SCOPED_TRACE(id);
            EXPECT_EQ(SetThreadUILanguage(id), 0);
            EXPECT_EQ(GetThreadUILanguage(), kLangEnglishUs);
        }
        // A valid language is still accepted after the refusals, so they leave the thread able to
        // switch.
        EXPECT_EQ(SetThreadUILanguage(kLangChineseSimplified), kLangChineseSimplified);
        EXPECT_EQ(GetThreadUILanguage(), kLangChineseSimplified);
    });
}

TEST(ThreadLocaleTest, EachThreadStartsAtTheSystemDefaultAndKeepsItsOwn) {
    const ScopedLocale locale(nullptr, nullptr, "zh_CN.UTF-8");

    LCID started = 0;
    BOOL set = FALSE;
    LCID after = 0;
    OnNewThread([&] {
        started = GetThreadLocale();
        // A language identifier used as a locale has zero in its upper 16 bits, which means the
        // default sort order.
        set = SetThreadLocale(kLangEnglishUs);
        after = GetThreadLocale();
    });
    LCID nextThread = 0;
    OnNewThread([&] { nextThread = GetThreadLocale(); });

    EXPECT_EQ(started, LCID{kLangChineseSimplified});
    EXPECT_TRUE(set);
    EXPECT_EQ(after, LCID{kLangEnglishUs});
    EXPECT_EQ(nextThread, LCID{kLangChineseSimplified});
}

TEST(ThreadLocaleTest, UnknownLanguagesAndSortOrdersAreRefused) {
    const ScopedLocale locale(nullptr, nullptr, "en_US.UTF-8");
    OnNewThread([] {
        // 0x00020804 has a known language in its low word, 0x0804 for simplified Chinese; only the
        // sort order 2 above it is grounds for refusal.
        for (const LCID id : {LCID{0}, LCID{0x0009}, LCID{0x00020804}, LCID{0xFFFFFFFF}}) {
            SCOPED_TRACE(id);
            EXPECT_FALSE(SetThreadLocale(id));
            EXPECT_EQ(GetThreadLocale(), LCID{kLangEnglishUs});
        }
    });
}

// Only a record of exactly its own size is filled in; any other is left as it
// was, byte for byte.
TEST(GetVersionExTest, FillsOnlyARecordOfTheRightSize) {
    // The right size is five 4-byte fields and 128 two-byte characters: 20 + 256 = 276. 275 and
    // 277 miss it by one, and 284 is the size of the extended record OSVERSIONINFOEXW, which is
    // refused here as well.
    for (const DWORD size : {DWORD{0}, DWORD{275}, DWORD{277}, DWORD{284}, DWORD{276}}) {
        SCOPED_TRACE(size);
        OSVERSIONINFOW info;
        // The pattern makes any write visible, including zeros, which would go unnoticed in a
        // cleared record.
        std::memset(&info, 0xAB, sizeof info);
        info.dwOSVersionInfoSize = size;
        // Copied after the size is set, so the comparison covers the record exactly as the call
        // receives it.
        OSVERSIONINFOW untouched = info;

        const BOOL ok = GetVersionExW(&info);

        if (size != sizeof(OSVERSIONINFOW)) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(std::memcmp(&info, &untouched, sizeof info), 0);
            continue;
        }
        EXPECT_TRUE(ok);
        EXPECT_EQ(info.dwOSVersionInfoSize, 276u);
        EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
        // The window switches the user-interface language only from 6 on.
        EXPECT_GE(info.dwMajorVersion, 6u);
        // The pattern filled this text too, so an empty string here proves that the call wrote its
        // terminator.
        EXPECT_EQ(info.szCSDVersion[0], u'\0');
    }
    EXPECT_FALSE(GetVersionExW(nullptr));
}

}  // namespace
}  // namespace platform_test
