// Narrow-to-UTF-16 conversion: the thread's code page is the locale's, like
// the system's, and code pages that are not provided are refused.
#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>

namespace platform_test {
namespace {

// The first call, with no buffer, returns the length and the second fills a string of that length.
// A source length of -1 counts the terminator, so "COM3" gives 5 units and even "" gives 1. That
// makes a result of 0 a failure, never an empty text, and no converted text equals the "(failed)"
// marker, which has no trailing NUL.
std::u16string Converted(UINT codePage, const std::string& narrow) {
    const int needed = MultiByteToWideChar(codePage, 0, narrow.c_str(), -1, nullptr, 0);
    if (needed <= 0) {
        return u"(failed)";
    }
    std::u16string wide(static_cast<size_t>(needed), u'?');
    const int written = MultiByteToWideChar(codePage, 0, narrow.c_str(), -1, wide.data(), needed);
    if (written != needed) {
        return u"(failed)";
    }
    return wide;
}

TEST(MultiByteToWideCharTest, ThreadCodePageConvertsAsTheLocaleCodePage) {
    for (const std::string narrow : {"COM3", "9600,n,8,1", "", "\xE6\xB8\xA9\xE5\xBA\xA6"}) {
        SCOPED_TRACE(narrow);
        const std::u16string fromThread = Converted(CP_THREAD_ACP, narrow);
        EXPECT_NE(fromThread, u"(failed)");
        EXPECT_EQ(fromThread, Converted(CP_ACP, narrow));
    }
    // The length 5 is spelled out because the constructor would otherwise stop at the NUL and
    // compare 4 units.
    EXPECT_EQ(Converted(CP_THREAD_ACP, "COM3"), std::u16string(u"COM3\0", 5));
}

TEST(MultiByteToWideCharTest, CodePagesNotProvidedAreRefused) {
    for (const UINT codePage : {1u, 2u, 437u, 936u, 1252u}) {
        SCOPED_TRACE(codePage);
        EXPECT_EQ(MultiByteToWideChar(codePage, 0, "COM3", -1, nullptr, 0), 0);
    }
}

}  // namespace
}  // namespace platform_test
