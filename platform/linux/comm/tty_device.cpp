// The termios device behind a COM-port handle: exclusive open, line settings,
// and transfers bounded by COMMTIMEOUTS, all waits done with poll.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/comm_device.h"
#include "platform/port_names.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
using Deadline = std::optional<Clock::time_point>;  // nothing: wait for ever

struct BaudRate {
    DWORD rate;
    speed_t code;
};

constexpr BaudRate kBaudRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

std::optional<speed_t> SpeedCode(DWORD rate) {
    for (const auto& entry : kBaudRates) {
        if (entry.rate == rate) {
            return entry.code;
        }
    }
    return std::nullopt;
}

DWORD RateOf(speed_t code) {
    for (const auto& entry : kBaudRates) {
        if (entry.code == code) {
            return entry.rate;
        }
    }
    return 0;
}

Deadline After(Clock::time_point start, std::uint64_t milliseconds) {
    return start + std::chrono::milliseconds(milliseconds);
}

Deadline Earliest(Deadline a, Deadline b) {
    if (!a) {
        return b;
    }
    if (!b) {
        return a;
    }
    return std::min(*a, *b);
}

// poll's timeout in whole milliseconds, rounded up so that a wait never ends
// before its deadline; -1 waits for ever.
int PollTimeout(Deadline deadline) {
    if (!deadline) {
        return -1;
    }
    const auto left = *deadline - Clock::now();
    if (left <= Clock::duration::zero()) {
        return 0;
    }
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<decltype(ms)>(ms, INT_MAX));
}

enum class Wait { kReady, kTimedOut, kFailed };

bool HasPassed(Deadline deadline) {
    return deadline && Clock::now() >= *deadline;
}

// Waits until the descriptor is ready for events or has hung up, which also
// counts as ready: the transfer that follows then reports the failure. The
// deadline is checked first, so a device that keeps reporting "ready" without
// moving a byte cannot stretch a transfer past it.
Wait WaitFor(int fd, short events, Deadline deadline) {
    while (!HasPassed(deadline)) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, PollTimeout(deadline));
        if (n > 0) {
            return (p.revents & POLLNVAL) ? Wait::kFailed : Wait::kReady;
        }
        if (n < 0 && errno != EINTR) {
            return Wait::kFailed;
        }
    }
    return Wait::kTimedOut;
}

bool HungUp(int fd) {
    pollfd p{fd, 0, 0};
    return ::poll(&p, 1, 0) != 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// One read or write attempt: bytes moved, nothing to move right now, or a
// device that has failed or gone away.
struct Transfer {
    std::size_t bytes = 0;
    bool failed = false;
};

Transfer Failed() {
    return {0, true};
}

// EINTR is retried by the callers; EAGAIN means "not now"; anything else (EIO
// after a hang-up, ENXIO for a removed adapter) means the device is unusable.
Transfer FromErrno() {
    return errno == EAGAIN || errno == EWOULDBLOCK ? Transfer{} : Failed();
}

Transfer ReadSome(int fd, BYTE* data, std::size_t count) {
    for (;;) {
        const ssize_t n = ::read(fd, data, count);
        if (n > 0) {
            return {static_cast<std::size_t>(n), false};
        }
        if (n == 0) {
            // With VMIN=0 an empty read is either "no data" or a hang-up.
            return HungUp(fd) ? Failed() : Transfer{};
        }
        if (errno != EINTR) {
            return FromErrno();
        }
    }
}

Transfer WriteSome(int fd, const BYTE* data, std::size_t count) {
    for (;;) {
        const ssize_t n = ::write(fd, data, count);
        if (n >= 0) {
            return {static_cast<std::size_t>(n), false};
        }
        if (errno != EINTR) {
            return FromErrno();
        }
    }
}

// Modem-line ioctls do not exist on every terminal (pseudo-terminals refuse
// them), so only a device that has failed makes them an error.
bool SetModemLine(int fd, int line, bool raise) {
    if (::ioctl(fd, raise ? TIOCMBIS : TIOCMBIC, &line) == 0) {
        return true;
    }
    return errno == ENOTTY || errno == EINVAL;
}

bool IsValidFrame(const DCB& dcb) {
    if (dcb.ByteSize < 5 || dcb.ByteSize > 8 || dcb.Parity > SPACEPARITY) {
        return false;
    }
    // A UART sends 1.5 stop bits only with 5-bit words, and 2 only with longer ones.
    switch (dcb.StopBits) {
        case ONESTOPBIT:
            return true;
        case ONE5STOPBITS:
            return dcb.ByteSize == 5;
        case TWOSTOPBITS:
            return dcb.ByteSize > 5;
        default:
            return false;
    }
}

bool IsValidFlowControl(const DCB& dcb) {
    // Toggling RTS around each transmission has no termios counterpart.
    if (dcb.fRtsControl == RTS_CONTROL_TOGGLE || dcb.fDtrControl > DTR_CONTROL_HANDSHAKE) {
        return false;
    }
    return !(dcb.fOutX || dcb.fInX) || dcb.XonChar != dcb.XoffChar;
}

tcflag_t SizeFlag(BYTE byteSize) {
    switch (byteSize) {
        case 5:
            return CS5;
        case 6:
            return CS6;
        case 7:
            return CS7;
        default:
            return CS8;
    }
}

BYTE ByteSizeOf(tcflag_t cflag) {
    switch (cflag & CSIZE) {
        case CS5:
            return 5;
        case CS6:
            return 6;
        case CS7:
            return 7;
        default:
            return 8;
    }
}

tcflag_t ParityFlags(BYTE parity) {
    switch (parity) {
        case ODDPARITY:
            return PARENB | PARODD;
        case EVENPARITY:
            return PARENB;
        case MARKPARITY:
            return PARENB | CMSPAR | PARODD;
        case SPACEPARITY:
            return PARENB | CMSPAR;
        default:
            return 0;
    }
}

BYTE ParityOf(tcflag_t cflag) {
    if (!(cflag & PARENB)) {
        return NOPARITY;
    }
    const bool odd = cflag & PARODD;
    if (cflag & CMSPAR) {
        return odd ? MARKPARITY : SPACEPARITY;
    }
    return odd ? ODDPARITY : EVENPARITY;
}

// Everything a terminal may do to the bytes besides moving them: translation,
// case folding, stripping, parity marks, echo, signals, line editing and
// output processing. Flow control and parity checking are the DCB's, not these.
constexpr tcflag_t kInputProcessing =
    IGNBRK | BRKINT | IGNPAR | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | IMAXBEL | IUTF8;
constexpr tcflag_t kOutputProcessing =
    OPOST | OLCUC | ONLCR | OCRNL | ONOCR | ONLRET | OFILL | OFDEL;
constexpr tcflag_t kLocalProcessing = ISIG | ICANON | XCASE | ECHO | ECHOE | ECHOK | ECHONL |
                                      ECHOCTL | ECHOPRT | ECHOKE | FLUSHO | NOFLSH | TOSTOP |
                                      PENDIN | IEXTEN | EXTPROC;
constexpr tcflag_t kSoftwareFlow = IXON | IXOFF | IXANY;

// Turns a terminal into a plain byte pipe that returns from reads at once,
// keeping its speed, frame and flow control.
void StripLineProcessing(termios& t) {
    t.c_iflag &= ~kInputProcessing;
    t.c_oflag &= ~kOutputProcessing;
    t.c_lflag &= ~kLocalProcessing;
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
}

termios TermiosFor(const DCB& dcb, termios t, speed_t speed) {
    StripLineProcessing(t);
    t.c_iflag &= ~(kSoftwareFlow | INPCK);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.c_cflag |= SizeFlag(dcb.ByteSize) | ParityFlags(dcb.Parity);
    if (dcb.StopBits != ONESTOPBIT) {
        t.c_cflag |= CSTOPB;
    }
    if (dcb.fParity && dcb.Parity != NOPARITY) {
        t.c_iflag |= INPCK;
    }
    if (dcb.fOutxCtsFlow || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE) {
        t.c_cflag |= CRTSCTS;
    }
    if (dcb.fOutX) {
        t.c_iflag |= IXON;
    }
    if (dcb.fInX) {
        t.c_iflag |= IXOFF;
    }
    if (dcb.fOutX || dcb.fInX) {
        t.c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
        t.c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);
    }
    ::cfsetspeed(&t, speed);
    return t;
}

// A total time-out of multiplier x count + constant; none when both are 0.
Deadline TotalDeadline(DWORD multiplier, DWORD constant, DWORD count, Clock::time_point start) {
    if (multiplier == 0 && constant == 0) {
        return std::nullopt;
    }
    return After(start, std::uint64_t{multiplier} * count + constant);
}

Deadline WriteDeadline(const COMMTIMEOUTS& t, DWORD count, Clock::time_point start) {
    return TotalDeadline(t.WriteTotalTimeoutMultiplier, t.WriteTotalTimeoutConstant, count, start);
}

// How a read ends, from COMMTIMEOUTS as Win32 documents them.
struct ReadLimits {
    bool returnAtOnce = false;   // take what has been received, wait for nothing
    bool firstByteEnds = false;  // wait for a first byte only, then return
    Deadline total;
    std::optional<std::chrono::milliseconds> interval;

    // The interval runs only once a first byte has arrived.
    Deadline NextDeadline(bool anyRead, Clock::time_point lastByte) const {
        if (!interval || !anyRead) {
            return total;
        }
        return Earliest(total, lastByte + *interval);
    }
};

ReadLimits ReadLimitsFor(const COMMTIMEOUTS& t, DWORD count, Clock::time_point start) {
    ReadLimits limits;
    const bool noInterval = t.ReadIntervalTimeout == MAXDWORD;
    const DWORD multiplier = t.ReadTotalTimeoutMultiplier;
    const DWORD constant = t.ReadTotalTimeoutConstant;
    if (noInterval && multiplier == 0 && constant == 0) {
        limits.returnAtOnce = true;
    } else if (noInterval && multiplier == MAXDWORD && constant != 0 && constant != MAXDWORD) {
        limits.firstByteEnds = true;
        limits.total = After(start, constant);
    } else {
        limits.total = TotalDeadline(multiplier, constant, count, start);
        if (t.ReadIntervalTimeout != 0 && !noInterval) {
            limits.interval = std::chrono::milliseconds(t.ReadIntervalTimeout);
        }
    }
    return limits;
}

class TtyDevice final : public CommDevice {
  public:
    // Takes a descriptor that holds the device's lock and a TIOCEXCL that this
    // layer set itself (a line already marked is refused), so clearing it on
    // close gives back only our own claim.
    explicit TtyDevice(int fd) : fd_(fd) {}
    ~TtyDevice() override {
        ::ioctl(fd_, TIOCNXCL);
        ::close(fd_);
    }
    TtyDevice(const TtyDevice&) = delete;
    TtyDevice& operator=(const TtyDevice&) = delete;

    bool SetTimeouts(const COMMTIMEOUTS& timeouts) override {
        if (!IsPresent()) {
            return false;
        }
        std::lock_guard lock(mutex_);
        timeouts_ = timeouts;
        return true;
    }

    bool GetTimeouts(COMMTIMEOUTS& timeouts) override {
        std::lock_guard lock(mutex_);
        timeouts = timeouts_;
        return true;
    }

    bool GetState(DCB& dcb) override;
    bool SetState(const DCB& dcb) override;
    bool Purge(DWORD flags) override;
    bool QueueStatus(COMSTAT& stat) override;
    bool Write(const BYTE* data, DWORD count, DWORD& written) override;
    bool Read(BYTE* data, DWORD count, DWORD& read) override;
    int HangUpDescriptor() const override { return fd_; }

  private:
    bool IsPresent() const {
        termios t{};
        return ::tcgetattr(fd_, &t) == 0;
    }
    COMMTIMEOUTS Timeouts() {
        std::lock_guard lock(mutex_);
        return timeouts_;
    }
    bool ApplyModemLines(DWORD rtsControl, DWORD dtrControl);
    bool ReadAvailable(BYTE* data, DWORD count, DWORD& read);

    const int fd_;
    std::mutex mutex_;  // guards the settings below, never held during a transfer
    COMMTIMEOUTS timeouts_{};
    DWORD rtsControl_ = RTS_CONTROL_ENABLE;
    DWORD dtrControl_ = DTR_CONTROL_ENABLE;
};

bool TtyDevice::GetState(DCB& dcb) {
    termios t{};
    if (::tcgetattr(fd_, &t) != 0) {
        return false;
    }
    dcb = DCB{};
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = RateOf(::cfgetospeed(&t));
    dcb.fBinary = 1;
    dcb.fParity = (t.c_iflag & INPCK) ? 1 : 0;
    dcb.ByteSize = ByteSizeOf(t.c_cflag);
    dcb.Parity = ParityOf(t.c_cflag);
    if (t.c_cflag & CSTOPB) {
        dcb.StopBits = dcb.ByteSize == 5 ? ONE5STOPBITS : TWOSTOPBITS;
    } else {
        dcb.StopBits = ONESTOPBIT;
    }
    dcb.fOutxCtsFlow = (t.c_cflag & CRTSCTS) ? 1 : 0;
    dcb.fOutX = (t.c_iflag & IXON) ? 1 : 0;
    dcb.fInX = (t.c_iflag & IXOFF) ? 1 : 0;
    dcb.XonChar = static_cast<char>(t.c_cc[VSTART]);
    dcb.XoffChar = static_cast<char>(t.c_cc[VSTOP]);
    std::lock_guard lock(mutex_);
    dcb.fRtsControl = rtsControl_;
    dcb.fDtrControl = dtrControl_;
    return true;
}

bool TtyDevice::SetState(const DCB& dcb) {
    const auto speed = SpeedCode(dcb.BaudRate);
    if (!speed || !IsValidFrame(dcb) || !IsValidFlowControl(dcb)) {
        return false;
    }
    termios current{};
    if (::tcgetattr(fd_, &current) != 0) {
        return false;
    }
    const termios wanted = TermiosFor(dcb, current, *speed);
    if (::tcsetattr(fd_, TCSANOW, &wanted) != 0) {
        return false;
    }
    if (!ApplyModemLines(dcb.fRtsControl, dcb.fDtrControl)) {
        return false;
    }
    std::lock_guard lock(mutex_);
    rtsControl_ = dcb.fRtsControl;
    dtrControl_ = dcb.fDtrControl;
    return true;
}

// With hardware handshake the driver moves RTS itself; DTR handshake has no
// termios counterpart, so DTR is simply raised.
bool TtyDevice::ApplyModemLines(DWORD rtsControl, DWORD dtrControl) {
    bool ok = true;
    if (rtsControl != RTS_CONTROL_HANDSHAKE) {
        ok = SetModemLine(fd_, TIOCM_RTS, rtsControl == RTS_CONTROL_ENABLE);
    }
    return SetModemLine(fd_, TIOCM_DTR, dtrControl != DTR_CONTROL_DISABLE) && ok;
}

bool TtyDevice::Purge(DWORD flags) {
    constexpr DWORD kKnown = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
    if (flags & ~kKnown) {
        return false;
    }
    // Transfers are synchronous, so there is never one to abort.
    const bool rx = flags & PURGE_RXCLEAR;
    const bool tx = flags & PURGE_TXCLEAR;
    if (!rx && !tx) {
        return IsPresent();
    }
    const int queue = rx && tx ? TCIOFLUSH : (rx ? TCIFLUSH : TCOFLUSH);
    return ::tcflush(fd_, queue) == 0;
}

bool TtyDevice::QueueStatus(COMSTAT& stat) {
    // A pulled adapter or a closed pseudo-terminal master shows as a hang-up;
    // FIONREAD alone may still succeed on such a device.
    if (HungUp(fd_)) {
        return false;
    }
    int waiting = 0;
    if (::ioctl(fd_, FIONREAD, &waiting) != 0) {
        return false;
    }
    int queued = 0;
    stat.cbInQue = static_cast<DWORD>(std::max(waiting, 0));
    stat.cbOutQue =
        ::ioctl(fd_, TIOCOUTQ, &queued) == 0 ? static_cast<DWORD>(std::max(queued, 0)) : 0;
    return true;
}

bool TtyDevice::Write(const BYTE* data, DWORD count, DWORD& written) {
    written = 0;
    const Deadline deadline = WriteDeadline(Timeouts(), count, Clock::now());
    while (written < count) {
        const Transfer step = WriteSome(fd_, data + written, count - written);
        if (step.failed) {
            return false;
        }
        written += static_cast<DWORD>(step.bytes);
        if (step.bytes > 0) {
            continue;
        }
        switch (WaitFor(fd_, POLLOUT, deadline)) {
            case Wait::kReady:
                break;
            case Wait::kTimedOut:
                return true;  // a time-out is not an error: the count tells
            case Wait::kFailed:
                return false;
        }
    }
    return true;
}

// The documented "return at once with whatever has been received" read.
bool TtyDevice::ReadAvailable(BYTE* data, DWORD count, DWORD& read) {
    while (read < count) {
        const Transfer step = ReadSome(fd_, data + read, count - read);
        if (step.failed) {
            return false;
        }
        if (step.bytes == 0) {
            break;
        }
        read += static_cast<DWORD>(step.bytes);
    }
    return true;
}

bool TtyDevice::Read(BYTE* data, DWORD count, DWORD& read) {
    read = 0;
    if (count == 0) {
        return true;
    }
    const ReadLimits limits = ReadLimitsFor(Timeouts(), count, Clock::now());
    if (limits.returnAtOnce) {
        return ReadAvailable(data, count, read);
    }
    Clock::time_point lastByte{};
    while (read < count) {
        const Transfer step = ReadSome(fd_, data + read, count - read);
        if (step.failed) {
            return false;
        }
        if (step.bytes > 0) {
            read += static_cast<DWORD>(step.bytes);
            lastByte = Clock::now();
            if (limits.firstByteEnds) {
                break;
            }
            continue;
        }
        switch (WaitFor(fd_, POLLIN, limits.NextDeadline(read > 0, lastByte))) {
            case Wait::kReady:
                break;
            case Wait::kTimedOut:
                return true;  // fewer bytes, but not an error
            case Wait::kFailed:
                return false;
        }
    }
    return true;
}

// Closes the descriptor unless it is handed on: the open sequence has several
// ways out before the device owns it.
class PendingFd {
  public:
    explicit PendingFd(int fd) : fd_(fd) {}
    ~PendingFd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    PendingFd(const PendingFd&) = delete;
    PendingFd& operator=(const PendingFd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

bool IsCharDevice(const struct stat& st) {
    return S_ISCHR(st.st_mode);
}

// Decided from the device number alone, before the device itself is opened:
// opening a console or a terminal in use disturbs it, opening a watchdog arms
// it, and a line another process already uses would lose its replies to us.
// The survey classifies by the same calls, so both agree on what a port is.
// The walks through /proc come last, so that most candidates are ruled out
// without one, and a line in use is usually also held open: one walk finds it.
// A line that is this program's own standard input, output or error would
// carry its text between the frames, so that is no free line either.
bool IsFreeSerialDevice(dev_t device) {
    return IsSerialLine(device) && !IsPseudoTerminalMaster(device) && !IsSystemConsole(device) &&
           StandardStreamsOn(device) == 0 && !IsHeldElsewhere(device) &&
           !IsControllingTerminal(device);
}

// Opens the device that an O_PATH descriptor resolved to, for transfers. The
// path is not looked up again, so an entry swapped meanwhile changes nothing.
int Reopen(int pathFd) {
    const std::string self = "/proc/self/fd/" + std::to_string(pathFd);
    // Non-blocking, so that a line without carrier cannot hang the open.
    return ::open(self.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
}

// The descriptor must be the terminal that was checked.
bool IsSameTerminal(int fd, const struct stat& before) {
    struct stat after {};
    return ::fstat(fd, &after) == 0 && IsCharDevice(after) && after.st_rdev == before.st_rdev &&
           ::isatty(fd);
}

// Another program may hold the line with TIOCEXCL alone, which root gets past:
// such a line is in use and is left exactly as it is, unless nobody holds it.
bool IsMarkedExclusive(int fd) {
    int exclusive = 0;
    return ::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
}

// Only a master answers with its pseudo-terminal's number.
bool IsMasterSide(int fd) {
    unsigned number = 0;
    return ::ioctl(fd, TIOCGPTN, &number) == 0;
}

// How long the look after the lock waits for holders to let go: programs that
// lose the line to this one (runners started at once) hold it for a moment
// while they find out, and then close it. One that stays is a user.
constexpr auto kLosersLetGo = std::chrono::milliseconds(200);
constexpr auto kLookAgainAfter = std::chrono::milliseconds(5);

// Whether someone holds the line once it is locked and marked; with ownOpen,
// this process's other descriptors count too.
bool IsHeldAfterLock(dev_t device, const std::vector<int>* ownOpen) {
    const auto held = [&] {
        return ownOpen != nullptr ? IsHeldBesides(device, *ownOpen) : IsHeldElsewhere(device);
    };
    const auto deadline = Clock::now() + kLosersLetGo;
    while (held()) {
        if (Clock::now() >= deadline) {
            return true;
        }
        ::poll(nullptr, 0, static_cast<int>(kLookAgainAfter.count()));
    }
    return false;
}

// flock stops every other opener that takes it, root included; TIOCEXCL stops
// those that do not, root excepted. Once both are in place a second look sees
// whoever opened the line after the look before the open: from then on only
// root's plain open can still get in.
//
// A mark found already set is someone's claim, unless nobody holds the line:
// a holder killed outright leaves its mark on a pseudo-terminal whose far end
// stays open (a bridge), and every later open would be refused for good. Only
// a pseudo-terminal keeps a mark without a holder (any other terminal is reset
// at its last close), so elsewhere a mark always means a holder this user
// cannot see. A mark judged stale is kept, as this open's own.
bool TakeExclusive(int fd, int pathFd, dev_t device) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        return false;
    }
    const bool marked = IsMarkedExclusive(fd);
    if (marked && !IsPseudoTerminalSlave(device)) {
        return false;
    }
    if (!marked && ::ioctl(fd, TIOCEXCL) != 0) {
        return false;
    }
    const std::vector<int> thisOpen{pathFd, fd};
    if (IsHeldAfterLock(device, marked ? &thisOpen : nullptr)) {
        if (!marked) {
            ::ioctl(fd, TIOCNXCL);
        }
        return false;
    }
    return true;
}

bool MakeBytePipe(int fd) {
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
        return false;
    }
    StripLineProcessing(t);
    return ::tcsetattr(fd, TCSANOW, &t) == 0;
}

}  // namespace

std::unique_ptr<CommDevice> OpenTtyDevice(unsigned number) {
    const auto path = ComDevicePath(number);
    if (!path) {
        return nullptr;
    }
    // O_PATH resolves the entry once and opens nothing: every check is made on
    // the device it resolved to, and the reopen reaches that same device.
    PendingFd resolved(::open(path->c_str(), O_PATH | O_CLOEXEC));
    struct stat st {};
    if (resolved.get() < 0 || ::fstat(resolved.get(), &st) != 0 || !IsCharDevice(st) ||
        IsStaleEntry(*path, st) || !IsFreeSerialDevice(st.st_rdev)) {
        return nullptr;
    }
    RunBeforeOpenHookForTesting();
    PendingFd fd(Reopen(resolved.get()));
    if (fd.get() < 0 || !IsSameTerminal(fd.get(), st) || IsMasterSide(fd.get()) ||
        !TakeExclusive(fd.get(), resolved.get(), st.st_rdev)) {
        return nullptr;
    }
    // A device left in cooked mode would echo what it receives back down the
    // line; one whose output a previous user stopped (tcflow, or an XOFF it
    // received) would take no write at all.
    if (!MakeBytePipe(fd.get()) || ::tcflow(fd.get(), TCOON) != 0) {
        ::ioctl(fd.get(), TIOCNXCL);
        return nullptr;
    }
    return std::make_unique<TtyDevice>(fd.release());
}

}  // namespace platform
