// The settings store through the profile calls, on real files in a private
// config folder: what each kind of file reads as, what a write keeps, and what
// a crash or a folder that cannot be written leaves behind.
#include "platform/profile.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/profile_testing.h"
#include "support/child_process.h"
#include "support/scoped_config_home.h"
#include "support/scoped_env.h"

namespace platform_test {
namespace {

namespace fs = std::filesystem;
using platform::profile::ReadInt;
using platform::profile::SettingsFile;
using platform::profile::WriteInt;
using test_support::ScopedEnv;

constexpr char kKey[] = "Tarvesk Projector";
constexpr char kApp[] = "Lumiforge";
constexpr char kSection[] = "Settings";
constexpr char kEntry[] = "Current";
constexpr int kDefault = 127;

std::string TextOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void PutText(const fs::path& file, std::string_view text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Names in the folder that are not the settings file: leftover temporaries.
std::vector<std::string> StrayFiles(const fs::path& file) {
    std::vector<std::string> stray;
    for (const auto& item : fs::directory_iterator(file.parent_path())) {
        if (item.path().filename() != file.filename()) {
            stray.push_back(item.path().filename().string());
        }
    }
    return stray;
}

mode_t ModeOf(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

class ProfileTest : public ::testing::Test {
  protected:
    void TearDown() override { platform::profile::SetBeforeReplaceHookForTesting({}); }

    UINT Read() const { return ReadInt(file_, kSection, kEntry, kDefault); }
    bool Write(int value) const { return WriteInt(file_, kSection, kEntry, value); }

    test_support::ScopedConfigHome home_;
    fs::path file_ = SettingsFile(kKey, kApp);
};

TEST(SettingsFileTest, OneFilePerApplicationUnderTheConfigFolder) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* app;
        fs::path expected;
    };
    const Case cases[] = {
        {"/x/cfg", "/h", "Lumiforge", "/x/cfg/Tarvesk Projector/Lumiforge.conf"},
        {"/x/cfg", "/h", "Lumiforge copy", "/x/cfg/Tarvesk Projector/Lumiforge copy.conf"},
        {nullptr, "/h", "Lumiforge", "/h/.config/Tarvesk Projector/Lumiforge.conf"},
        {"", "/h", "Lumiforge", "/h/.config/Tarvesk Projector/Lumiforge.conf"},
        {"relative", "/h", "Lumiforge", "/h/.config/Tarvesk Projector/Lumiforge.conf"},
    };
    for (const auto& [xdg, home, app, expected] : cases) {
        SCOPED_TRACE(std::string("XDG_CONFIG_HOME=") + (xdg ? xdg : "(unset)") + " app=" + app);
        const ScopedEnv xdgEnv("XDG_CONFIG_HOME", xdg);
        const ScopedEnv homeEnv("HOME", home);
        EXPECT_EQ(SettingsFile(kKey, app), expected);
    }
}

TEST_F(ProfileTest, EachKindOfFileReadsAsItsValueOrTheDefault) {
    struct Case {
        const char* what;
        std::string text;
        UINT expected;
    };
    const Case cases[] = {
        {"empty file", "", kDefault},
        {"garbage", "garbage\n%%%%\n===\n", kDefault},
        {"binary", std::string("\0\xff\x01[Settings\0]\n", 15), kDefault},
        {"section only", "[Settings]\n", kDefault},
        {"saved value", "[Settings]\nCurrent=200\n", 200},
        {"zero", "[Settings]\nCurrent=0\n", 0},
        {"above 16 bits", "[Settings]\nCurrent=70000\n", 70000},
        {"largest", "[Settings]\nCurrent=4294967295\n", 4294967295u},
        {"one past 32 bits", "[Settings]\nCurrent=4294967296\n", kDefault},
        {"far out of range", "[Settings]\nCurrent=99999999999999999999999\n", kDefault},
        {"negative", "[Settings]\nCurrent=-1\n", 4294967295u},
        {"most negative", "[Settings]\nCurrent=-2147483648\n", 2147483648u},
        {"below 32 bits", "[Settings]\nCurrent=-2147483649\n", kDefault},
        {"minus zero", "[Settings]\nCurrent=-0\n", 0},
        {"plus sign", "[Settings]\nCurrent=+5\n", kDefault},
        {"hexadecimal", "[Settings]\nCurrent=0x7F\n", kDefault},
        {"trailing garbage", "[Settings]\nCurrent=12abc\n", kDefault},
        {"inner blank", "[Settings]\nCurrent=1 2\n", kDefault},
        {"no value", "[Settings]\nCurrent=\n", kDefault},
        {"lone minus", "[Settings]\nCurrent=-\n", kDefault},
        {"no equals sign", "[Settings]\nCurrent 200\n", kDefault},
        {"blanks around", "[Settings]\n  Current \t=  200  \n", 200},
        {"blanks in header", "[ Settings ]\nCurrent=200\n", 200},
        {"names ignore case", "[settings]\nCURRENT=200\n", 200},
        {"CR LF lines", "[Settings]\r\nCurrent=200\r\n", 200},
        {"no final newline", "[Settings]\nCurrent=200", 200},
        {"first of two", "[Settings]\nCurrent=200\nCurrent=300\n", 200},
        {"commented out", "[Settings]\n;Current=200\n#Current=201\n", kDefault},
        {"before any section", "Current=200\n[Settings]\n", kDefault},
        {"other section", "[Window]\nCurrent=200\n[Settings]\nOther=1\n", kDefault},
        {"among others", "; note\n[Window]\nX=1\n[Settings]\nOther=1\nCurrent=42\n", 42},
        {"section repeated", "[Settings]\nOther=1\n[Window]\n[Settings]\nCurrent=42\n", 42},
        {"prefix of a name", "[Settings]\nCurrentX=200\n[SettingsX]\nCurrent=201\n", kDefault},
    };
    for (const auto& [what, text, expected] : cases) {
        SCOPED_TRACE(what);
        PutText(file_, text);
        EXPECT_EQ(Read(), expected);
        EXPECT_EQ(TextOf(file_), text) << "a read never changes an existing file";
    }
}

TEST_F(ProfileTest, FirstReadCreatesThePrivateStoreWithItsSection) {
    ASSERT_FALSE(fs::exists(file_.parent_path()));

    EXPECT_EQ(Read(), static_cast<UINT>(kDefault));

    EXPECT_EQ(TextOf(file_), "[Settings]\n");
    EXPECT_EQ(ModeOf(file_.parent_path()), 0700u);
    EXPECT_EQ(ModeOf(file_), 0600u);
    EXPECT_TRUE(StrayFiles(file_).empty());
    EXPECT_EQ(Read(), static_cast<UINT>(kDefault));
    ASSERT_TRUE(Write(200));
    EXPECT_EQ(Read(), 200u);
}

TEST_F(ProfileTest, WhatIsNotARegularFileReadsAsTheDefaultAndStays) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        fs::file_type type;
    };
    const Case cases[] = {
        {"a folder", [](const fs::path& f) { fs::create_directories(f); },
         fs::file_type::directory},
        // Opening a FIFO for reading would wait for a writer that never comes.
        {"a FIFO", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
         fs::file_type::fifo},
        {"a device", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); },
         fs::file_type::character},
        {"a huge file",
         [](const fs::path& f) {
             std::string text = "[Settings]\nCurrent=200\n";
             text.resize(4 << 20, '\n');
             PutText(f, text);
         },
         fs::file_type::regular},
    };
    for (const auto& [what, make, type] : cases) {
        SCOPED_TRACE(what);
        fs::remove_all(file_);
        fs::create_directories(file_.parent_path());
        make(file_);

        EXPECT_EQ(Read(), static_cast<UINT>(kDefault));
        EXPECT_EQ(fs::status(file_).type(), type);
        // What cannot be read cannot be kept, so a write leaves it alone too.
        EXPECT_FALSE(Write(200));
        EXPECT_EQ(fs::status(file_).type(), type);
        EXPECT_TRUE(StrayFiles(file_).empty());
    }
}

TEST_F(ProfileTest, WriteChangesOnlyItsOwnLine) {
    struct Case {
        const char* what;
        std::optional<std::string> before;
        std::string after;
    };
    const Case cases[] = {
        {"no file", std::nullopt, "[Settings]\nCurrent=200\n"},
        {"empty file", "", "[Settings]\nCurrent=200\n"},
        {"value replaced", "; kept\n[Settings]\nCurrent=127\nOther=5\n\n[Window]\nX=3\n",
         "; kept\n[Settings]\nCurrent=200\nOther=5\n\n[Window]\nX=3\n"},
        {"entry added to its section", "[Settings]\nOther=5\n\n[Window]\nX=3",
         "[Settings]\nOther=5\nCurrent=200\n\n[Window]\nX=3\n"},
        {"section added", "[Window]\nX=3\n", "[Window]\nX=3\n\n[Settings]\nCurrent=200\n"},
        {"garbage kept", "garbage\x01\n=\nmore",
         "garbage\x01\n=\nmore\n\n[Settings]\nCurrent=200\n"},
        {"CR LF kept", "[Settings]\r\nCurrent=1\r\nOther=2\r\n",
         "[Settings]\r\nCurrent=200\r\nOther=2\r\n"},
        {"first of two", "[Settings]\nCurrent=1\nCurrent=2\n",
         "[Settings]\nCurrent=200\nCurrent=2\n"},
        {"names ignore case", "[settings]\ncurrent = 1\n", "[settings]\nCurrent=200\n"},
        {"out-of-range value", "[Settings]\nCurrent=99999999999\n", "[Settings]\nCurrent=200\n"},
    };
    for (const auto& [what, before, after] : cases) {
        SCOPED_TRACE(what);
        fs::remove_all(file_.parent_path());
        if (before) {
            PutText(file_, *before);
        }

        ASSERT_TRUE(Write(200));

        EXPECT_EQ(TextOf(file_), after);
        EXPECT_EQ(Read(), 200u);
        EXPECT_TRUE(StrayFiles(file_).empty());
    }
}

TEST_F(ProfileTest, EveryIntComesBackAsIts32Bits) {
    struct Case {
        int value;
        const char* stored;
    };
    const Case cases[] = {
        {0, "0"},
        {127, "127"},
        {300, "300"},
        {65536, "65536"},
        {INT_MAX, "2147483647"},
        {-1, "4294967295"},
        {INT_MIN, "2147483648"},
    };
    for (const auto& [value, stored] : cases) {
        SCOPED_TRACE(value);
        ASSERT_TRUE(Write(value));
        EXPECT_EQ(TextOf(file_), std::string("[Settings]\nCurrent=") + stored + "\n");
        EXPECT_EQ(Read(), static_cast<UINT>(value));
    }
}

TEST_F(ProfileTest, NamesThatALineCannotHoldAreRefused) {
    for (const char* name : {"", "Cur=rent", "[Current]", "Cur\nrent", " Current", ";Current"}) {
        SCOPED_TRACE(::testing::PrintToString(std::string(name)));
        EXPECT_FALSE(WriteInt(file_, kSection, name, 200));
        EXPECT_FALSE(WriteInt(file_, name, kEntry, 200));
    }
    EXPECT_FALSE(fs::exists(file_));
}

TEST_F(ProfileTest, ReplacementKeepsTheFileModeAndALinkToTheFile) {
    const fs::path real = home_.path() / "dotfiles" / "lumiforge.conf";
    PutText(real, "[Settings]\nCurrent=1\n");
    fs::permissions(real, fs::perms(0640));
    fs::create_directories(file_.parent_path());
    fs::create_symlink(real, file_);

    ASSERT_TRUE(Write(200));

    EXPECT_TRUE(fs::is_symlink(file_));
    EXPECT_EQ(TextOf(real), "[Settings]\nCurrent=200\n");
    EXPECT_EQ(ModeOf(real), 0640u);
    EXPECT_EQ(Read(), 200u);
}

// At the moment of the rename the new file is complete beside the old one,
// and the old one is still untouched.
TEST_F(ProfileTest, TheNewFileIsCompleteBeforeItReplacesTheOld) {
    PutText(file_, "[Settings]\nCurrent=150\n");
    std::optional<fs::path> seen;
    std::string seenText;
    std::string oldTextThen;
    platform::profile::SetBeforeReplaceHookForTesting([&](const fs::path& temporary) {
        seen = temporary;
        seenText = TextOf(temporary);
        oldTextThen = TextOf(file_);
    });

    ASSERT_TRUE(Write(200));

    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->parent_path(), file_.parent_path());
    EXPECT_EQ(seenText, "[Settings]\nCurrent=200\n");
    EXPECT_EQ(oldTextThen, "[Settings]\nCurrent=150\n");
    EXPECT_FALSE(fs::exists(*seen));
}

// A process killed between writing its temporary file and renaming it, as a
// crash or power loss at the worst moment would: the old store is intact.
TEST_F(ProfileTest, WriteKilledBeforeItsRenameLeavesTheOldValue) {
    struct Case {
        const char* what;
        std::optional<std::string> before;
        std::function<void(const fs::path&)> act;
        UINT readAfter;
    };
    const Case cases[] = {
        {"replacing a value", "[Settings]\nCurrent=150\n",
         [](const fs::path& f) { WriteInt(f, kSection, kEntry, 200); }, 150},
        {"first write", std::nullopt, [](const fs::path& f) { WriteInt(f, kSection, kEntry, 200); },
         kDefault},
        {"first read creating the store", std::nullopt,
         [](const fs::path& f) { ReadInt(f, kSection, kEntry, kDefault); }, kDefault},
    };
    for (const auto& [what, before, act, readAfter] : cases) {
        SCOPED_TRACE(what);
        fs::remove_all(file_.parent_path());
        fs::create_directories(file_.parent_path());
        if (before) {
            PutText(file_, *before);
        }

        const int ended = test_support::InChild([&file = file_, &act = act] {
            platform::profile::SetBeforeReplaceHookForTesting(
                [](const fs::path&) { ::raise(SIGKILL); });
            act(file);
            return 0;
        });

        ASSERT_EQ(ended, -SIGKILL) << "the child must die at the rename, not finish";
        if (before) {
            EXPECT_EQ(TextOf(file_), *before);
        } else {
            EXPECT_FALSE(fs::exists(file_));
        }
        // The killed write leaves its temporary file; it must not disturb the store.
        EXPECT_EQ(StrayFiles(file_).size(), 1u);
        EXPECT_EQ(Read(), readAfter);
        ASSERT_TRUE(Write(201));
        EXPECT_EQ(Read(), 201u);
    }
}

// Leaves root's rights behind, so that mode bits hold as for any user; then
// proves it by the folder refusing write access. Exit codes of 100 and more
// mean the case could not be set up.
int AsUnprivilegedUser(const fs::path& folder, const std::function<bool()>& check) {
    return test_support::AsUnprivilegedUser([&] {
        if (::access(folder.c_str(), W_OK) == 0) {
            return 102;
        }
        return check() ? 0 : 1;
    });
}

TEST_F(ProfileTest, AFolderThatCannotBeWrittenFailsTheWriteOnly) {
    struct Case {
        const char* what;
        std::optional<std::string> text;
        mode_t fileMode;
        UINT readAs;
    };
    const Case cases[] = {
        {"saved value", "[Settings]\nCurrent=150\n", 0644, 150},
        {"no file yet", std::nullopt, 0, kDefault},
        {"unreadable file", "[Settings]\nCurrent=150\n", 0000, kDefault},
    };
    const fs::path folder = file_.parent_path();
    // The unprivileged user must reach the folder through the private home.
    fs::permissions(home_.path(), fs::perms(0755));
    for (const auto& [what, text, fileMode, readAs] : cases) {
        SCOPED_TRACE(what);
        fs::remove_all(folder);
        fs::create_directories(folder);
        if (text) {
            PutText(file_, *text);
            fs::permissions(file_, fs::perms(fileMode));
        }
        fs::permissions(folder, fs::perms(0555));

        const int result = AsUnprivilegedUser(folder, [&file = file_, expected = readAs] {
            return !WriteInt(file, kSection, kEntry, 200) &&
                   ReadInt(file, kSection, kEntry, kDefault) == expected;
        });

        fs::permissions(folder, fs::perms(0700));
        EXPECT_EQ(result, 0) << "1: wrong result, 100: could not drop rights, 102: still "
                                "allowed to write";
        if (text) {
            EXPECT_EQ(TextOf(file_), *text);
        } else {
            EXPECT_FALSE(fs::exists(file_));
        }
        EXPECT_TRUE(StrayFiles(file_).empty());
    }
}

// A regular file where the folder should be: no rights can write there.
TEST_F(ProfileTest, AFileInPlaceOfTheFolderFailsTheWriteOnly) {
    const fs::path blocker = home_.path() / "Tarvesk Projector";
    PutText(blocker, "not a folder");

    EXPECT_FALSE(Write(200));
    EXPECT_EQ(Read(), static_cast<UINT>(kDefault));
    EXPECT_EQ(TextOf(blocker), "not a folder");
}

}  // namespace
}  // namespace platform_test
