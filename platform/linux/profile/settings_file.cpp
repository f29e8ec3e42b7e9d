// File handling of the settings store over POSIX: bounded reads of files
// judged before they are opened, private folders, and writes that go through a
// temporary file, fsync and rename, each failure told with the system's reason.
#include "settings_file.h"

#include <fcntl.h>
#include <locale.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/printable.h"
#include "platform/profile_testing.h"

namespace platform::profile {
namespace {

// A settings file holds a handful of lines; anything far larger is not one.
constexpr size_t kMaxFileSize = 1 << 20;
constexpr mode_t kPrivateFolder = 0700;
constexpr mode_t kPrivateFile = 0600;

struct Seams {
    std::mutex mutex;
    BeforeReplaceHook beforeReplace;
};

Seams& seams() {
    static Seams instance;
    return instance;
}

void RunBeforeReplaceHook(const std::filesystem::path& temporary) {
    BeforeReplaceHook hook;
    {
        auto& s = seams();
        std::lock_guard lock(s.mutex);
        hook = s.beforeReplace;
    }
    if (hook) {
        hook(temporary);
    }
}

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { Close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closing reports the last delayed write error, so its result counts.
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

  private:
    int fd_;
};

// The system's reason in its own words, the same whatever language the
// program runs in, so that a line about a failed save reads alike everywhere.
std::string SystemReason(int error) {
    static const locale_t untranslated = ::newlocale(LC_ALL_MASK, "C", locale_t{});
    if (untranslated == locale_t{}) {
        return "error " + std::to_string(error);
    }
    return ::strerror_l(error, untranslated);
}

std::string_view KindOf(mode_t mode) {
    if (S_ISREG(mode)) {
        return "a regular file";
    }
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "something else";
}

FileText Unreadable(const std::filesystem::path& file, std::string_view reason) {
    return {FileState::kUnreadable, {}, ProblemAt(file, reason)};
}

// On failure errno tells why.
bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written == 0) {
            errno = EIO;  // no progress and no reason: not worth waiting for
        }
        if (written <= 0) {
            return false;
        }
        text.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// On failure errno tells why; EFBIG for more than limit bytes.
std::optional<std::string> ReadAtMost(int fd, size_t limit) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            return text;
        }
        text.append(buffer, static_cast<size_t>(got));
        if (text.size() > limit) {
            errno = EFBIG;
            return std::nullopt;
        }
    }
}

// A link to the settings file stays a link: the file it points to is replaced.
std::filesystem::path ResolvedTarget(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::is_symlink(file, error)) {
        return file;
    }
    auto target = std::filesystem::canonical(file, error);
    return error ? file : target;
}

bool Exists(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

mode_t ModeFor(const std::filesystem::path& target) {
    struct stat st {};
    return ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : kPrivateFile;
}

// The durable end of a rename is its folder's entry; a failure here cannot
// undo the rename, so it is not reported.
void SyncFolder(const std::filesystem::path& folder) {
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) {
        ::fsync(dir.get());
    }
}

// A complete, flushed copy of text beside target, under a hidden unique name;
// the caller moves it into place or removes it. Empty on failure, and why
// names the folder that took no new file, or the target whose new contents
// could not be stored.
std::filesystem::path WriteTemporaryBeside(const std::filesystem::path& target,
                                           std::string_view text, mode_t mode, std::string& why) {
    const auto folder = target.parent_path();
    std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    Descriptor out(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!out.valid()) {
        why = ProblemAt(folder.empty() ? std::filesystem::path(".") : folder, SystemReason(errno));
        return {};
    }
    int error = 0;
    if (::fchmod(out.get(), mode) != 0 || !WriteAll(out.get(), text) || ::fsync(out.get()) != 0) {
        error = errno;
    }
    if (!out.Close() && error == 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(pattern.c_str());
        why = ProblemAt(target, SystemReason(error));
        return {};
    }
    return pattern;
}

std::string TooLarge() {
    return "is larger than " + std::to_string(kMaxFileSize) + " bytes, not a settings file";
}

}  // namespace

std::string ProblemAt(const std::filesystem::path& path, std::string_view reason) {
    return printable::Escaped(path.string()) + ": " + std::string(reason);
}

FileText ReadSettingsText(const std::filesystem::path& file) {
    // O_PATH resolves the name, through a link too, and opens nothing: a FIFO
    // cannot block, and a device that acts on an open is never reached.
    Descriptor resolved(::open(file.c_str(), O_PATH | O_CLOEXEC));
    if (!resolved.valid()) {
        if (errno == ENOENT) {
            return {FileState::kMissing, {}, {}};
        }
        return Unreadable(file, SystemReason(errno));
    }
    struct stat st {};
    if (::fstat(resolved.get(), &st) != 0) {
        return Unreadable(file, SystemReason(errno));
    }
    if (!S_ISREG(st.st_mode)) {
        return Unreadable(file, "is " + std::string(KindOf(st.st_mode)) + ", not a regular file");
    }
    if (static_cast<std::uintmax_t>(st.st_size) > kMaxFileSize) {
        return Unreadable(file, TooLarge());
    }
    // The file that was judged, not whatever the name leads to by now.
    const std::string self = "/proc/self/fd/" + std::to_string(resolved.get());
    Descriptor in(::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!in.valid()) {
        return Unreadable(file, SystemReason(errno));
    }
    // It may grow between the check and the read.
    auto text = ReadAtMost(in.get(), kMaxFileSize);
    if (!text) {
        return Unreadable(file, errno == EFBIG ? TooLarge() : SystemReason(errno));
    }
    return {FileState::kRead, std::move(*text), {}};
}

bool MakeFolders(const std::filesystem::path& folder, std::string& why) {
    if (folder.empty()) {
        return true;  // the working folder, for a relative file name
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            why = ProblemAt(folder, "is " + std::string(KindOf(st.st_mode)) + ", not a folder");
            return false;
        }
        return true;
    }
    const auto parent = folder.parent_path();
    if (parent != folder && !MakeFolders(parent, why)) {
        return false;
    }
    if (::mkdir(folder.c_str(), kPrivateFolder) == 0 || errno == EEXIST) {
        return true;
    }
    why = ProblemAt(folder, SystemReason(errno));
    return false;
}

bool CreateSettingsFile(const std::filesystem::path& file, std::string_view text) {
    std::string ignored;
    const auto temporary = WriteTemporaryBeside(file, text, kPrivateFile, ignored);
    if (temporary.empty()) {
        return false;
    }
    RunBeforeReplaceHook(temporary);
    // link() never replaces an existing name, unlike rename(). A file system
    // without hard links gets the rename, with its small window for a race.
    const bool linked = ::link(temporary.c_str(), file.c_str()) == 0;
    const bool renamed = !linked && errno != EEXIST && !Exists(file) &&
                         ::rename(temporary.c_str(), file.c_str()) == 0;
    if (!renamed) {
        ::unlink(temporary.c_str());
    }
    if (linked || renamed) {
        SyncFolder(file.parent_path());
    }
    return linked || renamed;
}

bool ReplaceSettingsFile(const std::filesystem::path& file, std::string_view text,
                         std::string& why) {
    const auto target = ResolvedTarget(file);
    const auto temporary = WriteTemporaryBeside(target, text, ModeFor(target), why);
    if (temporary.empty()) {
        return false;
    }
    RunBeforeReplaceHook(temporary);
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        why = ProblemAt(target, SystemReason(errno));
        ::unlink(temporary.c_str());
        return false;
    }
    SyncFolder(target.parent_path());
    return true;
}

void SetBeforeReplaceHookForTesting(BeforeReplaceHook hook) {
    auto& s = seams();
    std::lock_guard lock(s.mutex);
    s.beforeReplace = std::move(hook);
}

}  // namespace platform::profile
