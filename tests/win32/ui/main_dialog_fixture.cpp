// The main dialog's test fixture and its settings and simulator helpers.
#include "main_dialog_fixture.h"

#include <cstdlib>
#include <string_view>

#include "texts/current_setting.h"

namespace win32_test {
namespace {

// Copies unit by unit, which keeps surrogate pairs whole because wchar_t is also 16 bits on
// Windows.
std::wstring Wide(std::u16string_view text) {
    return {text.begin(), text.end()};
}

}  // namespace

std::wstring SettingsKey(const std::wstring& appName) {
    return L"Software\\" + Wide(current_setting::kRegistryKey) + L"\\" + appName + L"\\" +
           Wide(current_setting::kSection);
}

std::optional<DWORD> SavedCurrent(const std::wstring& appName) {
    DWORD value = 0;
    DWORD size = sizeof value;
    // RRF_RT_REG_DWORD makes a value of another type fail, so nullopt means missing or not a
    // DWORD.
    if (::RegGetValueW(HKEY_CURRENT_USER, SettingsKey(appName).c_str(),
                       Wide(current_setting::kEntry).c_str(), RRF_RT_REG_DWORD, nullptr, &value,
                       &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return value;
}

void SaveCurrent(const std::wstring& appName, DWORD value) {
    // A failed ASSERT returns from this helper only; the calling test runs on, marked as failed.
    ASSERT_EQ(
        ::RegSetKeyValueW(HKEY_CURRENT_USER, SettingsKey(appName).c_str(),
                          Wide(current_setting::kEntry).c_str(), REG_DWORD, &value, sizeof value),
        ERROR_SUCCESS);
}

void DeleteSettings(const std::wstring& appName) {
    // One level above SettingsKey, so every section of the application goes while the shared
    // parent key stays. The results are ignored, as the key may not exist.
    const std::wstring key = L"Software\\" + Wide(current_setting::kRegistryKey) + L"\\" + appName;
    ::RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
    ::RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
}

std::optional<unsigned> SimulatorCom(const char* name) {
    const std::string variable = std::string("LUMIFORGE_TEST_COM_") + name;
    const char* value = std::getenv(variable.c_str());
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return static_cast<unsigned>(std::strtoul(value, nullptr, 10));
}

MainDialogTest::MainDialogTest() {
    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&controls);
    DeleteSettings(kAppName);
    app.SetRegistryKey(Wide(current_setting::kRegistryKey).c_str());
}

MainDialogTest::~MainDialogTest() {
    DeleteSettings(kAppName);
}

INT_PTR MainDialogTest::Run(const std::function<void(HWND)>& script) {
    CLumiforgeDlg dlg;
    // dlg lives only in this call, so the pointer is cleared before returning and never outlasts
    // it.
    app.m_pMainWnd = &dlg;
    const INT_PTR result = RunModal(dlg, script);
    app.m_pMainWnd = nullptr;
    return result;
}

std::wstring MainDialogTest::LogReader::Added() {
    const std::wstring now = ItemText(dialog_, IDC_LOG);
    // With "A" seen and "AB" now, this gives "B". If the log no longer starts with what was seen,
    // all of it comes back behind a marker, so a comparison with the expected addition fails
    // visibly.
    std::wstring added = now.compare(0, seen_.size(), seen_) == 0 ? now.substr(seen_.size())
                                                                  : L"<log rewritten>" + now;
    seen_ = now;
    return added;
}

}  // namespace win32_test
