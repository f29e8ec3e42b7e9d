// The COM namespace watched through inotify. Each name is resolved step by step
// as the kernel resolves a path, and every (folder, name) the resolution looked
// at is watched; an event on one of them looks again only at the names that
// depend on it. Without inotify, a timer on the same descriptor brings slow
// looks at everything.
#include "platform/port_watcher.h"

#include <limits.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "platform/port_names.h"
#include "platform/printable.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// The filesystem of /dev/pts: a node there lives only as long as its pair.
constexpr long kPseudoTerminalFs = 0x1cd1;
constexpr int kSlowLookSeconds = 2;
constexpr unsigned kNames = kHighestScannedCom + 1;
// Controlling-terminal verdicts kept for devices no name leads to any more, so
// an entry made and removed again and again does not read the process table
// each time.
constexpr size_t kMostVerdicts = 64;
// Each pass may bring in one folder made meanwhile along a path.
constexpr int kMostPasses = 8;

constexpr uint32_t kGone = IN_DELETE | IN_MOVED_FROM;
constexpr uint32_t kReplacedOrGone = kGone | IN_MOVED_TO;
// A terminal in use becomes free when its session ends, which its folder never
// hears of; the last close of the node itself comes with it.
constexpr uint32_t kLastClose = IN_CLOSE_WRITE | IN_CLOSE_NOWRITE;
constexpr uint32_t kModeChanged = IN_ATTRIB;

// A name in a folder, as a path lookup meets it.
// Paths are kept as plain text: they are compared on every event.
using Path = std::string;
using Place = std::pair<Path, std::string>;

Place PlaceOf(const Path& path) {
    const size_t slash = path.rfind('/');
    return {slash == 0 ? Path("/") : path.substr(0, slash), path.substr(slash + 1)};
}

Path Joined(const Path& dir, const std::string& name) {
    return dir == "/" ? dir + name : dir + "/" + name;
}

Path ParentOf(const Path& dir) {
    const size_t slash = dir.rfind('/');
    return slash == 0 || slash == Path::npos ? Path("/") : dir.substr(0, slash);
}

// What a place held when a name's resolution looked at it.
enum class Step { kFolder, kLink, kNode, kMissing };

// Where something exists only its going or replacement matters: in /dev/pts
// the terminals other programs make wake nobody. Where nothing is, only its
// coming does. A folder's mode matters too: the names in a folder that cannot
// be searched resolve to nothing.
uint32_t MaskFor(Step step) {
    switch (step) {
        case Step::kMissing:
            return IN_CREATE | IN_MOVED_TO;
        case Step::kFolder:
            return kReplacedOrGone | kModeChanged;
        case Step::kLink:
        case Step::kNode:
            break;
    }
    return kReplacedOrGone;
}

// Which object stood at a place when it was looked at: a new one there, even
// of the same number (a freed terminal's), has a change time of its own.
struct Identity {
    dev_t filesystem = 0;
    ino_t inode = 0;
    timespec changed{};

    static Identity Of(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_ctim}; }
    bool operator==(const Identity& other) const {
        return filesystem == other.filesystem && inode == other.inode &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

struct Walked {
    enum class Outcome { kResolved, kNameMissing, kTargetMissing, kUnresolvable };
    Outcome outcome = Outcome::kUnresolvable;
    std::vector<std::pair<Place, Step>> places;
    std::map<Place, Identity> seen;  // what stood at each existing place
    Path node;                       // what the path reached, or where the lookup found nothing
    struct stat st {};
};

std::optional<std::string> LinkText(const Path& link) {
    char buffer[PATH_MAX];
    const ssize_t got = ::readlink(link.c_str(), buffer, sizeof buffer);
    if (got < 0 || static_cast<size_t>(got) >= sizeof buffer) {
        return std::nullopt;
    }
    return std::string(buffer, static_cast<size_t>(got));
}

// As open() resolves a path: component by component from the root, each link
// followed where it is met, at most kMostLinksFollowed in all. A component
// missing from the path itself means the name is absent; one missing from a
// link's text means the name dangles.
Walked Walk(const fs::path& path) {
    struct Part {
        std::string text;
        bool original;
    };
    Walked walked;
    std::deque<Part> rest;
    for (const auto& part : path.relative_path()) {
        rest.push_back({part.string(), true});
    }
    Path dir = "/";
    int links = 0;
    while (!rest.empty()) {
        const Part part = std::move(rest.front());
        rest.pop_front();
        if (part.text.empty() || part.text == ".") {
            continue;
        }
        if (part.text == "..") {
            dir = ParentOf(dir);
            continue;
        }
        const Place place{dir, part.text};
        const Path at = Joined(dir, part.text);
        walked.node = at;
        const auto missing =
            part.original ? Walked::Outcome::kNameMissing : Walked::Outcome::kTargetMissing;
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0) {
            if (errno == ENOENT) {
                walked.places.emplace_back(place, Step::kMissing);
                walked.outcome = missing;
            }
            return walked;
        }
        walked.seen.insert_or_assign(place, Identity::Of(st));
        if (S_ISLNK(st.st_mode)) {
            walked.places.emplace_back(place, Step::kLink);
            const auto text = LinkText(at);
            if (!text || ++links > kMostLinksFollowed) {
                return walked;
            }
            const fs::path target(*text);
            if (target.is_absolute()) {
                dir.assign(1, '/');
            }
            std::vector<Part> parts;
            for (const auto& step : target.relative_path()) {
                parts.push_back({step.string(), false});
            }
            rest.insert(rest.begin(), parts.begin(), parts.end());
            continue;
        }
        if (!rest.empty()) {
            if (S_ISDIR(st.st_mode)) {
                walked.places.emplace_back(place, Step::kFolder);
                dir = at;
                continue;
            }
            walked.places.emplace_back(place, Step::kNode);
            walked.outcome = missing;  // ENOTDIR, as the port layer takes it
            return walked;
        }
        walked.places.emplace_back(place, Step::kNode);
        walked.st = st;
        walked.outcome = Walked::Outcome::kResolved;
        return walked;
    }
    // The path ended in a folder ("/", "..", a trailing slash): no device.
    walked.node = dir;
    walked.outcome = Walked::Outcome::kUnresolvable;
    return walked;
}

bool OnPseudoTerminalFs(const Path& path) {
    struct statfs fs {};
    return ::statfs(path.c_str(), &fs) == 0 && fs.f_type == kPseudoTerminalFs;
}

// What a present name leads to. The same device behind a changed link is the
// same port; another device behind the same name is a new one.
struct Presence {
    fs::path device;  // the entry or built-in node
    Path node;        // where its links end
    dev_t filesystem = 0;
    ino_t inode = 0;
    dev_t rdev = 0;

    bool SameDevice(const Presence& other) const {
        return node == other.node && filesystem == other.filesystem && inode == other.inode &&
               rdev == other.rdev;
    }
};

struct Name {
    std::optional<Presence> presence;
    std::vector<std::pair<Place, Step>> places;  // everything its resolution looked at
    std::map<Place, Identity> seen;              // and what stood there then
    std::optional<Path> busyNode;                // a terminal in use it leads to
    // The read of events after which its last look ran: that look already saw
    // every change queued up to that read.
    unsigned long long lookedAfterRead = 0;
};

struct Verdict {
    dev_t rdev = 0;
    bool inUse = false;
    unsigned long long used = 0;
};

enum class Device { kPort, kInUse, kNoPort };

}  // namespace

struct PortWatcher::State {
    int epoll = -1;
    int inotify = -1;
    int timer = -1;
    bool slow = false;  // the timer is armed
    bool said = false;  // the slow looks were announced
    bool watchShort = false;

    std::array<Name, kNames> names;
    std::map<Place, std::map<unsigned, Step>> index;  // who depends on each place
    std::map<Path, std::set<unsigned>> busy;          // terminals in use, by node
    // How many places of each step every folder holds: its watch's mask.
    std::map<Path, std::array<unsigned, 4>> steps;
    std::map<Place, Verdict> verdicts;  // by device node
    unsigned long long clock = 0;
    unsigned long long reads = 0;  // reads of the inotify descriptor that brought events

    std::map<int, Path> pathOf;  // by watch descriptor
    std::map<Path, int> watchOf;
    std::map<Path, uint32_t> applied;  // the mask each watch has
    std::set<Path> stale;              // may now be another folder than the one watched

    std::vector<PortChange> pending;

    ~State() {
        for (const int fd : {epoll, inotify, timer}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }

    // --- Deciding one name ---------------------------------------------------

    // As the port layer decides before opening, on the device number alone:
    // nothing is opened to find out. Telling a terminal in use reads the whole
    // process table, so the answer is kept as long as its node is watched.
    Device Classify(dev_t rdev, const Place& node) {
        if (!IsSerialLine(rdev) || IsSystemConsole(rdev) || IsPseudoTerminalMaster(rdev)) {
            return Device::kNoPort;
        }
        auto it = verdicts.find(node);
        if (it == verdicts.end() || it->second.rdev != rdev) {
            it = verdicts.insert_or_assign(node, Verdict{rdev, IsControllingTerminal(rdev), 0})
                     .first;
        }
        it->second.used = ++clock;
        return it->second.inUse ? Device::kInUse : Device::kPort;
    }

    void Evaluate(unsigned n, const fs::path& folder) {
        Name& name = names[n];
        Name now;
        now.lookedAfterRead = reads;
        const fs::path entry = folder / ComEntryName(n);
        fs::path device = entry;
        Walked walked = Walk(entry);
        now.places = walked.places;
        now.seen = walked.seen;
        if (walked.outcome == Walked::Outcome::kNameMissing) {
            // Without an entry the built-in name stands in, as the port layer
            // takes it (nothing when the folder could not tell).
            if (const auto builtIn = ComDevicePath(n); builtIn && *builtIn != entry) {
                device = *builtIn;
                walked = Walk(device);
                now.places.insert(now.places.end(), walked.places.begin(), walked.places.end());
                now.seen.insert(walked.seen.begin(), walked.seen.end());
            }
        }
        if (walked.outcome == Walked::Outcome::kResolved && S_ISCHR(walked.st.st_mode)) {
            if (!IsStaleEntry(device, walked.st)) {
                const struct stat& st = walked.st;
                switch (Classify(st.st_rdev, PlaceOf(walked.node))) {
                    case Device::kPort:
                        now.presence =
                            Presence{device, walked.node, st.st_dev, st.st_ino, st.st_rdev};
                        break;
                    case Device::kInUse:
                        now.busyNode = walked.node;
                        break;
                    case Device::kNoPort:
                        break;
                }
            }
        } else if (walked.outcome == Walked::Outcome::kTargetMissing &&
                   OnPseudoTerminalFs(PlaceOf(walked.node).first)) {
            // Links that lead to no terminal: whatever terminal appears there
            // later came to be after they were made, a stale entry's, so its
            // coming is not watched.
            now.places.pop_back();
        }
        Reindex(n, name, now);
        name = std::move(now);
    }

    void Reindex(unsigned n, const Name& before, const Name& now) {
        if (before.places == now.places && before.busyNode == now.busyNode) {
            return;
        }
        // A place met twice on one way (links within one folder) counts once.
        for (const auto& [place, listed] : before.places) {
            const auto it = index.find(place);
            if (it == index.end()) {
                continue;
            }
            const auto held = it->second.find(n);
            if (held == it->second.end()) {
                continue;
            }
            Count(place.first, held->second, -1);
            it->second.erase(held);
            if (it->second.empty()) {
                index.erase(it);
            }
        }
        for (const auto& [place, step] : now.places) {
            const auto [held, fresh] = index[place].try_emplace(n, step);
            if (!fresh) {
                Count(place.first, held->second, -1);
                held->second = step;
            }
            Count(place.first, step, +1);
        }
        if (before.busyNode) {
            const auto it = busy.find(*before.busyNode);
            if (it != busy.end() && it->second.erase(n) != 0 && it->second.empty()) {
                busy.erase(it);
            }
        }
        if (now.busyNode) {
            busy[*now.busyNode].insert(n);
        }
    }

    void Count(const Path& dir, Step step, int by) {
        auto& counts = steps[dir];
        counts[static_cast<size_t>(step)] += static_cast<unsigned>(by);
        if (counts == std::array<unsigned, 4>{}) {
            steps.erase(dir);
        }
    }

    void ForgetOldVerdicts() {
        while (verdicts.size() > kMostVerdicts) {
            auto oldest = verdicts.begin();
            for (auto it = verdicts.begin(); it != verdicts.end(); ++it) {
                if (it->second.used < oldest->second.used) {
                    oldest = it;
                }
            }
            verdicts.erase(oldest);
        }
    }

    // --- Watches -------------------------------------------------------------

    std::map<Path, uint32_t> WantedWatches() const {
        std::map<Path, uint32_t> wanted;
        for (const auto& [dir, counts] : steps) {
            uint32_t& mask = wanted[dir];
            for (const Step step : {Step::kFolder, Step::kLink, Step::kNode, Step::kMissing}) {
                mask |= counts[static_cast<size_t>(step)] != 0 ? MaskFor(step) : 0;
            }
        }
        // A verdict holds only while its node is the same device.
        for (const auto& [place, verdict] : verdicts) {
            wanted[place.first] |= kReplacedOrGone;
        }
        for (const auto& [node, holders] : busy) {
            wanted[node] |= kLastClose;
        }
        return wanted;
    }

    void Unwatch(std::map<Path, int>::iterator it) {
        ::inotify_rm_watch(inotify, it->second);
        pathOf.erase(it->second);
        applied.erase(it->first);
        watchOf.erase(it);
    }

    // Sets the watches the names need now; gives, for each folder or node, the
    // events it is watched for now and was not before (all of them where it is
    // another folder under the same path): a look made before then may have
    // missed one of those.
    std::map<Path, uint32_t> SyncWatches() {
        std::map<Path, uint32_t> added;
        if (inotify < 0) {
            return added;
        }
        const auto wanted = WantedWatches();
        for (auto it = watchOf.begin(); it != watchOf.end();) {
            const auto next = std::next(it);
            if (!wanted.contains(it->first)) {
                Unwatch(it);
            }
            it = next;
        }
        watchShort = false;
        for (const auto& [path, mask] : wanted) {
            auto had = watchOf.find(path);
            if (had != watchOf.end() && applied[path] == mask && !stale.contains(path)) {
                continue;
            }
            const uint32_t kind = mask == kLastClose ? 0 : IN_ONLYDIR;
            const int wd = ::inotify_add_watch(inotify, path.c_str(), mask | kind);
            if (wd < 0) {
                watchShort = watchShort || errno == ENOSPC || errno == ENOMEM;
                if (had != watchOf.end()) {
                    Unwatch(had);
                }
                continue;
            }
            const uint32_t heard = had != watchOf.end() ? applied[path] : 0;
            if (had != watchOf.end() && had->second != wd) {
                Unwatch(had);
                had = watchOf.end();
            }
            // The same folder watched under an older path (it was moved here).
            if (const auto other = pathOf.find(wd);
                other != pathOf.end() && other->second != path) {
                watchOf.erase(other->second);
                applied.erase(other->second);
            }
            if (had == watchOf.end()) {
                added[path] = mask;
            } else if ((mask & ~heard) != 0) {
                added[path] = mask & ~heard;
            }
            watchOf[path] = wd;
            pathOf[wd] = path;
            applied[path] = mask;
        }
        stale.clear();
        return added;
    }

    // A folder moved or replaced: watches at or below its path may now follow
    // folders that are somewhere else.
    void MarkStaleBelow(const Path& path) {
        if (watchOf.contains(path)) {
            stale.insert(path);
        }
        const Path below = path + "/";
        for (auto it = watchOf.lower_bound(below);
             it != watchOf.end() && it->first.starts_with(below); ++it) {
            stale.insert(it->first);
        }
    }

    // The names that met what stands at a place as something these events
    // tell of.
    static void NamesMeeting(const std::map<unsigned, Step>& held, uint32_t events,
                             std::set<unsigned>& found) {
        for (const auto& [n, step] : held) {
            if ((MaskFor(step) & events) != 0) {
                found.insert(n);
            }
        }
    }

    std::set<unsigned> NamesIn(const Place& place, uint32_t events) const {
        std::set<unsigned> found;
        if (const auto it = index.find(place); it != index.end()) {
            NamesMeeting(it->second, events, found);
        }
        return found;
    }

    std::set<unsigned> NamesIn(const Path& dir, uint32_t events = ~0u) const {
        std::set<unsigned> found;
        for (auto it = index.lower_bound(Place{dir, ""});
             it != index.end() && it->first.first == dir; ++it) {
            NamesMeeting(it->second, events, found);
        }
        return found;
    }

    // --- Looking and reporting -----------------------------------------------

    // Looks again at the names, sets the watches after each look and looks
    // again at the names whose places are watched for their change only now,
    // so the last look ran with every watch in place and no change falls
    // between looking and watching.
    void Reconsider(std::set<unsigned> which, const std::set<unsigned>& gone) {
        std::map<unsigned, std::optional<Presence>> before;
        const fs::path folder = PortsFolder();
        for (int pass = 0; pass < kMostPasses && !which.empty(); ++pass) {
            for (const unsigned n : which) {
                before.try_emplace(n, names[n].presence);
                Evaluate(n, folder);
            }
            which.clear();
            // Only those that may have missed something look again: a name
            // made meanwhile beside them is news of its own event, in turn.
            for (const auto& [path, events] : SyncWatches()) {
                which.merge(NamesIn(path, events));
                if (const auto it = busy.find(path);
                    it != busy.end() && (events & kLastClose) != 0) {
                    // Its session may have ended before the watch was there.
                    verdicts.erase(PlaceOf(path));
                    which.insert(it->second.begin(), it->second.end());
                }
            }
        }
        ForgetOldVerdicts();
        if (watchShort) {
            LookSlowly(ENOSPC);
        }
        Report(before, gone);
    }

    // Removals first, then arrivals, each in number order.
    void Report(const std::map<unsigned, std::optional<Presence>>& before,
                const std::set<unsigned>& gone) {
        const auto stayed = [&](unsigned n, const Presence& was,
                                const std::optional<Presence>& is) {
            return is && is->SameDevice(was) && !gone.contains(n);
        };
        for (const auto& [n, was] : before) {
            if (was && !stayed(n, *was, names[n].presence)) {
                pending.push_back({PortChange::Kind::kRemoval, ComEntryName(n), was->device});
            }
        }
        for (const auto& [n, was] : before) {
            const auto& is = names[n].presence;
            if (is && !(was && stayed(n, *is, was))) {
                pending.push_back({PortChange::Kind::kArrival, ComEntryName(n), is->device});
            }
        }
    }

    void LookAtEverything() {
        std::set<unsigned> all;
        for (unsigned n = 0; n < kNames; ++n) {
            all.insert(n);
        }
        Reconsider(all, {});
    }

    // One event, in the order the kernel queued it: the names that depend on
    // its place are looked at again now, before the next event.
    void Handle(const inotify_event& event) {
        if ((event.mask & IN_Q_OVERFLOW) != 0) {
            LookAtEverything();
            return;
        }
        const auto watched = pathOf.find(event.wd);
        if (watched == pathOf.end()) {
            return;  // a watch already given up
        }
        const Path path = watched->second;
        if ((event.mask & IN_IGNORED) != 0) {
            pathOf.erase(watched);
            if (const auto it = watchOf.find(path); it != watchOf.end() && it->second == event.wd) {
                watchOf.erase(it);
                applied.erase(path);
            }
            Reconsider(NamesIn(path), {});
            return;
        }
        if ((event.mask & kModeChanged) != 0) {
            // Nothing on the way changed, only whether it may be passed.
            if (event.len == 0) {
                return;
            }
            auto which = NamesIn(Place{path, event.name}, kModeChanged);
            if (!which.empty()) {
                Reconsider(std::move(which), {});
            }
            return;
        }
        std::set<unsigned> which;
        std::set<unsigned> gone;
        if (event.len == 0) {
            if ((event.mask & kLastClose) == 0) {
                return;
            }
            verdicts.erase(PlaceOf(path));
            if (const auto it = busy.find(path); it != busy.end()) {
                which = it->second;
            }
        } else {
            const Place place{path, event.name};
            if ((event.mask & kReplacedOrGone) != 0) {
                verdicts.erase(place);
                MarkStaleBelow(Joined(path, event.name));
            }
            const auto held = index.find(place);
            if (held == index.end()) {
                return;
            }
            for (const auto& dependent : held->second) {
                const unsigned n = dependent.first;
                which.insert(n);
                const Name& name = names[n];
                // A port whose place went is news even when the same device
                // stands there again by the time of the look; but a look made
                // since this event was queued saw it already, and reported it:
                // one in this read, or one that found there what stands there
                // still (events are read some time after they are queued).
                if ((event.mask & kGone) != 0 && name.presence && name.lookedAfterRead != reads &&
                    !StillAsSeen(name, place)) {
                    gone.insert(n);
                }
            }
        }
        Reconsider(std::move(which), gone);
    }

    // Whether the object the name's last look found at place stands there yet.
    static bool StillAsSeen(const Name& name, const Place& place) {
        const auto it = name.seen.find(place);
        struct stat st {};
        return it != name.seen.end() &&
               ::lstat(Joined(place.first, place.second).c_str(), &st) == 0 &&
               Identity::Of(st) == it->second;
    }

    void ReadEvents() {
        alignas(inotify_event) char buffer[16 * 1024];
        for (;;) {
            const ssize_t got = ::read(inotify, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                return;
            }
            ++reads;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                Handle(*event);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    // --- Without inotify -----------------------------------------------------

    bool TryInotify() {
        const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        epoll_event wanted{};
        wanted.events = EPOLLIN;
        wanted.data.fd = fd;
        if (::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &wanted) != 0) {
            ::close(fd);
            return false;
        }
        inotify = fd;
        return true;
    }

    void LookSlowly(int why) {
        if (!said) {
            said = true;
            std::fprintf(stderr,
                         "%s: cannot watch for ports coming and going (%s); looking every %d s "
                         "instead\n",
                         printable::Escaped(program_invocation_short_name).c_str(),
                         std::strerror(why), kSlowLookSeconds);
            std::fflush(stderr);
        }
        if (!slow) {
            slow = true;
            itimerspec every{{kSlowLookSeconds, 0}, {kSlowLookSeconds, 0}};
            ::timerfd_settime(timer, 0, &every, nullptr);
        }
    }

    void TakeSlowLook() {
        uint64_t expirations = 0;
        if (::read(timer, &expirations, sizeof expirations) != sizeof expirations) {
            return;
        }
        if (inotify < 0 && !TryInotify()) {
            LookSlowly(errno);
        }
        LookAtEverything();
        if (inotify >= 0 && !watchShort && slow) {
            slow = false;
            const itimerspec never{};
            ::timerfd_settime(timer, 0, &never, nullptr);
        }
    }

    bool Start() {
        epoll = ::epoll_create1(EPOLL_CLOEXEC);
        timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        epoll_event wanted{};
        wanted.events = EPOLLIN;
        wanted.data.fd = timer;
        if (epoll < 0 || timer < 0 || ::epoll_ctl(epoll, EPOLL_CTL_ADD, timer, &wanted) != 0) {
            return false;
        }
        if (!TryInotify()) {
            LookSlowly(errno);
        }
        LookAtEverything();
        pending.clear();  // what is there at the start is no news
        return true;
    }
};

PortWatcher::PortWatcher() : state_(std::make_unique<State>()) {}

PortWatcher::~PortWatcher() = default;

bool PortWatcher::Start() {
    if (state_->epoll >= 0) {
        return true;
    }
    if (!state_->Start()) {
        state_ = std::make_unique<State>();
        return false;
    }
    return true;
}

int PortWatcher::Descriptor() const {
    return state_->epoll;
}

std::vector<PortChange> PortWatcher::TakeChanges() {
    if (state_->epoll < 0) {
        return {};
    }
    if (state_->inotify >= 0) {
        state_->ReadEvents();
    }
    state_->TakeSlowLook();
    return std::exchange(state_->pending, {});
}

std::vector<std::string> PortWatcher::Ports() const {
    std::vector<std::string> names;
    for (unsigned n = 0; n < kNames; ++n) {
        if (state_->names[n].presence) {
            names.push_back(ComEntryName(n));
        }
    }
    return names;
}

}  // namespace platform
