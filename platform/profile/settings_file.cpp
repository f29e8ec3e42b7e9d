// File handling of the settings store over POSIX: bounded reads, private
// folders, and writes that go through a temporary file, fsync and rename.
#include "settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>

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

bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        text.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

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
// the caller moves it into place or removes it. Empty on failure.
std::filesystem::path WriteTemporaryBeside(const std::filesystem::path& target,
                                           std::string_view text, mode_t mode) {
    std::string pattern =
        (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    Descriptor out(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!out.valid()) {
        return {};
    }
    const bool complete =
        ::fchmod(out.get(), mode) == 0 && WriteAll(out.get(), text) && ::fsync(out.get()) == 0;
    if (!out.Close() || !complete) {
        ::unlink(pattern.c_str());
        return {};
    }
    return pattern;
}

}  // namespace

FileText ReadSettingsText(const std::filesystem::path& file) {
    // Non-blocking, so that opening a FIFO put in the file's place returns.
    Descriptor in(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!in.valid()) {
        return {errno == ENOENT ? FileState::kMissing : FileState::kUnreadable, {}};
    }
    struct stat st {};
    if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return {FileState::kUnreadable, {}};
    }
    auto text = ReadAtMost(in.get(), kMaxFileSize);
    if (!text) {
        return {FileState::kUnreadable, {}};
    }
    return {FileState::kRead, std::move(*text)};
}

bool MakeFolders(const std::filesystem::path& folder) {
    if (folder.empty()) {
        return true;  // the working folder, for a relative file name
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
        return S_ISDIR(st.st_mode);
    }
    const auto parent = folder.parent_path();
    if (parent != folder && !MakeFolders(parent)) {
        return false;
    }
    return ::mkdir(folder.c_str(), kPrivateFolder) == 0 || errno == EEXIST;
}

bool CreateSettingsFile(const std::filesystem::path& file, std::string_view text) {
    const auto temporary = WriteTemporaryBeside(file, text, kPrivateFile);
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

bool ReplaceSettingsFile(const std::filesystem::path& file, std::string_view text) {
    const auto target = ResolvedTarget(file);
    const auto temporary = WriteTemporaryBeside(target, text, ModeFor(target));
    if (temporary.empty()) {
        return false;
    }
    RunBeforeReplaceHook(temporary);
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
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
