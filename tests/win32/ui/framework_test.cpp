// Our framework classes over the system on their own: texts formatted and
// loaded from the string table, the application's name and its settings in
// the registry, and the window objects handed out for windows.
#include <gtest/gtest.h>

#include <string>

#include "main_dialog_fixture.h"
#include "platform/cstring.h"
#include "stream_capture.h"

namespace win32_test {
namespace {

// ---- texts ----

CString Formatted(const wchar_t* format, int number) {
    CString text;
    text.Format(format, number);
    return text;
}

CString Formatted(const wchar_t* format, const wchar_t* word) {
    CString text;
    text.Format(format, word);
    return text;
}

TEST(CStringTest, FormatsAsTheSystemsWidePrintf) {
    // The width is a minimum: 3 is padded to two places, and 123 is not cut.
    EXPECT_EQ(Utf8(LPCWSTR(Formatted(L"[COM%2d] Open", 3))), "[COM 3] Open");
    EXPECT_EQ(Utf8(LPCWSTR(Formatted(L"[COM%2d] Open", 123))), "[COM123] Open");
    EXPECT_EQ(Utf8(LPCWSTR(Formatted(L"%d", -40))), "-40");
    // %s takes a wide text in the wide functions.
    EXPECT_EQ(Utf8(LPCWSTR(Formatted(L"[%4s]", L"On"))), "[  On]");
    // One wide character becomes three bytes in UTF-8, and %% comes out as a single percent sign.
    EXPECT_EQ(Utf8(LPCWSTR(Formatted(L"[%s] 100%%", L"\u2103"))), "[\xE2\x84\x83] 100%");
    EXPECT_EQ(Formatted(L"%d", 7).GetLength(), 1);
}

TEST(CStringTest, JoinsComparesAndKeepsEmbeddedLengths) {
    // The %s here is joined and never formatted, so it has to come through as plain text.
    const CString joined = CString(L"SW Version:\r\n") + CString(L"V1%s") + CString(L"\r\n");
    EXPECT_EQ(joined, CString(L"SW Version:\r\nV1%s\r\n"));
    // The length argument cuts the text: the first 3 of 6 characters are kept.
    EXPECT_EQ(CString(L"abcdef", 3), CString(L"abc"));
    EXPECT_TRUE(CString().IsEmpty());
    EXPECT_TRUE(CString(nullptr).IsEmpty());
}

TEST(CStringTest, LoadsTheStringOfTheThreadsUserInterfaceLanguage) {
    // The language belongs to the thread and would carry over into later tests, so both the skip
    // and the normal end put it back.
    const LANGID before = ::GetThreadUILanguage();
    CString text;
    ::SetThreadUILanguage(0x0409);
    ASSERT_TRUE(text.LoadString(102));
    EXPECT_EQ(Utf8(LPCWSTR(text)), "Port opened");
    // Unlike 102, this string is not in English even with 0x0409 set.
    ASSERT_TRUE(text.LoadString(IDS_ABOUTBOX));
    EXPECT_EQ(Utf8(LPCWSTR(text)), "\xE5\x85\xB3\xE4\xBA\x8E Lumiforge(&A)...");
    ::SetThreadUILanguage(0x0804);
    // Read back because the system may not take the setting; the checks below would then run
    // against the wrong language.
    if (::GetThreadUILanguage() != 0x0804) {
        ::SetThreadUILanguage(before);
        GTEST_SKIP() << "this system does not keep a thread's user-interface language";
    }
    ASSERT_TRUE(text.LoadString(102));
    EXPECT_EQ(Utf8(LPCWSTR(text)), "\xE4\xB8\xB2\xE5\x8F\xA3\xE5\xB7\xB2\xE6\x89\x93\xE5\xBC\x80");
    ::SetThreadUILanguage(before);
}

TEST(CStringTest, AStringThatIsNotThereLoadsEmpty) {
    // Starts with text in it, so that the check for empty shows a failed load clears what was
    // there.
    CString text(L"before");
    EXPECT_FALSE(text.LoadString(57344));  // no application title: named after the file
    EXPECT_TRUE(text.IsEmpty());
    // String resources are stored in blocks of 16. 107 / 16 + 1 is block 7, which holds 96 to 111
    // and so also 101 and 102: the block is found, but the entry has no length.
    EXPECT_FALSE(text.LoadString(107));  // in the block of 101, but not there
    EXPECT_TRUE(text.IsEmpty());
}

// ---- the application and its settings ----

TEST(ApplicationTest, IsNamedAfterItsExecutableWhenGivenNoName) {
    // The expected name is what stands between the last backslash and the last dot, so
    // C:\\bin\\a.b.exe would give a.b.
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring name = path;
    name = name.substr(name.find_last_of(L'\\') + 1);
    name = name.substr(0, name.rfind(L'.'));
    CWinApp app;
    EXPECT_EQ(Utf8(app.AppName()), Utf8(name));
    // Constructing the object is enough to make it the one AfxGetApp returns.
    EXPECT_EQ(AfxGetApp(), &app);
}

// Settings are deleted before and after each test, so values left by a run that was broken off
// cannot reach the next. The application name is used by this fixture alone.
class ProfileTest : public ::testing::Test {
  protected:
    static constexpr const wchar_t* kAppName = L"LumiforgeWin32ProfileTest";
    ProfileTest() {
        DeleteSettings(kAppName);
        // Has to match current_setting::kRegistryKey, from which SettingsKey builds the path that
        // the tests and the clean-up use.
        app.SetRegistryKey(L"Tarvesk Projector");
    }
    ~ProfileTest() override { DeleteSettings(kAppName); }
    CWinApp app{kAppName};
};

TEST_F(ProfileTest, ReadingCreatesTheKeysAndGivesTheDefault) {
    EXPECT_EQ(app.GetProfileInt(L"Settings", L"Current", 127), 127u);
    HKEY key = nullptr;
    // The constructor deleted this key, so it can be opened only because the read above created
    // it.
    ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, SettingsKey(kAppName).c_str(), 0, KEY_READ, &key),
              ERROR_SUCCESS);
    ::RegCloseKey(key);
}

TEST_F(ProfileTest, AWrittenNumberIsADwordThatReadsBack) {
    ASSERT_TRUE(app.WriteProfileInt(L"Settings", L"Current", 200));
    EXPECT_EQ(SavedCurrent(kAppName), 200u);
    EXPECT_EQ(app.GetProfileInt(L"Settings", L"Current", 127), 200u);
    // A DWORD has no sign: -1 is stored as 0xFFFFFFFF and comes back as 4294967295, not as the
    // default.
    ASSERT_TRUE(app.WriteProfileInt(L"Settings", L"Current", -1));
    EXPECT_EQ(app.GetProfileInt(L"Settings", L"Current", 127), 0xFFFFFFFFu);
}

TEST_F(ProfileTest, AValueOfAnotherTypeReadsAsTheDefault) {
    const wchar_t text[] = L"200";
    // RegSetKeyValueW creates the missing subkey itself. The size is in bytes with the terminator:
    // 4 characters of 2 bytes, so 8.
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, SettingsKey(kAppName).c_str(), L"Current",
                                REG_SZ, text, sizeof text),
              ERROR_SUCCESS);
    // The text would read as 200 if it were converted; 127 shows that the type decides.
    EXPECT_EQ(app.GetProfileInt(L"Settings", L"Current", 127), 127u);
}

TEST(ProfileWithoutKeyTest, GivesTheDefaultAndStoresNothing) {
    // SetRegistryKey is left out on purpose: without it there is no place in the registry to read
    // or write.
    CWinApp app(L"LumiforgeWin32NoKeyTest");
    EXPECT_EQ(app.GetProfileInt(L"Settings", L"Current", 127), 127u);
    EXPECT_FALSE(app.WriteProfileInt(L"Settings", L"Current", 5));
}

// A key name longer than the registry takes: no key can be made for it.
TEST(ProfileFailureTest, AWriteThatFailsIsToldOnStandardError) {
    // The registry limits a key name to 255 characters, so 300 makes creation fail without any
    // change to access rights.
    const std::wstring wideName(300, L'x');
    CWinApp app(wideName.c_str());
    app.SetRegistryKey(L"Tarvesk Projector");
    StreamCapture captured(STD_ERROR_HANDLE, 2);
    EXPECT_FALSE(app.WriteProfileInt(L"Settings", L"Current", 5));
    const std::string said = captured.Text();
    ASSERT_FALSE(said.empty());
    const std::string name(300, 'x');
    const std::string start = name + ": Current=5 not saved: HKEY_CURRENT_USER\\Software\\" +
                              "Tarvesk Projector\\" + name + "\\Settings: ";
    // Only this part is compared, since the reason after it is the system's own wording.
    EXPECT_EQ(said.substr(0, start.size()), start);
    // The 1 stands for the closing newline, so at least one character of reason must lie between.
    EXPECT_GT(said.size(), start.size() + 1) << "the system's reason follows";
    EXPECT_EQ(said.back(), '\n');
    EXPECT_EQ(app.GetProfileInt(L"Settings", L"Current", 127), 127u);
}

// ---- window objects ----

TEST(WindowObjectTest, OneObjectPerWindowAndNoneForWhatIsNoWindow) {
    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&controls);
    const HWND window = ::CreateWindowExW(0, L"Static", L"x", WS_POPUP, 0, 0, 10, 10, nullptr,
                                          nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    CWnd* object = CWnd::FromHandle(window);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetSafeHwnd(), window);
    // Compares pointers: a second look-up must give the same object, not another one for the same
    // window.
    EXPECT_EQ(CWnd::FromHandle(window), object);
    object->SetWindowText(L"text");
    CString text;
    object->GetWindowText(text);
    EXPECT_EQ(text, CString(L"text"));
    EXPECT_EQ(object->GetWindowTextLength(), 4);
    ::DestroyWindow(window);
    // The variable still holds the old handle value, but it names no window now, so the earlier
    // object must not come back.
    EXPECT_EQ(CWnd::FromHandle(window), nullptr);
    EXPECT_EQ(CWnd::FromHandle(nullptr), nullptr);
}

}  // namespace
}  // namespace win32_test
