// The installer package as a user meets it: installed with msiexec for the
// whole machine, it puts the programs under Program Files, a shortcut with the
// program's icon in the common Start menu and an entry in the list of
// installed programs; removed, it takes all of that away and leaves the
// user's LED current setting alone.
//
// The Wine prefix is shared by every Windows test of the build, so whatever
// happens here, the package is removed again and the setting restored before
// the program ends (InstallEnvironment). The suites run in the order written:
// the installed package's cases first, then the removed one's, then upgrades.
#include <gtest/gtest.h>

#include <windows.h>

#include <msi.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "install_facts.h"
#include "registry_profile.h"
#include "texts/current_setting.h"
#include "wine_path.h"

namespace {

using win32_test::WindowsPath;
using Clock = std::chrono::steady_clock;

// msiexec under the emulator takes tens of seconds; a hung one fails the run.
constexpr DWORD kMsiexecDeadlineMs = 4 * 60 * 1000;
// What the test stores as the LED current: not the default, so a setting
// created afresh would not pass for it.
constexpr int kUsersCurrent = 93;

std::wstring Wide(std::u16string_view text) {
    return {text.begin(), text.end()};
}

std::wstring KnownFolder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    std::wstring folder;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, 0, nullptr, &path))) {
        folder = path;
    }
    ::CoTaskMemFree(path);
    return folder;
}

std::wstring InstallFolder() {
    return KnownFolder(FOLDERID_ProgramFiles) + L"\\" + install_facts::kProductName;
}

// Whether the program runs under Wine rather than on Windows.
bool UnderWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::wstring ShortcutIn(REFKNOWNFOLDERID programs) {
    return KnownFolder(programs) + L"\\" + install_facts::kProductName + L".lnk";
}

// A per-machine package puts its shortcut in the Start menu of all users.
// Wine's installer (8.0) takes the installing user's Start menu instead, as
// for a per-user package; only there is that accepted.
std::vector<std::wstring> ShortcutPlaces() {
    std::vector<std::wstring> places{ShortcutIn(FOLDERID_CommonPrograms)};
    if (UnderWine()) {
        places.push_back(ShortcutIn(FOLDERID_Programs));
    }
    return places;
}

bool Exists(const std::wstring& path) {
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::optional<std::string> Contents(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Equal as the file system compares them; a folder's closing separator aside.
bool SamePath(std::wstring a, std::wstring b) {
    for (auto* path : {&a, &b}) {
        if (path->size() > 1 && path->back() == L'\\') {
            path->pop_back();
        }
    }
    return ::CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

std::wstring UninstallKey() {
    return std::wstring(L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") +
           install_facts::kProductCode;
}

std::optional<std::wstring> UninstallValue(const wchar_t* name) {
    wchar_t value[512] = {};
    DWORD size = sizeof value;
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, UninstallKey().c_str(), name, RRF_RT_REG_SZ, nullptr,
                       value, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return value;
}

bool UninstallKeyExists() {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, UninstallKey().c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return false;
    }
    ::RegCloseKey(key);
    return true;
}

bool ProductInstalled(const wchar_t* code = install_facts::kProductCode) {
    return ::MsiQueryProductStateW(code) == INSTALLSTATE_DEFAULT;
}

// A text of the program's version block, in the block's first language.
std::optional<std::wstring> VersionText(const std::wstring& program, const wchar_t* name) {
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(program.c_str(), &ignored);
    std::vector<BYTE> block(size);
    if (size == 0 || !::GetFileVersionInfoW(program.c_str(), 0, size, block.data())) {
        return std::nullopt;
    }
    struct Translation {
        WORD language;
        WORD codePage;
    }* translation = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                          reinterpret_cast<void**>(&translation), &length) ||
        length < sizeof *translation) {
        return std::nullopt;
    }
    wchar_t query[64] = {};
    std::swprintf(query, 64, L"\\StringFileInfo\\%04x%04x\\%ls", translation->language,
                  translation->codePage, name);
    wchar_t* text = nullptr;
    if (!::VerQueryValueW(block.data(), query, reinterpret_cast<void**>(&text), &length)) {
        return std::nullopt;
    }
    return std::wstring(text);
}

// The shortcut as the shell reads it.
struct Shortcut {
    std::wstring target;
    std::wstring workingFolder;
    std::wstring icon;
};

std::optional<Shortcut> ReadShortcut(const std::wstring& path) {
    IShellLinkW* link = nullptr;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(&link)))) {
        return std::nullopt;
    }
    std::optional<Shortcut> read;
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        wchar_t target[MAX_PATH] = {};
        wchar_t folder[MAX_PATH] = {};
        wchar_t icon[MAX_PATH] = {};
        int index = 0;
        if (SUCCEEDED(file->Load(path.c_str(), STGM_READ)) &&
            SUCCEEDED(link->GetPath(target, MAX_PATH, nullptr, 0)) &&
            SUCCEEDED(link->GetWorkingDirectory(folder, MAX_PATH)) &&
            SUCCEEDED(link->GetIconLocation(icon, MAX_PATH, &index))) {
            read = Shortcut{target, folder, icon};
        }
        file->Release();
    }
    link->Release();
    return read;
}

// One run of msiexec, waited for: its exit status and how long it took.
struct MsiexecRun {
    bool started = false;
    DWORD status = ~DWORD{0};
    double seconds = 0;
    std::string log;
};

MsiexecRun RunMsiexec(const std::wstring& action) {
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    const std::wstring log = std::wstring(temp) + L"lumiforge-install-test.log";
    std::wstring command = L"msiexec.exe " + action + L" /qn /l*v \"" + log + L"\"";
    STARTUPINFOW start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION process{};
    MsiexecRun run;
    const auto began = Clock::now();
    run.started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, &start, &process) != FALSE;
    if (!run.started) {
        return run;
    }
    if (::WaitForSingleObject(process.hProcess, kMsiexecDeadlineMs) == WAIT_TIMEOUT) {
        ::TerminateProcess(process.hProcess, 1);
        ::WaitForSingleObject(process.hProcess, INFINITE);
    }
    ::GetExitCodeProcess(process.hProcess, &run.status);
    run.seconds = std::chrono::duration<double>(Clock::now() - began).count();
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    // The log is UTF-16 or 8-bit by Wine's choice: kept as bytes, for a
    // failure's message only.
    run.log = Contents(log).value_or("");
    ::DeleteFileW(log.c_str());
    return run;
}

MsiexecRun Install(const wchar_t* package = install_facts::kPackage) {
    return RunMsiexec(L"/i \"" + WindowsPath(package) + L"\"");
}

// By product code: a package's file may be gone, or be another version's.
MsiexecRun Uninstall(const wchar_t* code = install_facts::kProductCode) {
    return RunMsiexec(std::wstring(L"/x ") + code);
}

std::string Describe(const MsiexecRun& run) {
    if (!run.started) {
        return "msiexec did not start";
    }
    return "msiexec ended with " + std::to_string(run.status) + "; its log:\n" + run.log;
}

// The user's LED current as the program's settings store keeps it, saved
// before the test writes its own and put back as it was at the end.
class UsersSetting {
  public:
    UsersSetting()
        : section_(platform::registry_profile::SectionKey(
              Wide(current_setting::kRegistryKey),
              std::wstring(current_setting::kAppName.begin(), current_setting::kAppName.end()),
              Wide(current_setting::kSection))),
          root_(L"Software\\" + Wide(current_setting::kRegistryKey)) {
        HKEY key = nullptr;
        rootExisted_ =
            ::RegOpenKeyExW(HKEY_CURRENT_USER, root_.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS;
        if (rootExisted_) {
            ::RegCloseKey(key);
        }
        DWORD value = 0;
        DWORD size = sizeof value;
        if (::RegGetValueW(HKEY_CURRENT_USER, section_.c_str(), Entry(), RRF_RT_REG_DWORD, nullptr,
                           &value, &size) == ERROR_SUCCESS) {
            saved_ = value;
        }
    }

    bool Write(int value) {
        std::string why;
        return platform::registry_profile::WriteInt(section_, Entry(), value, why);
    }

    int Read() const {
        return static_cast<int>(platform::registry_profile::ReadInt(section_, Entry(), -1));
    }

    void Restore() {
        if (!rootExisted_) {
            ::RegDeleteTreeW(HKEY_CURRENT_USER, root_.c_str());
        } else if (saved_) {
            const DWORD value = *saved_;
            ::RegSetKeyValueW(HKEY_CURRENT_USER, section_.c_str(), Entry(), REG_DWORD, &value,
                              sizeof value);
        } else {
            ::RegDeleteKeyValueW(HKEY_CURRENT_USER, section_.c_str(), Entry());
        }
    }

  private:
    static const wchar_t* Entry() {
        return reinterpret_cast<const wchar_t*>(current_setting::kEntry.data());
    }

    std::wstring section_;
    std::wstring root_;
    bool rootExisted_ = false;
    std::optional<DWORD> saved_;
};

// What the cases share: the user's setting as it was, and the two runs.
struct Session {
    std::optional<UsersSetting> setting;
    bool settingWritten = false;
    std::optional<MsiexecRun> install;
    std::optional<MsiexecRun> uninstall;
};
Session session;

void RemoveBoth() {
    for (const wchar_t* code : {install_facts::kProductCode, install_facts::kNewerProductCode}) {
        if (ProductInstalled(code)) {
            Uninstall(code);
        }
    }
}

class InstallEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // A run killed half-way may have left a package installed.
        RemoveBoth();
        session.setting.emplace();
    }

    void TearDown() override {
        RemoveBoth();
        session.setting->Restore();
        ::CoUninitialize();
    }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new InstallEnvironment);

class InstalledPackage : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        session.settingWritten = session.setting->Write(kUsersCurrent);
        session.install = Install();
        std::printf("msiexec /i took %.1f s\n", session.install->seconds);
    }

    void SetUp() override {
        ASSERT_TRUE(session.install->started && session.install->status == ERROR_SUCCESS)
            << Describe(*session.install);
    }
};

TEST_F(InstalledPackage, PutsEveryProgramUnderProgramFilesAsBuilt) {
    for (const auto& program : install_facts::kPrograms) {
        SCOPED_TRACE(program.name);
        const auto installed = Contents(InstallFolder() + L"\\" + program.name);
        ASSERT_TRUE(installed.has_value());
        const auto built = Contents(WindowsPath(program.built));
        ASSERT_TRUE(built.has_value());
        EXPECT_TRUE(*installed == *built) << "the installed copy differs from the build's";
    }
}

TEST_F(InstalledPackage, IsInstalledForEveryUserOfTheMachine) {
    wchar_t version[32] = {};
    DWORD size = 32;
    // Found only among the machine's products, not among the user's.
    EXPECT_EQ(
        ::MsiGetProductInfoExW(install_facts::kProductCode, nullptr, MSIINSTALLCONTEXT_MACHINE,
                               INSTALLPROPERTY_VERSIONSTRING, version, &size),
        static_cast<UINT>(ERROR_SUCCESS));
}

TEST_F(InstalledPackage, StartMenuShortcutStartsTheProgramInItsFolderWithItsIcon) {
    std::optional<Shortcut> shortcut;
    for (const auto& place : ShortcutPlaces()) {
        if (Exists(place)) {
            shortcut = ReadShortcut(place);
            ASSERT_TRUE(shortcut.has_value()) << "the shell cannot read " << place;
        }
    }
    ASSERT_TRUE(shortcut.has_value()) << "no shortcut at " << ShortcutPlaces().front();
    const std::wstring program = InstallFolder() + L"\\" + install_facts::kPrograms[0].name;
    EXPECT_TRUE(SamePath(shortcut->target, program)) << shortcut->target;
    EXPECT_TRUE(SamePath(shortcut->workingFolder, InstallFolder())) << shortcut->workingFolder;
    const auto icon = Contents(shortcut->icon);
    ASSERT_TRUE(icon.has_value()) << "the shortcut's icon file is missing";
    EXPECT_TRUE(*icon == Contents(WindowsPath(install_facts::kIcon)))
        << "the shortcut's icon is not the program's";
}

TEST_F(InstalledPackage, ListsItselfAmongInstalledProgramsAsTheVersionBlockNamesIt) {
    const std::wstring program = InstallFolder() + L"\\" + install_facts::kPrograms[0].name;
    const struct {
        const wchar_t* entry;
        const wchar_t* versionText;
    } cases[] = {
        {L"DisplayName", L"ProductName"},
        {L"DisplayVersion", L"ProductVersion"},
        {L"Publisher", L"CompanyName"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        const auto expected = VersionText(program, c.versionText);
        ASSERT_TRUE(expected.has_value());
        EXPECT_EQ(UninstallValue(c.entry), expected);
    }
}

class UninstalledPackage : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (session.install && session.install->status == ERROR_SUCCESS) {
            session.uninstall = Uninstall();
            std::printf("msiexec /x took %.1f s\n", session.uninstall->seconds);
        }
    }

    void SetUp() override {
        ASSERT_TRUE(session.uninstall.has_value()) << "the package was never installed";
        ASSERT_TRUE(session.uninstall->started && session.uninstall->status == ERROR_SUCCESS)
            << Describe(*session.uninstall);
    }
};

TEST_F(UninstalledPackage, LeavesNoProgramShortcutOrEntryBehind) {
    for (const auto& program : install_facts::kPrograms) {
        EXPECT_FALSE(Exists(InstallFolder() + L"\\" + program.name)) << program.name;
    }
    EXPECT_FALSE(Exists(InstallFolder()));
    for (const auto& place : ShortcutPlaces()) {
        EXPECT_FALSE(Exists(place)) << place;
    }
    EXPECT_FALSE(UninstallKeyExists());
    EXPECT_FALSE(ProductInstalled());
    // Where the installer kept the shortcut's icon.
    wchar_t windows[MAX_PATH] = {};
    ::GetWindowsDirectoryW(windows, MAX_PATH);
    EXPECT_FALSE(Exists(std::wstring(windows) + L"\\Installer\\" + install_facts::kProductCode));
}

TEST_F(UninstalledPackage, LeavesTheUsersSettingAsItWas) {
    ASSERT_TRUE(session.settingWritten);
    EXPECT_EQ(session.setting->Read(), kUsersCurrent);
}

// This version, then the next one over it, then this one again over that.
class UpgradedPackage : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        older_ = Install();
        newer_ = Install(install_facts::kNewerPackage);
        downgrade_ = Install();
    }

    static void TearDownTestSuite() { RemoveBoth(); }

    void SetUp() override {
        ASSERT_EQ(older_.status, static_cast<DWORD>(ERROR_SUCCESS)) << Describe(older_);
        ASSERT_EQ(newer_.status, static_cast<DWORD>(ERROR_SUCCESS)) << Describe(newer_);
    }

    static MsiexecRun older_;
    static MsiexecRun newer_;
    static MsiexecRun downgrade_;
};
MsiexecRun UpgradedPackage::older_;
MsiexecRun UpgradedPackage::newer_;
MsiexecRun UpgradedPackage::downgrade_;

TEST_F(UpgradedPackage, NewerVersionTakesThePlaceOfTheOlder) {
    EXPECT_FALSE(ProductInstalled(install_facts::kProductCode));
    EXPECT_TRUE(ProductInstalled(install_facts::kNewerProductCode));
    EXPECT_FALSE(UninstallKeyExists());
    for (const auto& program : install_facts::kPrograms) {
        EXPECT_TRUE(Exists(InstallFolder() + L"\\" + program.name)) << program.name;
    }
}

TEST_F(UpgradedPackage, OlderVersionIsRefusedOverTheNewer) {
    EXPECT_NE(downgrade_.status, static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_FALSE(ProductInstalled(install_facts::kProductCode));
    EXPECT_TRUE(ProductInstalled(install_facts::kNewerProductCode));
}

}  // namespace
