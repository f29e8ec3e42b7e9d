// The application as a whole: its start-up run in this process with the window
// driven on the offscreen platform, and the executable as a separate process
// with a private settings folder. A process is closed with SIGTERM, which the
// program turns into a close of its main window, the way its close box ends it.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QSlider>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <thread>

#include "lumiforge_app.h"
#include "res/resource.h"
#include "support/dialog_driver.h"
#include "support/scoped_config_home.h"
#include "support/spawned.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path SettingsFileOf(const test_support::ScopedConfigHome& home, const std::string& name) {
    return home.path() / "Tarvesk Projector" / (name + ".conf");
}

// ---- in this process ----

TEST(StartUp, RunsThePresetWindowAndEndsWhenItCloses) {
    test_support::ScopedConfigHome home;
    test_support::EnsureQtApplication();
    theApp.SetRegistryKey(u"Tarvesk Projector");
    ASSERT_TRUE(theApp.WriteProfileInt(u"Settings", u"Current", 200));

    std::string caption;
    int thumb = -1;
    bool mainWindowWasTheDialog = false;
    test_support::WhenModalAbove(nullptr, [&](QWidget* window) {
        ASSERT_NE(window, nullptr);
        caption = window->windowTitle().toStdString();
        mainWindowWasTheDialog = test_support::WidgetOf(theApp.m_pMainWnd) == window;
        thumb = window->findChild<QSlider*>()->value();
        window->close();
    });
    EXPECT_EQ(theApp.InitInstance(), FALSE);
    EXPECT_EQ(caption, "Tarvesk UV Lumiforge ");
    EXPECT_TRUE(mainWindowWasTheDialog);
    EXPECT_EQ(thumb, 200);
    const auto windows = QApplication::topLevelWidgets();
    EXPECT_TRUE(std::none_of(windows.begin(), windows.end(), [](QWidget* widget) {
        return widget->isVisible();
    })) << "no window remains";
}

// ---- as a process ----

class Program {
  public:
    explicit Program(const fs::path& executable) {
        std::vector<std::string> env = test_support::OffscreenEnvironment();
        std::vector<char*> envp;
        for (auto& entry : env) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        std::string path = executable.string();
        char* argv[] = {path.data(), nullptr};
        spawned_ = ::posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, envp.data()) == 0;
    }
    ~Program() {
        if (spawned_ && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    bool spawned() const { return spawned_; }

    // Sends the signals in turn; the exit code, or 128 + the signal that ended
    // it; nothing when it runs past the deadline.
    std::optional<int> Terminate(std::initializer_list<int> stops = {SIGTERM},
                                 std::chrono::milliseconds deadline = 10s) {
        for (const int signal : stops) {
            ::kill(pid_, signal);
        }
        const auto end = std::chrono::steady_clock::now() + deadline;
        int status = 0;
        while (std::chrono::steady_clock::now() < end) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                ended_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }

  private:
    pid_t pid_ = -1;
    bool spawned_ = false;
    bool ended_ = false;
};

bool WaitForFile(const fs::path& file, std::chrono::milliseconds deadline = 10s) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!fs::exists(file)) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

struct NameCase {
    const char* fileName;
    const char* settingsName;
};

class ProgramTest : public ::testing::TestWithParam<NameCase> {};

// A first start creates the settings file of the executable's own name; the
// program then ends through its window, with exit code 0.
TEST_P(ProgramTest, CreatesItsSettingsFileAndEndsWhenItsWindowCloses) {
    test_support::ScopedConfigHome home;
    const fs::path executable = home.path() / GetParam().fileName;
    fs::copy_file(LUMIFORGE_PATH, executable);
    Program program(executable);
    ASSERT_TRUE(program.spawned());
    const fs::path settings = SettingsFileOf(home, GetParam().settingsName);
    ASSERT_TRUE(WaitForFile(settings)) << settings;
    EXPECT_EQ(program.Terminate(), 0);
}

// A dropped terminal session closes the window as its close box does; a trace
// reader that went away (a pipe's SIGPIPE) does not end it, so no command is
// cut off between its frames by either.
TEST(ProgramSignals, HangUpClosesTheWindowAndALostTraceReaderEndsNothing) {
    struct Case {
        const char* how;
        std::initializer_list<int> stops;
    };
    const Case cases[] = {
        {"SIGHUP", {SIGHUP}},
        {"SIGPIPE, then SIGTERM", {SIGPIPE, SIGTERM}},
        {"SIGTERM, then SIGPIPE", {SIGTERM, SIGPIPE}},
    };
    for (const auto& [how, stops] : cases) {
        SCOPED_TRACE(how);
        test_support::ScopedConfigHome home;
        Program program(LUMIFORGE_PATH);
        ASSERT_TRUE(program.spawned());
        // The settings file is made once the window is being set up, after the
        // signals are taken over.
        ASSERT_TRUE(WaitForFile(SettingsFileOf(home, "lumiforge")));
        EXPECT_EQ(program.Terminate(stops), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Names, ProgramTest,
                         ::testing::Values(NameCase{"lumiforge", "lumiforge"},
                                           NameCase{"Lumiforge.exe", "Lumiforge"},
                                           NameCase{"bench-copy", "bench-copy"}));

}  // namespace
