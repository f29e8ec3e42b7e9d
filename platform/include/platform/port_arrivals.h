// Ports plugged in and pulled out, for a console program that waits for them:
// the same news the window gets as device-change messages, without a window
// of its own to receive them. On Linux it is the port watcher (inotify); on
// Windows the system's device notifications.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace platform {

struct PortEvent {
    enum class Kind { kArrival, kRemoval };
    Kind kind;
    unsigned number;  // COM<number>
};

class PortArrivals {
  public:
    PortArrivals();
    ~PortArrivals();
    PortArrivals(const PortArrivals&) = delete;
    PortArrivals& operator=(const PortArrivals&) = delete;

    // Takes the ports there now as the starting point. The stop signals
    // (platform/console.h) are then let in only while Wait sleeps, on this
    // thread: threads started afterwards never take one, so a stop always
    // ends a Wait. False with why set when the system gives nothing to wait on.
    bool Start(std::string& why);
    // The ports present when Start looked, in number order.
    std::vector<unsigned> Present() const;
    // Sleeps until a port comes or goes, Wake is called, or a stop is asked
    // for, and gives what came and went since the last call, in order; empty
    // when only woken or stopped. Never wakes on a timer.
    std::vector<PortEvent> Wait();
    // Ends the Wait under way, or the next one, early; for other threads.
    void Wake();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform
