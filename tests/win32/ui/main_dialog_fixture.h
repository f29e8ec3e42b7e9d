// The main dialog as the application makes it, run modally on the test's
// thread and driven from a second one: the common controls registered, an
// application object whose settings live under a key of the test's own, and
// the simulators the harness put on COM ports.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "modal_run.h"
#include "platform/app.h"
#include "platform/commctrl.h"
#include "res/resource.h"
#include "ui/lumiforge_dlg.h"

namespace win32_test {

// HKEY_CURRENT_USER\Software\Tarvesk Projector\<application>\Settings.
std::wstring SettingsKey(const std::wstring& appName);
// The saved current, or nothing when no REG_DWORD "Current" is there.
std::optional<DWORD> SavedCurrent(const std::wstring& appName);
void SaveCurrent(const std::wstring& appName, DWORD value);
void DeleteSettings(const std::wstring& appName);

// The COM number the harness gave a simulator of this name
// (LUMIFORGE_TEST_COM_<NAME>), or nothing when it runs none.
std::optional<unsigned> SimulatorCom(const char* name);
// A simulator that answers as a projector does, and one that answers every
// command with a reply the program must refuse.
inline constexpr const char* kProjector = "PROJECTOR";
inline constexpr const char* kRefusing = "REFUSING";

class MainDialogTest : public ::testing::Test {
  protected:
    static constexpr const wchar_t* kAppName = L"LumiforgeWin32UiTest";

    MainDialogTest();
    ~MainDialogTest() override;

    // Runs a fresh main dialog with the script; DoModal's result.
    INT_PTR Run(const std::function<void(HWND)>& script);

    // The log's text as it grows: what a step added.
    class LogReader {
      public:
        explicit LogReader(HWND dialog) : dialog_(dialog), seen_(ItemText(dialog, IDC_LOG)) {}
        std::wstring Added();

      private:
        HWND dialog_;
        std::wstring seen_;
    };

    CWinApp app{kAppName};
};

}  // namespace win32_test
