// The window program started where there is no display at all, or none at the
// one named: it says so in one line on standard error and ends with status 1,
// instead of letting Qt abort with advice to reinstall it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "support/scoped_env.h"
#include "support/spawned.h"

namespace {

struct Outcome {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

Outcome RunProgram(const std::vector<std::string>& args = {}) {
    const test_support::Spawned program = test_support::SpawnWithPipes(LUMIFORGE_PATH, args);
    Outcome outcome;
    test_support::ReadUntilBothEnd(program.out, program.err,
                                   [&](int which, std::string_view chunk) {
                                       (which == 0 ? outcome.out : outcome.err).append(chunk);
                                   });
    int status = 0;
    ::waitpid(program.pid, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
}

struct DisplayCase {
    const char* display;  // null: not set
    const char* wayland;
    bool tried;  // else refused before Qt is asked, for want of a display's name
};

TEST(NoDisplay, OneLineOnStandardErrorAndStatusOne) {
    const DisplayCase cases[] = {
        {nullptr, nullptr, false},
        {"", "", false},
        // Named, but nothing answers there (a stale DISPLAY, an X server gone);
        // the name came from outside, so it is shown escaped.
        {"\x1B]2;x\x07:65000", nullptr, true},
        // A Wayland session names only its compositor; a name where none
        // listens, so that Qt's own failure is what ends it, on any machine.
        {nullptr, "/nonexistent/wayland-65000", true},
        {"", "/nonexistent/wayland-65000", true},
    };
    for (const DisplayCase& row : cases) {
        SCOPED_TRACE(std::string("DISPLAY=") + (row.display ? row.display : "(unset)") +
                     " WAYLAND_DISPLAY=" + (row.wayland ? row.wayland : "(unset)"));
        const test_support::ScopedEnv display("DISPLAY", row.display);
        const test_support::ScopedEnv wayland("WAYLAND_DISPLAY", row.wayland);
        const test_support::ScopedEnv platform("QT_QPA_PLATFORM", nullptr);
        const Outcome outcome = RunProgram();
        EXPECT_EQ(outcome.status, 1) << outcome.err;
        EXPECT_EQ(outcome.out, "");
        ASSERT_FALSE(outcome.err.empty());
        EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << "one line: " << outcome.err;
        EXPECT_NE(outcome.err.find("no display"), std::string::npos) << outcome.err;
        EXPECT_NE(outcome.err.find("xvfb-run"), std::string::npos) << "how to run it";
        EXPECT_EQ(outcome.err.find('\x1B'), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.err.find("neither DISPLAY nor WAYLAND_DISPLAY") == std::string::npos,
                  row.tried)
            << outcome.err;
        EXPECT_EQ(outcome.err.find("(Qt: ") != std::string::npos, row.tried) << outcome.err;
    }
}

// Qt's -display option names a display as DISPLAY does: it is tried, not
// turned away for the environment's lack of one.
TEST(NoDisplay, TheDisplayOptionIsTried) {
    const test_support::ScopedEnv display("DISPLAY", nullptr);
    const test_support::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    const test_support::ScopedEnv platform("QT_QPA_PLATFORM", nullptr);
    const Outcome outcome = RunProgram({"-display", ":65000"});
    EXPECT_EQ(outcome.status, 1) << outcome.err;
    EXPECT_EQ(outcome.err.find("neither DISPLAY"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find(":65000"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << "one line: " << outcome.err;
}

// A platform chosen outright is Qt's to judge, display or none: the check
// lets it through, and here Qt itself refuses the unknown platform.
TEST(NoDisplay, AChosenPlatformIsNotTurnedAway) {
    const test_support::ScopedEnv display("DISPLAY", nullptr);
    const test_support::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    const test_support::ScopedEnv platform("QT_QPA_PLATFORM", "no-such-platform");
    const Outcome outcome = RunProgram();
    EXPECT_EQ(outcome.err.find("no display"), std::string::npos) << outcome.err;
}

}  // namespace
