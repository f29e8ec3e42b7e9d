// Follows the COM namespace as ports come and go: the built-in device nodes, the
// entries of the ports folder and the devices those entries lead to.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct PortChange {
    enum class Kind { kArrival, kRemoval };
    Kind kind;
    std::string name;              // "COM7"
    std::filesystem::path device;  // the entry or built-in node the name stood for
};

// Sleeps in the kernel (inotify) until something a name depends on changes:
// any step of the path to the ports folder, to the built-in device folder and
// along an entry's links, so a folder renamed, a link turned or a folder's
// mode changed (a folder this user cannot search hides its names) anywhere
// above counts as well as the entry itself. Only the names a change touches are
// looked at again, and changes come out in the order they happened.
//
// What a port is:
// - only COM0 to kHighestScannedCom, as the port layer scans them;
// - a character device that is a serial line (IsSerialLine), no console and
//   nobody's controlling terminal, reached as the kernel's own path lookup
//   would reach it (a chain of more than 40 links reaches nothing);
// - never a stale entry (IsStaleEntry): a pseudo-terminal counts only through
//   links made while it existed. A freed terminal number goes to the next pair
//   anyone makes, and the new terminal stats like the old one but for its
//   times; so a terminal that appears behind an entry its simulator left is
//   someone else's and never arrives, while an entry made again for it does.
//   Decided from the times alone, as the port layer decides before opening:
//   no memory of what came before, so a watcher started on an entry that
//   already dangles, a slow look without inotify, or the ports folder moved
//   away and back all judge the same.
// A name that keeps leading to the same device reports nothing, unless its
// entry or device went in between; then it leaves and, if something is there
// again, arrives.
//
// Without an inotify instance (a per-user limit that desktops reach) or
// without room for a watch, it says so once on standard error and looks at the
// whole namespace every two seconds instead, trying for the watch each time.
class PortWatcher {
  public:
    PortWatcher();
    ~PortWatcher();
    PortWatcher(const PortWatcher&) = delete;
    PortWatcher& operator=(const PortWatcher&) = delete;

    // Takes the namespace as it is now as the starting point; false only when
    // the system gives no descriptor to wait on at all.
    bool Start();
    // Readable when there is news or a slow look is due; the same descriptor
    // for the watcher's whole life. -1 before Start.
    int Descriptor() const;
    // Reads what is pending, without waiting, and returns what changed since
    // the last call in the order it happened; the changes of one happening
    // (one folder renamed) come as removals first, then arrivals, each in
    // number order. A name whose device was replaced leaves and arrives again.
    std::vector<PortChange> TakeChanges();
    // The names present now, in number order.
    std::vector<std::string> Ports() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform
