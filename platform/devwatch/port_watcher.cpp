// The COM namespace watched through inotify: the ports folder (or, until it
// exists, the nearest folder above it), the folder of the built-in device nodes,
// and every folder on an entry's way to its device (/dev/serial/by-id, /dev/pts).
#include "platform/port_watcher.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <set>
#include <system_error>
#include <vector>

#include "platform/port_names.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// The built-in names all lie below this; entries above it are found by listing
// the ports folder.
constexpr unsigned kBuiltInCandidates = 256;
// As the kernel's own limit on nested links.
constexpr int kMostLinkHops = 40;

constexpr uint32_t kFolderMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
// A folder above a missing one (the ports folder, a link's) matters only when
// something appears in it or it goes itself.
constexpr uint32_t kAncestorMask = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
// Where present devices live (/dev/pts for the simulator's), only their going
// matters: other terminals being made there wake nobody. The node of a device
// still held open gets no event of its own when it goes, its folder does.
constexpr uint32_t kDevicesGoneMask = IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF;
// A terminal in use becomes free when its session ends, which its folder never
// hears of; the last close of the node itself comes with it.
constexpr uint32_t kLastCloseMask = IN_CLOSE_WRITE | IN_CLOSE_NOWRITE;

// What a present name leads to. The same device behind a changed link is the
// same port; another device behind the same name is a new one. A freed
// terminal number goes to the next pair made, which stats exactly like the old
// one: that a device went in between is known only from the events.
struct Presence {
    fs::path device;
    fs::path target;
    dev_t filesystem = 0;
    ino_t inode = 0;
    dev_t rdev = 0;

    bool SameDevice(const Presence& other) const {
        return target == other.target && filesystem == other.filesystem && inode == other.inode &&
               rdev == other.rdev;
    }
};

using Snapshot = std::map<unsigned, Presence>;

// The name and every link it leads through, as far as links go: the device
// last, which may not exist.
std::vector<fs::path> LinkChain(fs::path path) {
    std::vector<fs::path> chain{path};
    for (int hop = 0; hop < kMostLinkHops; ++hop) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(path, error))) {
            break;
        }
        const fs::path next = fs::read_symlink(path, error);
        if (error) {
            break;
        }
        path = (next.is_absolute() ? next : path.parent_path() / next).lexically_normal();
        chain.push_back(path);
    }
    return chain;
}

// A name in a watched folder that the namespace depends on.
using Place = std::pair<fs::path, std::string>;

Place PlaceOf(const fs::path& path) {
    return {path.parent_path(), path.filename().string()};
}

// The places each present port stands on (its entry, its device), by place.
using Holders = std::map<Place, std::set<unsigned>>;

// An IN_CREATE does not count: the look it woke has usually seen the new
// name already, and the IN_DELETE before it has told that the old one went.
constexpr uint32_t kPlaceGone = IN_DELETE | IN_MOVED_FROM;

// Why a folder (or node) is watched; one may be watched for more than one reason.
enum Role : unsigned {
    kAboveFolder = 1,   // lies on the way to the missing ports folder
    kPortsFolder = 2,   // holds the entries
    kDeviceFolder = 4,  // on an entry's way to its device, or holds built-in nodes
    kInUseNode = 8,     // a terminal in use that a name leads to
};

// What stands at the end of a name's links.
enum class Device { kMissing, kPort, kNoPort, kInUse };

// As the port layer decides before opening, on the device number alone: even
// opening a console or a terminal in use could disturb it. A terminal elsewhere
// on the machine that a stale entry reaches is no port.
Device DeviceByNumber(dev_t number) {
    if (IsSystemConsole(number) || IsPseudoTerminalMaster(number)) {
        return Device::kNoPort;
    }
    return IsControllingTerminal(number) ? Device::kInUse : Device::kPort;
}

struct Watch {
    fs::path dir;
    uint32_t mask = 0;
    unsigned roles = 0;
};

// Only names exactly as the port layer looks them up: "COM7", not "com7" or
// "COM07", and no temporary names of an entry on its way in.
bool IsExactComName(const std::string& name) {
    const auto number = ParseComName(name);
    return number && ComEntryName(*number) == name;
}

std::set<unsigned> CandidateNumbers(const fs::path& folder) {
    std::set<unsigned> numbers;
    for (unsigned n = 0; n < kBuiltInCandidates; ++n) {
        numbers.insert(n);
    }
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (IsExactComName(name)) {
            numbers.insert(*ParseComName(name));
        }
    }
    return numbers;
}

fs::path NearestExistingFolder(fs::path path) {
    std::error_code error;
    while (!fs::is_directory(path, error) && path.has_relative_path()) {
        path = path.parent_path();
    }
    return path;
}

// One read of the namespace: the ports present and what they depend on.
struct Look {
    Snapshot ports;
    std::map<fs::path, Watch> wanted;  // by folder or node
    std::set<Place> places;
    Holders holders;
    // Telling a terminal in use reads the whole process table: once for each
    // device in a look, however many names lead to it.
    std::map<dev_t, Device> devices;

    // Only a character device can be a console or a terminal; anything else is
    // left to the port layer to refuse.
    Device Classify(const fs::path& target, struct stat& st) {
        if (::stat(target.c_str(), &st) != 0) {
            return Device::kMissing;
        }
        if (!S_ISCHR(st.st_mode)) {
            return Device::kPort;
        }
        const auto [known, fresh] = devices.try_emplace(st.st_rdev);
        if (fresh) {
            known->second = DeviceByNumber(st.st_rdev);
        }
        return known->second;
    }

    void Want(const fs::path& dir, uint32_t mask, Role role) {
        Watch& watch = wanted[dir];
        watch.dir = dir;
        watch.mask |= mask;
        watch.roles |= role;
    }

    // A name's folder; until that exists, the nearest folder above it, for
    // the next name down (udev makes /dev/serial only with the first link).
    void WantWayTo(const fs::path& name, uint32_t mask) {
        std::error_code error;
        fs::path below = name;
        while (below.has_relative_path() && !fs::is_directory(below.parent_path(), error)) {
            below = below.parent_path();
        }
        places.insert(PlaceOf(below));
        Want(below.parent_path(), below == name ? mask : kAncestorMask, kDeviceFolder);
    }

    // Every folder on the way matters: a link made, removed or turned to
    // another device anywhere along it.
    void AddCandidate(unsigned n, const fs::path& name, const fs::path& portsFolder) {
        const std::vector<fs::path> chain = LinkChain(name);
        const fs::path& target = chain.back();
        struct stat st {};
        const Device device = Classify(target, st);
        const bool present = device == Device::kPort;
        for (size_t hop = 0; hop < chain.size(); ++hop) {
            places.insert(PlaceOf(chain[hop]));
            if (present) {
                holders[PlaceOf(chain[hop])].insert(n);
            }
            // Where an existing device lives, only its going matters.
            const bool existing = hop > 0 && hop + 1 == chain.size() && device != Device::kMissing;
            if (chain[hop].parent_path() != portsFolder) {
                WantWayTo(chain[hop], existing ? kDevicesGoneMask : kFolderMask);
            }
        }
        if (device == Device::kInUse) {
            Want(target, kLastCloseMask, kInUseNode);
        }
        if (present) {
            ports[n] = Presence{name, target, st.st_dev, st.st_ino, st.st_rdev};
        }
    }
};

Look LookAtNamespace() {
    Look look;
    const fs::path folder = PortsFolder();
    std::error_code error;
    if (fs::is_directory(folder, error)) {
        look.Want(folder, kFolderMask, kPortsFolder);
    } else {
        look.Want(NearestExistingFolder(folder.parent_path()), kAncestorMask, kAboveFolder);
    }
    for (const unsigned n : CandidateNumbers(folder)) {
        if (const auto name = ComDevicePath(n)) {
            look.AddCandidate(n, *name, folder);
        }
    }
    return look;
}

}  // namespace

struct PortWatcher::State {
    int fd = -1;
    std::map<int, Watch> watches;  // by descriptor
    std::set<Place> places;        // where a change can change the namespace
    Holders holders;               // of the places, those present ports stand on
    Snapshot ports;
    std::set<unsigned> interrupted;  // present ports whose places went since the last look

    ~State() {
        if (fd >= 0) {
            ::close(fd);
        }
    }

    // Reads every queued event; true when one of them may have changed the
    // namespace. A terminal ending elsewhere in /dev/pts reads as nothing.
    bool Drain() {
        bool relevant = false;
        alignas(inotify_event) char buffer[16 * 1024];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                return relevant;
            }
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                relevant = relevant || Matters(*event);
                NoteGoing(*event);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    bool Matters(const inotify_event& event) const {
        constexpr uint32_t kFolderItself = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED;
        const auto it = watches.find(event.wd);
        if ((event.mask & (IN_Q_OVERFLOW | kFolderItself)) != 0 || it == watches.end() ||
            event.len == 0) {
            return true;
        }
        const Watch& watch = it->second;
        const std::string name = event.name;
        return (watch.roles & kAboveFolder) != 0 ||
               ((watch.roles & kPortsFolder) != 0 && IsExactComName(name)) ||
               places.contains(Place{watch.dir, name});
    }

    // A present port whose entry or device went is news even when what stands
    // there now is the same device again.
    void NoteGoing(const inotify_event& event) {
        const auto watch = watches.find(event.wd);
        if ((event.mask & kPlaceGone) == 0 || watch == watches.end() || event.len == 0) {
            return;
        }
        const auto held = holders.find(Place{watch->second.dir, event.name});
        if (held != holders.end()) {
            interrupted.insert(held->second.begin(), held->second.end());
        }
    }

    // Reads the namespace and the folders it depends on; sets the watches
    // after each read and reads again while that brought in a new folder, so
    // the last read always ran with every watch in place and no change can
    // fall between reading and watching. The events queued until each read
    // are taken first: the read sees what they tell, so a place that went
    // and came back before it is not taken for news a second time later.
    Snapshot Refresh() {
        // Each pass may bring in one folder made meanwhile along a chain.
        constexpr int kMostPasses = 8;
        Look look;
        for (int pass = 0; pass < kMostPasses; ++pass) {
            Drain();
            look = LookAtNamespace();
            places = std::move(look.places);
            holders = std::move(look.holders);
            if (!SetWatches(look.wanted)) {
                break;
            }
        }
        return std::move(look.ports);
    }

    // True when a folder is watched now that was not before.
    bool SetWatches(const std::map<fs::path, Watch>& wanted) {
        bool added = false;
        std::map<int, Watch> kept;
        for (const auto& [dir, watch] : wanted) {
            const uint32_t kind = (watch.roles & kInUseNode) != 0 ? 0 : IN_ONLYDIR;
            const int wd = ::inotify_add_watch(fd, dir.c_str(), watch.mask | kind);
            if (wd >= 0) {
                added = added || !watches.contains(wd);
                kept[wd] = watch;
            }
        }
        for (const auto& [wd, watch] : watches) {
            if (!kept.contains(wd)) {
                ::inotify_rm_watch(fd, wd);
            }
        }
        watches = std::move(kept);
        return added;
    }
};

PortWatcher::PortWatcher() : state_(std::make_unique<State>()) {}

PortWatcher::~PortWatcher() = default;

bool PortWatcher::Start() {
    if (state_->fd >= 0) {
        return true;
    }
    state_->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (state_->fd < 0) {
        return false;
    }
    state_->ports = state_->Refresh();
    state_->interrupted.clear();  // what went before the first look is no news
    return true;
}

int PortWatcher::Descriptor() const {
    return state_->fd;
}

std::vector<PortChange> PortWatcher::TakeChanges() {
    if (state_->fd < 0 || !state_->Drain()) {
        return {};
    }
    Snapshot now = state_->Refresh();
    const auto stayed = [this](unsigned n, const Presence& was, const Snapshot& other) {
        const auto it = other.find(n);
        return it != other.end() && it->second.SameDevice(was) && !state_->interrupted.contains(n);
    };
    std::vector<PortChange> changes;
    for (const auto& [n, before] : state_->ports) {
        if (!stayed(n, before, now)) {
            changes.push_back({PortChange::Kind::kRemoval, ComEntryName(n), before.device});
        }
    }
    for (const auto& [n, after] : now) {
        if (!stayed(n, after, state_->ports)) {
            changes.push_back({PortChange::Kind::kArrival, ComEntryName(n), after.device});
        }
    }
    state_->ports = std::move(now);
    state_->interrupted.clear();
    return changes;
}

std::vector<std::string> PortWatcher::Ports() const {
    std::vector<std::string> names;
    for (const auto& [n, presence] : state_->ports) {
        names.push_back(ComEntryName(n));
    }
    return names;
}

}  // namespace platform
