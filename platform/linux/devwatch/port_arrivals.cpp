// Ports coming and going for a console program: the port watcher's descriptor
// and a wake-up counter, waited on together in one poll that a stop signal
// ends.
#include "platform/port_arrivals.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/port_names.h"
#include "platform/port_watcher.h"
#include "platform/stop_wait.h"

namespace platform {

// Turns the watcher's named changes into numbered port events. Start comes first, as it makes the
// wake-up counter and starts the watcher. Wait then sleeps on both descriptors until one is
// readable or a stop signal comes, and hands over the changes queued by then. Present keeps giving
// the list taken in Start, which later events do not alter.
struct PortArrivals::State {
    PortWatcher watcher;
    int wake = -1;
    std::vector<unsigned> present;

    ~State() {
        if (wake >= 0) {
            ::close(wake);
        }
    }
};

namespace {

std::vector<unsigned> Numbers(const std::vector<std::string>& names) {
    std::vector<unsigned> numbers;
    for (const std::string& name : names) {
        if (const auto number = ParseComName(name)) {
            numbers.push_back(*number);
        }
    }
    return numbers;
}

}  // namespace

PortArrivals::PortArrivals() : state_(std::make_unique<State>()) {}

PortArrivals::~PortArrivals() = default;

bool PortArrivals::Start(std::string& why) {
    state_->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state_->wake < 0) {
        why = std::string("no wake-up counter: ") + std::strerror(errno);
        return false;
    }
    if (!state_->watcher.Start()) {
        why = "the ports cannot be watched: the system gave no descriptor to wait on";
        return false;
    }
    // From here a stop signal sent to this thread stays pending until WaitOrStop lets it in, so
    // one that comes between two waits still ends the next.
    console::HoldStopSignals();
    state_->present = Numbers(state_->watcher.Ports());
    return true;
}

std::vector<unsigned> PortArrivals::Present() const {
    return state_->present;
}

std::vector<PortEvent> PortArrivals::Wait() {
    pollfd fds[] = {{state_->watcher.Descriptor(), POLLIN, 0}, {state_->wake, POLLIN, 0}};
    // One read takes the counter back to zero however many Wake calls added to it; left unread, it
    // would end every later wait at once.
    if (console::WaitOrStop(fds, 2) > 0 && (fds[1].revents & POLLIN) != 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = ::read(state_->wake, &count, sizeof count);
    }
    std::vector<PortEvent> events;
    // Changes are taken whatever ended the wait, so a Wake or a stop with no port change gives an
    // empty list.
    for (const PortChange& change : state_->watcher.TakeChanges()) {
        if (const auto number = ParseComName(change.name)) {
            events.push_back({change.kind == PortChange::Kind::kArrival ? PortEvent::Kind::kArrival
                                                                        : PortEvent::Kind::kRemoval,
                              *number});
        }
    }
    return events;
}

void PortArrivals::Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t put = ::write(state_->wake, &one, sizeof one);
}

}  // namespace platform
