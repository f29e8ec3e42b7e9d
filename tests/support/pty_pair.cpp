// Pseudo-terminal pairs standing in for serial devices.
#include "support/pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <thread>

namespace test_support {
namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

// Reads errno, so nothing that could change it may run between the failed call and this one.
[[noreturn]] void Fail(const char* step) {
    throw std::system_error(errno, std::generic_category(), step);
}

// Rounds up, so 0.4 ms left still waits 1 ms instead of spinning. Past the end it gives 0, never a
// negative number, which poll would take as no time limit.
int RemainingMillis(Clock::time_point end) {
    const auto left = std::chrono::ceil<Millis>(end - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

PtyPair::PtyPair(Mode mode) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) {
        Fail("posix_openpt");
    }
    // Set through the master, which shares the slave's line settings, and before unlockpt, so
    // whoever opens the slave finds the line raw already.
    if (mode == Mode::kRaw) {
        termios t{};
        if (::tcgetattr(master_, &t) != 0) {
            Fail("tcgetattr");
        }
        ::cfmakeraw(&t);
        if (::tcsetattr(master_, TCSANOW, &t) != 0) {
            Fail("tcsetattr");
        }
    }
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        Fail("unlocking the pair");
    }
    char name[128];
    // ptsname_r returns its error number, which goes into errno for Fail to report.
    if (const int rc = ::ptsname_r(master_, name, sizeof name); rc != 0) {
        errno = rc;
        Fail("ptsname_r");
    }
    slavePath_ = name;
}

PtyPair::~PtyPair() {
    CloseMaster();
}

dev_t PtyPair::DeviceNumber() const {
    struct stat st {};
    if (::stat(slavePath_.c_str(), &st) != 0) {
        Fail("stat of the slave");
    }
    // st_rdev is the terminal's own number; st_dev would be that of the file system holding its
    // node.
    return st.st_rdev;
}

void PtyPair::Send(std::string_view bytes) const {
    while (!bytes.empty()) {
        const ssize_t n = ::write(master_, bytes.data(), bytes.size());
        if (n < 0 && errno != EINTR) {
            Fail("writing to the master");
        }
        // Drops only what was accepted: 4 of 10 bytes written leaves 6 for the next round, and an
        // interrupted write drops none.
        bytes.remove_prefix(n > 0 ? static_cast<std::size_t>(n) : 0);
    }
}

std::string PtyPair::Receive(std::size_t count, Millis deadline) const {
    const auto end = Clock::now() + deadline;
    std::string got;
    while (got.size() < count) {
        pollfd p{master_, POLLIN, 0};
        const int ready = ::poll(&p, 1, RemainingMillis(end));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // POLLHUP alone: the port side is closed and nothing is left to read.
        if (ready <= 0 || !(p.revents & POLLIN)) {
            break;
        }
        char buffer[4096];
        // Never reads past count, so later bytes stay for the next call: a count of 5000 is read
        // as at most 4096, then the rest.
        const ssize_t n = ::read(master_, buffer, std::min(sizeof buffer, count - got.size()));
        if (n <= 0) {
            break;
        }
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

void PtyPair::CloseMaster() {
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
}

void LetFileTimesPassThePresent() {
    // Whatever came before has a time no later than this, and a file's time is
    // never earlier than the coarse clock.
    timespec before{};
    ::clock_gettime(CLOCK_REALTIME, &before);
    const auto passed = [&before] {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        // Strictly later: with equal times, a file made next could carry the same time as one made
        // before.
        return now.tv_sec > before.tv_sec ||
               (now.tv_sec == before.tv_sec && now.tv_nsec > before.tv_nsec);
    };
    while (!passed()) {
        std::this_thread::sleep_for(Millis(1));
    }
}

// With 7 wanted, a new pair numbered 5 is kept, so that the next cannot get 5 again; one numbered
// 9 means 7 is still taken, so it is closed and the loop tries again after 5 ms.
std::unique_ptr<PtyPair> PairNumbered(const std::filesystem::path& slave,
                                      std::vector<std::unique_ptr<PtyPair>>& bystanders,
                                      std::chrono::milliseconds deadline) {
    const unsigned long wanted = std::stoul(slave.filename().string());
    const auto end = Clock::now() + deadline;
    LetFileTimesPassThePresent();
    // The deadline is checked after each attempt, also on continue, so even a zero deadline gets
    // one try.
    do {
        auto pair = std::make_unique<PtyPair>();
        if (pair->SlavePath() == slave) {
            return pair;
        }
        if (std::stoul(pair->SlavePath().filename().string()) < wanted) {
            bystanders.push_back(std::move(pair));
            continue;
        }
        // Someone else has the number now; it comes back when they let go.
        pair.reset();
        std::this_thread::sleep_for(Millis(5));
    } while (Clock::now() < end);
    return nullptr;
}

}  // namespace test_support
