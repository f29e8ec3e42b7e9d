// Pseudo-terminal set-up for the simulator. The line is left as the kernel
// makes it (cooked, with XON/XOFF), as a newly plugged adapter is: setting it
// up is the program's job, and a simulator that did it would hide a program
// that does not.
#include "pty.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace sim {
namespace {

[[noreturn]] void Fail(const char* step) {
    throw std::system_error(errno, std::generic_category(), step);
}

}  // namespace

Pty Pty::Open() {
    Pty pty;
    pty.master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty.master_ < 0) {
        Fail("posix_openpt");
    }
    if (::grantpt(pty.master_) != 0) {
        Fail("grantpt");
    }
    if (::unlockpt(pty.master_) != 0) {
        Fail("unlockpt");
    }
    char name[128];
    if (const int rc = ::ptsname_r(pty.master_, name, sizeof name); rc != 0) {
        errno = rc;
        Fail("ptsname_r");
    }
    pty.slavePath_ = name;
    pty.slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty.slave_ < 0) {
        Fail("opening the slave");
    }
    const int flags = ::fcntl(pty.master_, F_GETFL);
    if (flags < 0 || ::fcntl(pty.master_, F_SETFL, flags | O_NONBLOCK) != 0) {
        Fail("non-blocking master");
    }
    return pty;
}

Pty::Pty(Pty&& other) noexcept
    : master_(std::exchange(other.master_, -1)),
      slave_(std::exchange(other.slave_, -1)),
      slavePath_(std::move(other.slavePath_)) {}

Pty::~Pty() {
    if (slave_ >= 0) {
        ::close(slave_);
    }
    if (master_ >= 0) {
        ::close(master_);
    }
}

}  // namespace sim
