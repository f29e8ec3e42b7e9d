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

// Sleeps in the kernel (inotify) until something the namespace depends on
// changes; nothing runs while nothing changes. Each wake-up compares the whole
// namespace with what it was, so a change seen twice (an entry removed after
// its device already went) is reported once, and a name that keeps leading to
// the same device reports nothing, unless its entry or device went in between
// (a new terminal pair given the old one's number). A name that leads to a
// console, a pseudo-terminal master or a terminal in use (a shell's) is no
// port; a terminal in use arrives once its session ends.
class PortWatcher {
  public:
    PortWatcher();
    ~PortWatcher();
    PortWatcher(const PortWatcher&) = delete;
    PortWatcher& operator=(const PortWatcher&) = delete;

    // Takes the namespace as it is now as the starting point; false when the
    // kernel gives no watch descriptor.
    bool Start();
    // Readable when the kernel has news; -1 before Start.
    int Descriptor() const;
    // Reads what the kernel has queued, without waiting, and returns what
    // changed since the last call: removals first, then arrivals, each in
    // number order. A name whose device was replaced leaves and arrives again.
    std::vector<PortChange> TakeChanges();
    // The names present now, in number order.
    std::vector<std::string> Ports() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform
