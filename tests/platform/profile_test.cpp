// The settings store through the profile calls, on real files in a private
// config folder: what each kind of file reads as, what a write keeps, what a
// crash, a full or read-only disk or a folder that cannot be written leaves
// behind and how a failed write says why, that nothing is opened before it is
// known to be a regular file, and what a reader of the old file sees.
#include "platform/profile.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/profile_testing.h"
#include "support/child_process.h"
#include "support/guarded_fifo.h"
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
    bool Write(int value, std::string& why) const {
        return WriteInt(file_, kSection, kEntry, value, why);
    }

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
        const char* reason;
    };
    std::optional<test_support::GuardedFifo> fifo;
    const Case cases[] = {
        {"a folder", [](const fs::path& f) { fs::create_directories(f); }, fs::file_type::directory,
         "is a folder, not a regular file"},
        // Opening a FIFO for reading would wait for a writer that never comes.
        {"a FIFO", [&fifo](const fs::path& f) { fifo.emplace(f); }, fs::file_type::fifo,
         "is a FIFO, not a regular file"},
        {"a link to a device", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); },
         fs::file_type::character, "is a character device, not a regular file"},
        {"a huge file",
         [](const fs::path& f) {
             std::string text = "[Settings]\nCurrent=200\n";
             text.resize(4 << 20, '\n');
             PutText(f, text);
         },
         fs::file_type::regular, "is larger than 1048576 bytes, not a settings file"},
    };
    for (const auto& [what, make, type, reason] : cases) {
        SCOPED_TRACE(what);
        fs::remove_all(file_);
        fs::create_directories(file_.parent_path());
        make(file_);

        EXPECT_EQ(Read(), static_cast<UINT>(kDefault));
        EXPECT_EQ(fs::status(file_).type(), type);
        // What cannot be read cannot be kept, so a write leaves it alone too.
        std::string why;
        EXPECT_FALSE(Write(200, why));
        EXPECT_EQ(why, file_.string() + ": " + reason);
        EXPECT_EQ(fs::status(file_).type(), type);
        EXPECT_TRUE(StrayFiles(file_).empty());
        fifo.reset();
    }
}

// The reason is one line that a terminal shows as text, whatever the path
// holds, and a later successful write clears it.
TEST_F(ProfileTest, TheReasonForAFailedWriteIsOneSafeLine) {
    const fs::path odd = home_.path() / "Tarvesk\x1b]0;owned\x07\nProjector" / "x.conf";
    fs::create_directories(odd.parent_path());
    const test_support::GuardedFifo fifo(odd);
    std::string why;

    EXPECT_FALSE(WriteInt(odd, kSection, kEntry, 200, why));
    EXPECT_EQ(why, home_.path().string() +
                       "/Tarvesk\\x1B]0;owned\\x07\\x0AProjector/x.conf: is a FIFO, not a "
                       "regular file");

    EXPECT_FALSE(WriteInt(file_, kSection, "Cur\nrent", 200, why));
    EXPECT_EQ(why, file_.string() + ": the entry name \"Cur\\x0Arent\" cannot be stored");
    EXPECT_FALSE(WriteInt(file_, "[Settings]", kEntry, 200, why));
    EXPECT_EQ(why, file_.string() + ": the section name \"[Settings]\" cannot be stored");

    EXPECT_TRUE(Write(200, why));
    EXPECT_EQ(why, "");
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

// Files as editors on other systems write them: a byte-order mark, CR LF,
// names in another case, blanks around "=", notes after a value or a header.
// Each reads as its value, and a save changes the value alone: no second
// section, nothing of the reader's lost.
TEST_F(ProfileTest, AHandEditedFileReadsAsItsValueAndASaveChangesTheValueAlone) {
    struct Case {
        const char* what;
        std::string before;
        UINT read;
        std::string after;
    };
    const std::string mark = "\xEF\xBB\xBF";
    const Case cases[] = {
        {"byte-order mark", mark + "[Settings]\nCurrent=150\n", 150,
         mark + "[Settings]\nCurrent=200\n"},
        {"mark and CR LF", mark + "[Settings]\r\nCurrent=150\r\nOther=1\r\n", 150,
         mark + "[Settings]\r\nCurrent=200\r\nOther=1\r\n"},
        {"mark, section without the entry", mark + "[Settings]\r\nOther=1\r\n", kDefault,
         mark + "[Settings]\r\nOther=1\r\nCurrent=200\r\n"},
        {"mark, no section", mark + "[Window]\r\nX=1\r\n", kDefault,
         mark + "[Window]\r\nX=1\r\n\r\n[Settings]\r\nCurrent=200\r\n"},
        {"mark alone", mark, kDefault, mark + "[Settings]\nCurrent=200\n"},
        {"CR LF without a final line end", "[Settings]\r\nCurrent=150", 150,
         "[Settings]\r\nCurrent=200\r\n"},
        {"names in another case", "[SETTINGS]\ncurrent=150\n", 150, "[SETTINGS]\ncurrent=200\n"},
        {"blanks around the sign", "[ Settings ]\n\tCurrent = 150 \n", 150,
         "[ Settings ]\n\tCurrent = 200 \n"},
        {"note after the value", "[Settings]\nCurrent=150 ; set on the bench\n", 150,
         "[Settings]\nCurrent=200 ; set on the bench\n"},
        {"note right after the value", "[Settings]\r\nCurrent=150;bench\r\n", 150,
         "[Settings]\r\nCurrent=200;bench\r\n"},
        {"hash note", "[Settings]\nCurrent = 150\t# bench\n", 150,
         "[Settings]\nCurrent = 200\t# bench\n"},
        {"note and no value", "[Settings]\nCurrent= ; to be set\n", kDefault,
         "[Settings]\nCurrent=200 ; to be set\n"},
        {"note after the header", "[Settings] ; the projector\nCurrent=150\n", 150,
         "[Settings] ; the projector\nCurrent=200\n"},
        {"note after the header, no entry", "[Settings]\t# the projector\n", kDefault,
         "[Settings]\t# the projector\nCurrent=200\n"},
        {"all at once", mark + "; bench\r\n[settings] ; main\r\n  CURRENT =  150  ; v2\r\n", 150,
         mark + "; bench\r\n[settings] ; main\r\n  CURRENT =  200  ; v2\r\n"},
    };
    for (const auto& [what, before, read, after] : cases) {
        SCOPED_TRACE(what);
        fs::remove_all(file_.parent_path());
        PutText(file_, before);

        EXPECT_EQ(Read(), read);
        EXPECT_EQ(TextOf(file_), before) << "a read never changes an existing file";
        ASSERT_TRUE(Write(200));
        EXPECT_EQ(TextOf(file_), after);
        EXPECT_EQ(Read(), 200u);
        // A second save finds its own line again rather than adding one.
        ASSERT_TRUE(Write(150));
        ASSERT_TRUE(Write(200));
        EXPECT_EQ(TextOf(file_), after);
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
        bool fileRefused;  // else the folder refused the new copy
    };
    const Case cases[] = {
        {"saved value", "[Settings]\nCurrent=150\n", 0644, 150, false},
        {"no file yet", std::nullopt, 0, kDefault, false},
        {"unreadable file", "[Settings]\nCurrent=150\n", 0000, kDefault, true},
    };
    const fs::path folder = file_.parent_path();
    // The unprivileged user must reach the folder through the private home.
    fs::permissions(home_.path(), fs::perms(0755));
    for (const auto& [what, text, fileMode, readAs, fileRefused] : cases) {
        SCOPED_TRACE(what);
        fs::remove_all(folder);
        fs::create_directories(folder);
        if (text) {
            PutText(file_, *text);
            fs::permissions(file_, fs::perms(fileMode));
        }
        fs::permissions(folder, fs::perms(0555));

        const std::string expectedWhy =
            (fileRefused ? file_ : folder).string() + ": Permission denied";
        const int result =
            AsUnprivilegedUser(folder, [&file = file_, expected = readAs, &expectedWhy] {
                std::string why;
                const bool failed = !WriteInt(file, kSection, kEntry, 200, why);
                if (why != expectedWhy) {
                    std::fprintf(stderr, "why: %s\n", why.c_str());
                }
                return failed && why == expectedWhy &&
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

    std::string why;
    EXPECT_FALSE(Write(200, why));
    EXPECT_EQ(why, blocker.string() + ": is a regular file, not a folder");
    EXPECT_EQ(Read(), static_cast<UINT>(kDefault));
    EXPECT_EQ(TextOf(blocker), "not a folder");
}

// Exit code of a child whose system would not give it a disk of its own.
constexpr int kNoPrivateMount = 77;

// Runs body in a child with a mount table of its own and a small tmpfs on
// folder, so a full or read-only disk is real and vanishes with the child.
int OnSmallDisk(const fs::path& folder, const std::function<int()>& body) {
    return test_support::InChild([&] {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
            return kNoPrivateMount;
        }
        return body();
    });
}

// Writes until the disk says no more.
bool FillDisk(const fs::path& filler) {
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const std::string block(4096, 'x');
    ssize_t written = 0;
    do {
        written = ::write(fd, block.data(), block.size());
    } while (written > 0);
    const bool full = written < 0 && errno == ENOSPC;
    ::close(fd);
    return full;
}

// A disk that is full or read-only fails the write with the system's reason
// and leaves the saved value as it was.
TEST_F(ProfileTest, AFullOrReadOnlyDiskFailsTheWriteAndSaysSo) {
    struct Case {
        const char* what;
        std::function<bool(const fs::path& folder)> spoil;
        bool folderRefused;  // else the file's new contents did not fit
        const char* reason;
    };
    const Case cases[] = {
        {"full disk", [](const fs::path& folder) { return FillDisk(folder / "filler"); }, false,
         "No space left on device"},
        {"read-only disk",
         [](const fs::path& folder) {
             return ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
         },
         true, "Read-only file system"},
    };
    const fs::path folder = file_.parent_path();
    fs::create_directories(folder);
    for (const auto& [what, spoil, folderRefused, reason] : cases) {
        SCOPED_TRACE(what);
        const std::string expectedWhy = (folderRefused ? folder : file_).string() + ": " + reason;
        const int result = OnSmallDisk(folder, [&, &spoil = spoil] {
            const std::string before = "[Settings]\nCurrent=150\n";
            PutText(file_, before);
            if (!spoil(folder)) {
                return 101;
            }
            std::string why;
            const bool failed = !Write(200, why);
            if (why != expectedWhy) {
                std::fprintf(stderr, "why: %s\n", why.c_str());
            }
            const auto stray = StrayFiles(file_);
            const bool clean = stray.empty() || (stray.size() == 1 && stray[0] == "filler");
            return failed && why == expectedWhy && TextOf(file_) == before && Read() == 150 && clean
                       ? 0
                       : 1;
        });
        if (result == kNoPrivateMount) {
            GTEST_SKIP() << "this system does not allow a private tmpfs";
        }
        EXPECT_EQ(result, 0) << "1: wrong result or reason, 101: the disk could not be spoilt";
    }
}

// A settings file that leads elsewhere (a link, as a user's dotfiles make)
// is judged by what it leads to before anything is opened: a FIFO, a folder or
// a device that makes a new terminal on every open must see no open at all.
TEST_F(ProfileTest, NothingIsOpenedBeforeItIsKnownToBeARegularFile) {
    struct Case {
        const char* what;
        std::function<bool(const fs::path&)> make;
        bool opened;
    };
    std::optional<test_support::GuardedFifo> fifo;
    const Case cases[] = {
        {"a FIFO",
         [&fifo](const fs::path& t) {
             fifo.emplace(t);
             return fs::is_fifo(t);
         },
         false},
        {"a folder", [](const fs::path& t) { return fs::create_directory(t); }, false},
        // Its own node of the pseudo-terminal multiplexer (as /dev/ptmx), so
        // that no other process's terminals show in the watch.
        {"a terminal maker",
         [](const fs::path& t) { return ::mknod(t.c_str(), S_IFCHR | 0600, makedev(5, 2)) == 0; },
         false},
        // The watch itself works: a regular file is read, so it is opened.
        {"a regular file",
         [](const fs::path& t) {
             PutText(t, "[Settings]\nCurrent=150\n");
             return true;
         },
         true},
    };
    for (const auto& [what, make, opened] : cases) {
        SCOPED_TRACE(what);
        const fs::path target = home_.path() / "elsewhere" / "lumiforge.conf";
        fs::remove_all(file_.parent_path());
        fs::remove_all(target.parent_path());
        fs::create_directories(target.parent_path());
        fs::create_directories(file_.parent_path());
        if (!make(target)) {
            // Making a device node needs a right that a container may withhold.
            if (errno != EPERM) {
                ADD_FAILURE() << "cannot make it: " << std::strerror(errno);
            }
            continue;
        }
        fs::create_symlink(target, file_);
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, target.c_str(), IN_OPEN), 0);

        Read();
        std::string why;
        Write(200, why);

        alignas(inotify_event) char events[4096];
        const ssize_t got = ::read(watch, events, sizeof events);
        ::close(watch);
        EXPECT_EQ(got > 0, opened) << (got > 0 ? "opened" : "not opened");
        fifo.reset();
    }
}

// A reader that has the file open while a write replaces it goes on reading
// the old contents whole; the new contents are a new file, never the old one
// overwritten, so no reader and no crash mid-write can see a mix.
TEST_F(ProfileTest, AReaderOfTheOldFileReadsItWholeWhileAWriteReplacesIt) {
    std::string before = "; the old store, long enough to be read in two parts\n[Settings]\n";
    for (int i = 0; i < 200; ++i) {
        before += "Other" + std::to_string(i) + "=" + std::to_string(i * 7) + "\n";
    }
    before += "Current=150\n";
    PutText(file_, before);
    struct stat old {};
    ASSERT_EQ(::stat(file_.c_str(), &old), 0);
    // Unbuffered, so that the second half is read from the disk after the write.
    const int reader = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    std::string firstHalf(before.size() / 2, '\0');
    ASSERT_EQ(::read(reader, firstHalf.data(), firstHalf.size()),
              static_cast<ssize_t>(firstHalf.size()));

    ASSERT_TRUE(Write(200));

    std::string rest(before.size(), '\0');
    const ssize_t got = ::read(reader, rest.data(), rest.size());
    ::close(reader);
    rest.resize(got > 0 ? static_cast<size_t>(got) : 0);
    EXPECT_EQ(firstHalf + rest, before);
    struct stat now {};
    ASSERT_EQ(::stat(file_.c_str(), &now), 0);
    EXPECT_NE(now.st_ino, old.st_ino) << "the file was written over in place";
    EXPECT_EQ(Read(), 200u);
}

}  // namespace
}  // namespace platform_test
