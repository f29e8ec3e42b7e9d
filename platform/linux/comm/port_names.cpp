// The COM-port namespace: names given to CreateFileA, the user's folder of port
// links, the built-in device names, and the list of system consoles.
#include "platform/port_names.h"

#include "platform/config_home.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <utility>
#include <vector>

namespace platform {
namespace {

struct TestSeams {
    std::mutex mutex;
    std::filesystem::path deviceRoot;
    std::filesystem::path consoleList;
    std::filesystem::path ttyDrivers;
    std::filesystem::path sysfs;
    std::function<void()> beforeOpen;
};

TestSeams& seams() {
    static TestSeams instance;
    return instance;
}

using PathSeam = std::filesystem::path TestSeams::*;

// The path a test put in place of the system's own, or the system's own.
std::filesystem::path SeamOr(PathSeam seam, const char* systemPath) {
    auto& s = seams();
    std::lock_guard lock(s.mutex);
    return (s.*seam).empty() ? std::filesystem::path(systemPath) : s.*seam;
}

void SetSeam(PathSeam seam, const std::filesystem::path& path) {
    auto& s = seams();
    std::lock_guard lock(s.mutex);
    s.*seam = path;
}

std::filesystem::path ConsoleList() {
    return SeamOr(&TestSeams::consoleList, "/proc/consoles");
}

std::filesystem::path TtyDriverTable() {
    return SeamOr(&TestSeams::ttyDrivers, "/proc/tty/drivers");
}

// A port of a UART driver that found no chip there (the 8250 driver keeps
// nodes ttyS1 to ttyS31 whether or not a UART answers) says type 0, "unknown",
// in sysfs. Opening it can only fail, and each such port would cost the open
// path two walks through /proc first.
bool IsUartWithoutChip(unsigned long deviceNumber) {
    const auto file =
        SysfsRoot() / "dev" / "char" /
        (std::to_string(major(deviceNumber)) + ":" + std::to_string(minor(deviceNumber))) / "type";
    std::ifstream in(file);
    std::string type;
    return std::getline(in, type) && type == "0";
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        const char c = text[i];
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != prefix[i]) {
            return false;
        }
    }
    return true;
}

// Plain decimal digits that fit in an unsigned; from_chars alone would also
// stop early at a non-digit, so the whole text must be consumed.
std::optional<unsigned> DecimalNumber(std::string_view text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

enum class Entry { kPresent, kAbsent, kUnreadable };

// Only a folder that plainly holds no such entry lets a built-in name stand in;
// a folder that cannot be read might hold one, and guessing would reach a
// device the user never meant.
Entry LookUpEntry(const std::filesystem::path& entry) {
    struct stat st {};
    if (::lstat(entry.c_str(), &st) == 0) {
        return Entry::kPresent;
    }
    return errno == ENOENT || errno == ENOTDIR ? Entry::kAbsent : Entry::kUnreadable;
}

std::optional<std::filesystem::path> BuiltInDevice(unsigned number) {
    struct Range {
        unsigned first;
        const char* stem;
    };
    static constexpr Range kRanges[] = {{1, "ttyS"}, {33, "ttyUSB"}, {65, "ttyACM"}};
    constexpr unsigned kPerRange = 32;
    for (const auto& [first, stem] : kRanges) {
        if (number >= first && number - first < kPerRange) {
            return DeviceFolder() / (stem + std::to_string(number - first));
        }
    }
    return std::nullopt;
}

// The last blank-separated word of a /proc/consoles line is "major:minor";
// the flag columns before it contain blanks of their own.
std::optional<std::pair<unsigned, unsigned>> ConsoleDeviceNumber(std::string_view line) {
    const size_t end = line.find_last_not_of(" \t");
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    const size_t blank = line.find_last_of(" \t", end);
    const size_t start = blank == std::string_view::npos ? 0 : blank + 1;
    const std::string_view word = line.substr(start, end + 1 - start);
    const size_t colon = word.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    const auto major = DecimalNumber(word.substr(0, colon));
    const auto minor = DecimalNumber(word.substr(colon + 1));
    if (!major || !minor) {
        return std::nullopt;
    }
    return std::pair{*major, *minor};
}

// "4 64-111" or "136 0-1048575" or "4 64": does the range hold the device?
bool InDriverRange(std::string_view majorWord, std::string_view minorWord, unsigned majorNumber,
                   unsigned minorNumber) {
    if (DecimalNumber(majorWord) != majorNumber) {
        return false;
    }
    const size_t dash = minorWord.find('-');
    const auto first = DecimalNumber(minorWord.substr(0, dash));
    const auto last =
        dash == std::string_view::npos ? first : DecimalNumber(minorWord.substr(dash + 1));
    return first && last && *first <= minorNumber && minorNumber <= *last;
}

// A /proc/tty/drivers line: name, device path, major, minor range, type. The
// types that stand for a serial line; "system", "console" and "pty:master"
// do not.
bool DriverLineIsSerialLine(const std::string& line, unsigned majorNumber, unsigned minorNumber) {
    std::istringstream words(line);
    std::string name;
    std::string path;
    std::string majorWord;
    std::string minorWord;
    std::string type;
    if (!(words >> name >> path >> majorWord >> minorWord >> type)) {
        return false;
    }
    return (type == "serial" || type == "pty:slave") &&
           InDriverRange(majorWord, minorWord, majorNumber, minorNumber);
}

// /dev/tty, /dev/console and the virtual terminals /dev/tty0 to /dev/tty63 reach
// a console whatever /proc/consoles lists, so they are never serial ports.
bool IsConsoleAlias(unsigned majorNumber, unsigned minorNumber) {
    constexpr unsigned kTtyMajor = 4;  // tty0–tty63, then ttyS0 from minor 64
    constexpr unsigned kFirstSerialMinor = 64;
    constexpr unsigned kAliasMajor = 5;  // 5:0 /dev/tty, 5:1 /dev/console
    return (majorNumber == kTtyMajor && minorNumber < kFirstSerialMinor) ||
           (majorNumber == kAliasMajor && minorNumber <= 1);
}

// The controlling terminal in /proc/<pid>/stat: the seventh field, counted
// after the parenthesised command name, which may itself hold blanks. Read with
// plain system calls: every process is looked at for every candidate port.
std::optional<unsigned long> ControllingTerminalOf(int processes, const char* pid) {
    const std::string name = std::string(pid) + "/stat";
    const int file = ::openat(processes, name.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return std::nullopt;
    }
    // The fields wanted come first, after a command name of 15 bytes at most.
    char buffer[512];
    const ssize_t got = ::read(file, buffer, sizeof buffer);
    ::close(file);
    std::string_view text(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
    const size_t close = text.rfind(')');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    text.remove_prefix(close + 1);
    // State, parent, process group, session, then the terminal.
    constexpr int kTerminalField = 4;
    long long ttyNr = 0;
    for (int field = 0; field <= kTerminalField; ++field) {
        const size_t start = text.find_first_not_of(' ');
        if (start == std::string_view::npos) {
            return std::nullopt;
        }
        text.remove_prefix(start);
        const size_t end = std::min(text.find(' '), text.size());
        if (field == kTerminalField) {
            const auto [ptr, error] = std::from_chars(text.data(), text.data() + end, ttyNr);
            if (error != std::errc{} || ptr != text.data() + end) {
                return std::nullopt;
            }
        }
        text.remove_prefix(end);
    }
    if (ttyNr <= 0) {
        return std::nullopt;
    }
    // The kernel packs it as minor bits 7..0 and 31..20, major bits 19..8.
    const auto packed = static_cast<unsigned long>(ttyNr);
    const unsigned long majorNumber = (packed >> 8) & 0xFFFu;
    const unsigned long minorNumber = (packed & 0xFFu) | ((packed >> 12) & 0xFFF00u);
    return makedev(majorNumber, minorNumber);
}

bool IsProcessFolderName(std::string_view name) {
    return !name.empty() && name.find_first_not_of("0123456789") == std::string_view::npos;
}

// The number N of a pseudo-terminal's slave /dev/pts/N; nothing for any other
// device. The kernel gives all slaves one major, N being the minor.
std::optional<unsigned> PseudoTerminalNumber(unsigned long device) {
    constexpr unsigned kUnix98SlaveMajor = 136;
    if (major(device) != kUnix98SlaveMajor) {
        return std::nullopt;
    }
    return minor(device);
}

// Which pseudo-terminal a master descriptor made through /dev/ptmx leads to:
// its fdinfo says "tty-index:\tN".
std::optional<unsigned> MasterTerminalNumber(int processFolder, const char* fd) {
    constexpr std::string_view kLabel = "tty-index:";
    const std::string name = std::string("fdinfo/") + fd;
    const int info = ::openat(processFolder, name.c_str(), O_RDONLY | O_CLOEXEC);
    if (info < 0) {
        return std::nullopt;
    }
    char buffer[1024];
    const ssize_t got = ::read(info, buffer, sizeof buffer);
    ::close(info);
    const std::string_view text(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
    const size_t at = text.find(kLabel);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    const size_t digits = text.find_first_not_of(" \t", at + kLabel.size());
    const size_t end = text.find('\n', at);
    if (digits == std::string_view::npos || end == std::string_view::npos || end < digits) {
        return std::nullopt;
    }
    return DecimalNumber(text.substr(digits, end - digits));
}

// Whether the process has the device open, and through which device nodes
// (a lock is taken on a node), and whether it also holds the master side of
// the same pseudo-terminal.
struct Hold {
    bool device = false;
    bool farEnd = false;
    std::vector<std::pair<dev_t, ino_t>> nodes;
};

// An O_PATH descriptor opens nothing: a program that has only resolved the
// path (another runner making its checks) does not use the line. Its fdinfo
// gives the open flags in octal.
bool IsPathOnly(int processFolder, const char* fd) {
    constexpr std::string_view kLabel = "flags:";
    const std::string name = std::string("fdinfo/") + fd;
    const int info = ::openat(processFolder, name.c_str(), O_RDONLY | O_CLOEXEC);
    if (info < 0) {
        return false;
    }
    char buffer[256];
    const ssize_t got = ::read(info, buffer, sizeof buffer - 1);
    ::close(info);
    const std::string_view text(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
    const size_t at = text.find(kLabel);
    if (at == std::string_view::npos) {
        return false;
    }
    const size_t digits = text.find_first_not_of(" \t", at + kLabel.size());
    if (digits == std::string_view::npos) {
        return false;
    }
    unsigned long flags = 0;
    const auto [end, error] =
        std::from_chars(text.data() + digits, text.data() + text.size(), flags, 8);
    return error == std::errc{} && (flags & O_PATH) != 0;
}

// Which descriptors of this process a look passes over: all (another program's
// view: this one's own descriptors are no other user), or, with a list, only
// those listed (the descriptors of the open under way).
struct OwnDescriptors {
    bool counted = false;
    std::vector<int> except;
};

// Called for every process on every candidate port, so it stays on plain
// system calls: a descriptor's link text is read first, and only those that
// name a path (not a socket, pipe or anonymous inode) are looked at further.
Hold HoldOf(int processFolder, unsigned long device, std::optional<unsigned> terminal,
            const std::vector<int>* except) {
    Hold hold;
    const int fdFolder = ::openat(processFolder, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdFolder < 0) {
        return hold;
    }
    DIR* fds = ::fdopendir(fdFolder);
    if (fds == nullptr) {
        ::close(fdFolder);
        return hold;
    }
    while (const dirent* fd = ::readdir(fds)) {
        if (fd->d_name[0] == '.') {
            continue;
        }
        char target[16];
        const ssize_t length = ::readlinkat(fdFolder, fd->d_name, target, sizeof target);
        if (length <= 0 || target[0] != '/') {
            continue;
        }
        struct stat st {};
        if (::fstatat(fdFolder, fd->d_name, &st, 0) != 0 || !S_ISCHR(st.st_mode)) {
            continue;
        }
        if (st.st_rdev == device) {
            const auto number = DecimalNumber(fd->d_name);
            if (except != nullptr && number &&
                std::find(except->begin(), except->end(), static_cast<int>(*number)) !=
                    except->end()) {
                continue;
            }
            if (!IsPathOnly(processFolder, fd->d_name)) {
                hold.device = true;
                hold.nodes.emplace_back(st.st_dev, st.st_ino);
            }
        } else if (terminal && IsPseudoTerminalMaster(st.st_rdev) &&
                   MasterTerminalNumber(processFolder, fd->d_name) == terminal) {
            hold.farEnd = true;
        }
    }
    ::closedir(fds);
    return hold;
}

struct Holder {
    pid_t pid = 0;
    std::vector<std::pair<dev_t, ino_t>> nodes;
};

// Each process costs a few system calls on /proc, which add up to tens of
// milliseconds on a busy machine: the open path stops at the first holder.
std::vector<Holder> HoldersOf(unsigned long deviceNumber, bool firstOnly,
                              const OwnDescriptors& own = {}) {
    std::vector<Holder> holders;
    DIR* processes = ::opendir("/proc");
    if (processes == nullptr) {
        return holders;
    }
    const auto terminal = PseudoTerminalNumber(deviceNumber);
    const std::string self = std::to_string(::getpid());
    while (const dirent* process = ::readdir(processes)) {
        const std::string_view name = process->d_name;
        const bool isSelf = name == self;
        if (!IsProcessFolderName(name) || (isSelf && !own.counted)) {
            continue;
        }
        const int folder =
            ::openat(::dirfd(processes), process->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) {
            continue;  // it ended meanwhile
        }
        Hold hold = HoldOf(folder, deviceNumber, terminal, isSelf ? &own.except : nullptr);
        ::close(folder);
        if (hold.device && !hold.farEnd) {
            holders.push_back(
                {static_cast<pid_t>(DecimalNumber(name).value_or(0)), std::move(hold.nodes)});
            if (firstOnly) {
                break;
            }
        }
    }
    ::closedir(processes);
    return holders;
}

// The links met resolving an entry, from the entry itself on, and the node
// they end at.
struct LinkChain {
    bool anyLink = false;
    timespec newest{};  // when the newest of them was made
    struct stat node {};
};

bool Earlier(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// As open() resolves the path, but taking the folder it names as it is: a link
// above the entry was made for the folder, not for the entry. Nothing when the
// path reaches no node.
std::optional<LinkChain> FollowLinks(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path dir = std::filesystem::canonical(
        path.has_parent_path() ? path.parent_path() : std::filesystem::path("."), error);
    if (error) {
        return std::nullopt;
    }
    std::deque<std::string> rest{path.filename().string()};
    LinkChain chain;
    int links = 0;
    while (!rest.empty()) {
        const std::string part = std::move(rest.front());
        rest.pop_front();
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            dir = dir.parent_path();
            continue;
        }
        const std::filesystem::path at = dir / part;
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0) {
            return std::nullopt;
        }
        if (S_ISLNK(st.st_mode)) {
            const auto target = std::filesystem::read_symlink(at, error);
            if (error || ++links > kMostLinksFollowed) {
                return std::nullopt;
            }
            // A link's modification time is the moment it was made: its
            // target never changes, and a rename, a copy that keeps times or
            // a change of owner moves only its change time on.
            if (!chain.anyLink || Earlier(chain.newest, st.st_mtim)) {
                chain.newest = st.st_mtim;
            }
            chain.anyLink = true;
            if (target.is_absolute()) {
                dir = "/";
            }
            std::vector<std::string> parts;
            for (const auto& step : target.relative_path()) {
                parts.push_back(step.string());
            }
            rest.insert(rest.begin(), parts.begin(), parts.end());
            continue;
        }
        if (!rest.empty()) {
            if (!S_ISDIR(st.st_mode)) {
                return std::nullopt;
            }
            dir = at;
            continue;
        }
        chain.node = st;
        return chain;
    }
    return std::nullopt;  // it ends in a folder
}

// When the node came to be: its times all start there, and only move on.
timespec BirthOf(const struct stat& node) {
    return Earlier(node.st_mtim, node.st_ctim) ? node.st_mtim : node.st_ctim;
}

// The time cut to the precision the other shows: a filesystem that keeps whole
// seconds or microseconds cuts a link's time down, which would put a link made
// just after its terminal before it.
timespec CutToPrecisionOf(const timespec& time, const timespec& shown) {
    constexpr long kSecond = 1'000'000'000;
    long step = kSecond;
    if (shown.tv_nsec != 0) {
        step = 1;
        while (shown.tv_nsec % (step * 10) == 0) {
            step *= 10;
        }
    }
    return {time.tv_sec, time.tv_nsec - time.tv_nsec % step};
}

struct NodeLock {
    pid_t pid;
    dev_t node;
    ino_t inode;
};

// The flock locks the kernel lists in /proc/locks, with the process that took
// each and the node it is on: "1: FLOCK  ADVISORY  WRITE 812 00:19:6 0 EOF"
// (the node's file system as hexadecimal major:minor, then its inode). A lock
// someone waits for is listed again with "->", which is no holder.
std::vector<NodeLock> FlockLocks() {
    std::vector<NodeLock> locks;
    std::ifstream table("/proc/locks");
    for (std::string line; std::getline(table, line);) {
        std::istringstream words(line);
        std::string id, type, advisory, mode, pid, node;
        if (!(words >> id >> type >> advisory >> mode >> pid >> node) || type != "FLOCK") {
            continue;
        }
        unsigned fsMajor = 0;
        unsigned fsMinor = 0;
        unsigned long inode = 0;
        const auto parsedPid = DecimalNumber(pid);
        if (!parsedPid || std::sscanf(node.c_str(), "%x:%x:%lu", &fsMajor, &fsMinor, &inode) != 3) {
            continue;
        }
        locks.push_back(
            {static_cast<pid_t>(*parsedPid), makedev(fsMajor, fsMinor), static_cast<ino_t>(inode)});
    }
    return locks;
}

// Of the holders, those that took the lock on a node of the device they hold.
std::vector<pid_t> LockHolders(const std::vector<Holder>& holders) {
    const auto locks = FlockLocks();
    std::vector<pid_t> lockHolders;
    for (const Holder& holder : holders) {
        const bool locked = std::any_of(locks.begin(), locks.end(), [&](const NodeLock& lock) {
            return lock.pid == holder.pid &&
                   std::find(holder.nodes.begin(), holder.nodes.end(),
                             std::pair{lock.node, lock.inode}) != holder.nodes.end();
        });
        if (locked) {
            lockHolders.push_back(holder.pid);
        }
    }
    return lockHolders;
}

bool CanRead(const std::filesystem::path& path, int flags, std::error_code& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0) {
        error.assign(errno, std::generic_category());
        return false;
    }
    ::close(fd);
    return true;
}

}  // namespace

std::filesystem::path DeviceFolder() {
    return SeamOr(&TestSeams::deviceRoot, "/dev");
}

std::filesystem::path PortsFolder() {
    return ConfigHome() / "Tarvesk Projector" / "ports";
}

std::optional<unsigned> ParseComName(std::string_view name) {
    constexpr std::string_view kDevicePrefix = "\\\\.\\";
    if (name.starts_with(kDevicePrefix)) {
        name.remove_prefix(kDevicePrefix.size());
    }
    if (!StartsWithNoCase(name, "com")) {
        return std::nullopt;
    }
    return DecimalNumber(name.substr(3));
}

bool PortsFolderReadable(std::error_code& error) {
    error.clear();
    if (LookUpEntry(PortsFolder() / ComEntryName(0)) != Entry::kUnreadable) {
        return true;
    }
    error.assign(errno, std::generic_category());
    return false;
}

std::string ComEntryName(unsigned number) {
    return "COM" + std::to_string(number);
}

std::optional<std::filesystem::path> ComDevicePath(unsigned number) {
    // An entry counts even when its link dangles, so that a vanished device
    // fails to open instead of silently falling back to a built-in name.
    auto entry = PortsFolder() / ComEntryName(number);
    switch (LookUpEntry(entry)) {
        case Entry::kPresent:
            return entry;
        case Entry::kAbsent:
            return BuiltInDevice(number);
        case Entry::kUnreadable:
            break;
    }
    return std::nullopt;
}

bool IsStaleEntry(const std::filesystem::path& path, const struct stat& reached) {
    if (!S_ISCHR(reached.st_mode) || !PseudoTerminalNumber(reached.st_rdev)) {
        return false;
    }
    const auto chain = FollowLinks(path);
    if (!chain || chain->node.st_dev != reached.st_dev || chain->node.st_ino != reached.st_ino ||
        chain->node.st_rdev != reached.st_rdev) {
        return true;
    }
    return chain->anyLink &&
           Earlier(chain->newest, CutToPrecisionOf(BirthOf(reached), chain->newest));
}

bool IsSerialLine(unsigned long deviceNumber) {
    std::ifstream table(TtyDriverTable());
    for (std::string line; std::getline(table, line);) {
        if (DriverLineIsSerialLine(line, major(deviceNumber), minor(deviceNumber))) {
            return !IsUartWithoutChip(deviceNumber);
        }
    }
    return false;
}

bool IsSystemConsole(unsigned long deviceNumber) {
    if (IsConsoleAlias(major(deviceNumber), minor(deviceNumber))) {
        return true;
    }
    std::ifstream list(ConsoleList());
    if (!list) {
        // Without the list nothing can be ruled out, and opening a console
        // would reconfigure it: treat every device as one.
        return true;
    }
    const std::pair<unsigned, unsigned> wanted{major(deviceNumber), minor(deviceNumber)};
    for (std::string line; std::getline(list, line);) {
        if (ConsoleDeviceNumber(line) == wanted) {
            return true;
        }
    }
    return false;
}

bool IsControllingTerminal(unsigned long deviceNumber) {
    DIR* processes = ::opendir("/proc");
    if (processes == nullptr) {
        // Without the process table nothing can be ruled out.
        return true;
    }
    bool found = false;
    while (const dirent* process = ::readdir(processes)) {
        if (IsProcessFolderName(process->d_name) &&
            ControllingTerminalOf(::dirfd(processes), process->d_name) == deviceNumber) {
            found = true;
            break;
        }
    }
    ::closedir(processes);
    return found;
}

std::vector<pid_t> ProcessesHolding(unsigned long deviceNumber) {
    const auto holders = HoldersOf(deviceNumber, false);
    // Among programs started at once, the ones that lost the line hold it for
    // a moment while they find out: the one that took the lock is its user.
    if (auto lockHolders = LockHolders(holders); !lockHolders.empty()) {
        return lockHolders;
    }
    std::vector<pid_t> pids;
    for (const Holder& holder : holders) {
        pids.push_back(holder.pid);
    }
    return pids;
}

bool IsHeldElsewhere(unsigned long deviceNumber) {
    return !HoldersOf(deviceNumber, true).empty();
}

bool IsHeldBesides(unsigned long deviceNumber, const std::vector<int>& ownDescriptors) {
    return !HoldersOf(deviceNumber, true, {true, ownDescriptors}).empty();
}

unsigned StandardStreamsOn(unsigned long deviceNumber) {
    unsigned streams = 0;
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == deviceNumber) {
            streams |= 1u << fd;
        }
    }
    return streams;
}

bool ProcReadable(std::filesystem::path& unreadable, std::error_code& error) {
    error.clear();
    for (const auto& [path, flags] : {std::pair{TtyDriverTable(), 0}, std::pair{ConsoleList(), 0},
                                      std::pair{std::filesystem::path("/proc"), O_DIRECTORY}}) {
        if (!CanRead(path, flags, error)) {
            unreadable = path;
            return false;
        }
    }
    return true;
}

bool IsPseudoTerminalSlave(unsigned long deviceNumber) {
    return PseudoTerminalNumber(deviceNumber).has_value();
}

bool IsPseudoTerminalMaster(unsigned long deviceNumber) {
    constexpr unsigned kBsdMasterMajor = 2;
    constexpr unsigned kFirstUnix98MasterMajor = 128;
    constexpr unsigned kLastUnix98MasterMajor = 135;
    constexpr unsigned kMultiplexorMajor = 5;  // 5:2 is /dev/ptmx, in /dev and /dev/pts
    constexpr unsigned kMultiplexorMinor = 2;
    const unsigned majorNumber = major(deviceNumber);
    return majorNumber == kBsdMasterMajor ||
           (majorNumber >= kFirstUnix98MasterMajor && majorNumber <= kLastUnix98MasterMajor) ||
           (majorNumber == kMultiplexorMajor && minor(deviceNumber) == kMultiplexorMinor);
}

void SetBeforeOpenHookForTesting(std::function<void()> hook) {
    auto& s = seams();
    std::lock_guard lock(s.mutex);
    s.beforeOpen = std::move(hook);
}

void RunBeforeOpenHookForTesting() {
    std::function<void()> hook;
    {
        auto& s = seams();
        std::lock_guard lock(s.mutex);
        hook = s.beforeOpen;
    }
    if (hook) {
        hook();
    }
}

void SetDeviceRootForTesting(const std::filesystem::path& root) {
    SetSeam(&TestSeams::deviceRoot, root);
}

void SetConsoleListForTesting(const std::filesystem::path& file) {
    SetSeam(&TestSeams::consoleList, file);
}

std::filesystem::path SysfsRoot() {
    return SeamOr(&TestSeams::sysfs, "/sys");
}

void SetSysfsRootForTesting(const std::filesystem::path& root) {
    SetSeam(&TestSeams::sysfs, root);
}

void SetTtyDriverTableForTesting(const std::filesystem::path& file) {
    SetSeam(&TestSeams::ttyDrivers, file);
}

}  // namespace platform
