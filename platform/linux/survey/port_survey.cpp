// The port survey: each COM number's device and state, read without opening
// the device, and the system facts behind the usual first-run failures.
#include "platform/port_survey.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>

#include "platform/port_names.h"
#include "platform/printable.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

struct SurveySeams {
    std::mutex mutex;
    fs::path kernelLog;
    fs::path brailleProgram;
};

SurveySeams& seams() {
    static SurveySeams instance;
    return instance;
}

fs::path Seam(fs::path SurveySeams::*member, const char* system) {
    auto& s = seams();
    std::lock_guard lock(s.mutex);
    return (s.*member).empty() ? fs::path(system) : s.*member;
}

void SetSeam(fs::path SurveySeams::*member, const fs::path& value) {
    auto& s = seams();
    std::lock_guard lock(s.mutex);
    s.*member = value;
}

// The first line of a small sysfs or proc file, without its line end.
std::string FirstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// Nothing when stat fails, with errno saying why.
std::optional<struct stat> StatOf(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return st;
}

// Processes other than this one with the port open, by the same decision the
// open path takes, each named by its command name.
// One that has ended since it was seen holds nothing any more.
std::vector<PortHolder> HoldersOf(dev_t device) {
    std::vector<PortHolder> holders;
    for (const pid_t pid : ProcessesHolding(device)) {
        std::ifstream comm(fs::path("/proc") / std::to_string(pid) / "comm");
        std::string name;
        if (std::getline(comm, name)) {
            holders.push_back({pid, printable::Escaped(name)});
        }
    }
    return holders;
}

bool CarriesGroup(gid_t group) {
    if (::getegid() == group) {
        return true;
    }
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(count, 0)));
    const int got = ::getgroups(count, groups.data());
    return std::find(groups.begin(), groups.begin() + std::max(got, 0), group) !=
           groups.begin() + std::max(got, 0);
}

// Whether the group database makes this user a member, whatever this login has.
bool ListedInGroup(const struct group& entry) {
    const struct passwd* user = ::getpwuid(::getuid());
    if (user == nullptr) {
        return false;
    }
    if (user->pw_gid == entry.gr_gid) {
        return true;
    }
    for (char** member = entry.gr_mem; member != nullptr && *member != nullptr; ++member) {
        if (std::string_view(*member) == user->pw_name) {
            return true;
        }
    }
    return false;
}

// A pseudo-terminal of another login is the user's own and the tty group's
// (mode 620): joining tty would not give read access, and must not be advised.
bool GroupGrantsAccess(const struct stat& st, std::string_view group) {
    const bool readWrite = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    return readWrite && group != "root" && group != "tty";
}

void NotePermission(const struct stat& st, PortReport& report) {
    report.state = PortState::kPermissionDenied;
    const struct passwd* owner = ::getpwuid(st.st_uid);
    report.owner = owner != nullptr ? owner->pw_name : std::to_string(st.st_uid);
    if (const struct group* entry = ::getgrgid(st.st_gid)) {
        report.group = entry->gr_name;
        report.inGroupButNotThisLogin = ListedInGroup(*entry) && !CarriesGroup(st.st_gid);
    } else {
        report.group = std::to_string(st.st_gid);
    }
    report.groupGrantsAccess = GroupGrantsAccess(st, report.group);
}

fs::path ByIdName(dev_t device) {
    std::error_code error;
    for (const auto& link : fs::directory_iterator(DeviceFolder() / "serial" / "by-id", error)) {
        const auto st = StatOf(link.path());
        if (st && S_ISCHR(st->st_mode) && st->st_rdev == device) {
            return link.path();
        }
    }
    return {};
}

// sysfs names every character device under /sys/dev/char/MAJOR:MINOR; a USB
// adapter's own folder, with its ids, is one of the folders above it.
std::optional<UsbAdapter> UsbAdapterOf(dev_t device) {
    const fs::path root = SysfsRoot();
    const fs::path node = root / "dev" / "char" /
                          (std::to_string(major(device)) + ":" + std::to_string(minor(device)));
    std::error_code error;
    const fs::path real = fs::canonical(node, error);
    if (error) {
        return std::nullopt;
    }
    UsbAdapter usb;
    usb.driver = ShownPath(fs::read_symlink(real / "device" / "driver", error).filename());
    const fs::path realRoot = fs::canonical(root, error);
    for (fs::path at = real; !at.empty() && at != realRoot && at != at.root_path();
         at = at.parent_path()) {
        if (fs::exists(at / "idVendor", error)) {
            // The adapter's own ids and strings, as its firmware gives them.
            usb.vendorId = printable::Escaped(FirstLine(at / "idVendor"));
            usb.productId = printable::Escaped(FirstLine(at / "idProduct"));
            usb.manufacturer = printable::Escaped(FirstLine(at / "manufacturer"));
            usb.product = printable::Escaped(FirstLine(at / "product"));
            usb.serial = printable::Escaped(FirstLine(at / "serial"));
            return usb;
        }
    }
    return std::nullopt;
}

// The path through which a descriptor reaches what it was opened on.
std::string ThroughDescriptor(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// A mark left by a holder that has gone can only be seen by opening the line,
// and is only ever left on a pseudo-terminal, whose opening disturbs nothing
// (no modem lines move, no adapter resets). Opened only once nobody is seen to
// hold it, and closed at once.
void LookForStaleMark(int pathFd, dev_t device, PortReport& report) {
    if (!IsPseudoTerminalSlave(device)) {
        return;
    }
    const int fd =
        ::open(ThroughDescriptor(pathFd).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // The kernel refuses a marked line to all but root.
        if (errno == EBUSY) {
            report.state = PortState::kStaleMark;
        }
        return;
    }
    int exclusive = 0;
    // A lock taken means a holder after all, one this user cannot see.
    if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0 &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        report.state = PortState::kStaleMark;
        report.markClearable = true;
    }
    ::close(fd);
}

// Every test is made on the device the entry resolved to once, through pathFd.
void Classify(int pathFd, const struct stat& st, PortReport& report) {
    const dev_t device = st.st_rdev;
    std::error_code error;
    if (!S_ISCHR(st.st_mode) || IsPseudoTerminalMaster(device)) {
        report.state = PortState::kNotSerial;
    } else if (IsStaleEntry(report.entry, st)) {
        report.state = PortState::kStale;
    } else if (!ProcReadable(report.unreadable, error)) {
        report.state = PortState::kProcUnreadable;
        report.unreadableWhy = error.message();
    } else if (IsSystemConsole(device)) {
        report.state = PortState::kConsole;
    } else if (!IsSerialLine(device)) {
        report.state = PortState::kNotSerial;
    } else if (IsControllingTerminal(device)) {
        report.state = PortState::kTerminalInUse;
    } else if (const unsigned streams = StandardStreamsOn(device); streams != 0) {
        report.state = PortState::kStandardStream;
        report.standardStreams = streams;
    } else if (::access(ThroughDescriptor(pathFd).c_str(), R_OK | W_OK) != 0 && errno == EACCES) {
        NotePermission(st, report);
    } else if (auto holders = HoldersOf(device); !holders.empty()) {
        report.state = PortState::kHeld;
        report.holders = std::move(holders);
    } else {
        report.state = PortState::kFree;
        LookForStaleMark(pathFd, device, report);
    }
}

// "standard output and error"
std::string StreamNames(unsigned streams) {
    const char* const kNames[] = {"input", "output", "error"};
    std::vector<std::string> names;
    for (unsigned fd = 0; fd < std::size(kNames); ++fd) {
        if (streams & (1u << fd)) {
            names.emplace_back(kNames[fd]);
        }
    }
    std::string text = "standard ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    }
    return text;
}

std::string HolderList(const std::vector<PortHolder>& holders) {
    std::string text;
    for (const PortHolder& holder : holders) {
        text += (text.empty() ? "" : ", ") + std::string("PID ") + std::to_string(holder.pid) +
                " (" + holder.name + ")";
    }
    return text;
}

bool AnyHolderNamed(const std::vector<PortHolder>& holders, std::string_view name) {
    return std::any_of(holders.begin(), holders.end(),
                       [name](const PortHolder& h) { return h.name == name; });
}

std::string PermissionWhy(const PortReport& report) {
    const std::string device = ShownPath(report.device);
    const std::string group = printable::Escaped(report.group);
    if (!report.groupGrantsAccess) {
        return "permission denied: " + device + " belongs to another user (" +
               printable::Escaped(report.owner) + "), and joining its group " + group +
               " would not let this user open it";
    }
    if (report.inGroupButNotThisLogin) {
        return "permission denied: " + device + " belongs to group " + group +
               "; you are in that group, but this login started before you were added: "
               "log out and in again";
    }
    return "permission denied: " + device + " belongs to group " + group +
           ", which this user is not in: sudo usermod -aG " + group +
           " \"$USER\", then log out and in again";
}

// Records of /dev/kmsg read one by one ("6,1234,5678,-;text"); a plain file
// given for a test is read as lines. Nothing when the log cannot be read.
std::optional<std::vector<std::string>> KernelLogLines() {
    const fs::path log = Seam(&SurveySeams::kernelLog, "/dev/kmsg");
    const int fd = ::open(log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string text;
    char record[8192];
    for (;;) {
        const ssize_t got = ::read(fd, record, sizeof record);
        if (got > 0) {
            text.append(record, static_cast<std::size_t>(got));
            if (text.back() != '\n') {
                text += '\n';
            }
        } else if (got < 0 && (errno == EINTR || errno == EPIPE)) {
            continue;  // EPIPE: records overwritten while reading; go on
        } else {
            break;
        }
    }
    ::close(fd);
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = text.substr(start, end - start);
        if (const auto semicolon = line.find(';');
            semicolon != std::string::npos && line.find_first_of(" ") > semicolon) {
            line.erase(0, semicolon + 1);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace

std::optional<PortReport> SurveyPort(unsigned number) {
    const fs::path folderEntry = PortsFolder() / ComEntryName(number);
    std::error_code error;
    const bool inFolder = fs::exists(fs::symlink_status(folderEntry, error));
    const auto path = inFolder ? std::optional<fs::path>(folderEntry) : ComDevicePath(number);
    if (!path || (!inFolder && !fs::exists(fs::symlink_status(*path, error)))) {
        return std::nullopt;
    }
    PortReport report;
    report.number = number;
    report.entry = *path;
    report.inPortsFolder = inFolder;
    // The entry is read once and what it says is resolved once: an entry that
    // changes meanwhile cannot make the reason name another device than the
    // one judged, whether that is there or not.
    fs::path leadsTo = *path;
    if (fs::is_symlink(*path, error)) {
        const fs::path text = fs::read_symlink(*path, error);
        leadsTo = error ? *path : text.is_absolute() ? text : path->parent_path() / text;
        report.device = error ? *path : text;
    }
    const int resolved = ::open(leadsTo.c_str(), O_PATH | O_CLOEXEC);
    if (resolved < 0) {
        // A chain of links the kernel gave up on is no unplugged adapter.
        report.state = errno == ELOOP ? PortState::kLoop : PortState::kMissing;
        if (report.device.empty()) {
            report.device = *path;
        }
        return report;
    }
    struct stat st {};
    ::fstat(resolved, &st);
    report.device = fs::read_symlink(ThroughDescriptor(resolved), error);
    if (error) {
        report.device = *path;
    }
    Classify(resolved, st, report);
    ::close(resolved);
    if (S_ISCHR(st.st_mode)) {
        report.byId = ByIdName(st.st_rdev);
        report.usb = UsbAdapterOf(st.st_rdev);
    }
    return report;
}

std::vector<PortReport> SurveyPorts() {
    std::vector<PortReport> reports;
    for (unsigned n = 0; n <= kHighestScannedCom; ++n) {
        if (auto report = SurveyPort(n)) {
            reports.push_back(std::move(*report));
        }
    }
    return reports;
}

std::string WhyNotOpen(const PortReport& report) {
    switch (report.state) {
        case PortState::kFree:
            return {};
        case PortState::kHeld: {
            std::string why = "in use by " + HolderList(report.holders) + "; close it first";
            if (AnyHolderNamed(report.holders, "ModemManager")) {
                why +=
                    " (ModemManager probes every new serial device for a modem; it lets go "
                    "within a minute, or stop it: sudo systemctl stop ModemManager)";
            }
            return why;
        }
        case PortState::kPermissionDenied:
            return PermissionWhy(report);
        case PortState::kConsole:
            return "refused: " + ShownPath(report.device) +
                   " is a system console, and opening it would reconfigure the console";
        case PortState::kTerminalInUse:
            return "refused: " + ShownPath(report.device) +
                   " is a terminal in use (a session's controlling terminal), not a free "
                   "serial port";
        case PortState::kNotSerial:
            return "refused: " + ShownPath(report.device) +
                   " is not a serial device (not a terminal, or a pseudo-terminal's master side)";
        case PortState::kStandardStream:
            return "refused: " + ShownPath(report.device) + " is this program's " +
                   StreamNames(report.standardStreams) +
                   ", which must not share the projector line";
        case PortState::kStaleMark:
            return report.markClearable
                       ? "marked exclusive by a program that has gone (nothing holds it): the "
                         "mark is cleared when the port is opened"
                       : "marked exclusive, and nothing that this user can see holds it: only "
                         "root can open it and clear the mark, or restart the program on its "
                         "far end";
        case PortState::kProcUnreadable:
            return "refused: " + ShownPath(report.unreadable) + " could not be read (" +
                   report.unreadableWhy + "), so whether " + ShownPath(report.device) +
                   " is a free serial line cannot be told";
        case PortState::kMissing:
            return "missing: " + ShownPath(report.entry) + " leads to " + ShownPath(report.device) +
                   ", which is not there; plug the adapter back in or remove the entry";
        case PortState::kStale:
            return "stale: the entry was made before " + ShownPath(report.device) +
                   " existed, so that terminal is another program's, not the one the entry "
                   "was made for; remove the entry, or make it again for the terminal meant";
        case PortState::kLoop:
            return "loop: " + ShownPath(report.entry) + " leads to " + ShownPath(report.device) +
                   ", and its links lead round in a circle, never to a device; make the entry "
                   "link to the device itself";
    }
    return {};
}

std::string PortsFolderProblem() {
    std::error_code error;
    if (PortsFolderReadable(error)) {
        return {};
    }
    return "cannot read the ports folder " + ShownPath(PortsFolder()) + ": " + error.message() +
           "; no COM number can be opened until it can be read";
}

bool ReasonWouldReachThePort(const PortReport& report) {
    return report.state == PortState::kStandardStream &&
           (report.standardStreams & (1u << STDERR_FILENO)) != 0;
}

std::string OpenFailureLine(const PortReport& report) {
    std::string why = WhyNotOpen(report);
    if (why.empty() || (report.state == PortState::kStaleMark && report.markClearable)) {
        why =
            "nothing in the way could be seen: a program of another user may hold it, or "
            "the device refused the line settings";
    }
    return ComEntryName(report.number) + " (" + ShownPath(report.device) + "): " + why;
}

std::string ShownPath(const fs::path& path) {
    return printable::Escaped(path.native());
}

std::vector<std::string> LoadedUsbSerialDrivers() {
    std::vector<std::string> drivers;
    std::error_code error;
    const fs::path root = SysfsRoot();
    for (const auto& driver :
         fs::directory_iterator(root / "bus" / "usb-serial" / "drivers", error)) {
        drivers.push_back(ShownPath(driver.path().filename()));
    }
    // The ACM driver is a USB driver of its own, not a usb-serial one.
    if (fs::exists(root / "bus" / "usb" / "drivers" / "cdc_acm", error)) {
        drivers.emplace_back("cdc_acm");
    }
    std::sort(drivers.begin(), drivers.end());
    return drivers;
}

BrailleClaim LookForBrailleClaim() {
    BrailleClaim claim;
    std::error_code error;
    claim.installed = fs::exists(Seam(&SurveySeams::brailleProgram, "/usr/bin/brltty"), error);
    const auto lines = KernelLogLines();
    claim.logReadable = lines.has_value();
    if (lines) {
        for (const std::string& line : *lines) {
            if (line.find("brltty") != std::string::npos) {
                claim.evidence.push_back(printable::Escaped(line));
            }
        }
    }
    return claim;
}

bool PinPort(unsigned from, unsigned to, std::string& why) {
    const auto report = SurveyPort(from);
    if (!report) {
        why = ComEntryName(from) + " stands for no device";
        return false;
    }
    if (report->byId.empty()) {
        why = ComEntryName(from) + " (" + ShownPath(report->device) +
              ") has no name under /dev/serial/by-id: only USB adapters get one, so there is "
              "no stable name to pin";
        return false;
    }
    const fs::path entry = PortsFolder() / ComEntryName(to);
    std::error_code error;
    if (to != from && fs::exists(fs::symlink_status(entry, error))) {
        const fs::path target = fs::read_symlink(entry, error);
        if (!error && target == report->byId) {
            return true;
        }
        why = ShownPath(entry) + " already exists" +
              (error ? std::string() : " (it leads to " + ShownPath(target) + ")") +
              "; remove it first";
        return false;
    }
    fs::create_directories(entry.parent_path(), error);
    // Made under a temporary name and renamed into place, so a watcher never
    // sees the entry half made.
    const fs::path temporary =
        entry.parent_path() / ("." + ComEntryName(to) + ".pin" + std::to_string(::getpid()));
    fs::remove(temporary, error);
    fs::create_symlink(report->byId, temporary, error);
    if (!error) {
        fs::rename(temporary, entry, error);
    }
    if (error) {
        why = "cannot make " + ShownPath(entry) + ": " + error.message();
        fs::remove(temporary, error);
        return false;
    }
    return true;
}

void SetKernelLogForTesting(const fs::path& file) {
    SetSeam(&SurveySeams::kernelLog, file);
}

void SetBrailleProgramForTesting(const fs::path& program) {
    SetSeam(&SurveySeams::brailleProgram, program);
}

}  // namespace platform
