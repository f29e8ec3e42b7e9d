// lumiforge-sim: a stand-in projector on a pseudo-terminal, entered in the
// ports folder as COM<n>, so the program can be tried and tested without one.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/port_names.h"
#include "port_entry.h"
#include "projector_model.h"
#include "pty.h"
#include "tools/arguments.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kDefaultCom = 7;
// Ten minutes, which also keeps the wait that Timeout() casts to int well within range.
constexpr long kLongestDelayMs = 600'000;
constexpr std::size_t kTracedBytes = 32;  // longer replies are cut in the trace

// Both limits are the largest values of the fields that store them, uint8_t and uint16_t, so the
// casts after parsing lose nothing: 256 degrees is refused instead of wrapping to 0.
constexpr long kHighestTemperature = 255;
constexpr long kHighestHours = 65535;

struct Options {
    unsigned com = kDefaultCom;
    long delayMs = 0;
    std::uint8_t temperature = sim::ProjectorModel::kInitialTemperature;
    std::uint16_t hours = sim::ProjectorModel::kInitialHours;
    bool vanish = false;
    std::string versionText;
    sim::Misbehaviour misbehaviour;
};

constexpr const char* kUsage =
    "usage: lumiforge-sim [options]\n"
    "A stand-in projector on a pseudo-terminal, entered in the ports folder as COM<n>.\n"
    "\n"
    "  --com N        the COM number to take (0 to 254, default 7)\n"
    "  --no-reply     never answer\n"
    "  --bad-reply    answer every command with a reply the program must reject\n"
    "  --stray        put 4 stray bytes before every reply\n"
    "  --flood        pad every reply with filler to 2000 bytes, sent at once\n"
    "  --odd-version  a version text with a per-cent sign and a NUL byte\n"
    "  --version-text T  answer the version query with the bytes of T, taken as\n"
    "                 they are (escape sequences too); padded with blanks to the\n"
    "                 reply's 18 bytes, and it must not start with '*'\n"
    "  --delay MS     wait MS milliseconds before each reply\n"
    "  --temperature C  the temperature to report (0 to 255, default 36)\n"
    "  --hours H      the working hours to start from (0 to 65535, default 1234)\n"
    "  --vanish       on the first complete frame, exit at once without replying\n"
    "  --help         show this text\n";

// The number an option takes, or nothing after saying what it needs.
std::optional<long> TakeNumber(std::optional<std::string_view> text, const char* option,
                               const char* unit, long highest) {
    // A missing value and a malformed one end alike: the message is printed here, and the caller
    // only sets the exit code.
    const auto number = text ? tools::ParseNumber(*text, highest) : std::nullopt;
    if (!number) {
        std::fprintf(stderr, "lumiforge-sim: %s needs %s from 0 to %ld\n", option, unit, highest);
    }
    return number;
}

// Returns the options, or an exit code when the run ends here.
std::optional<Options> ParseArguments(int argc, char** argv, int& exitCode) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::optional<std::string_view> value;
        // Splits at the first '=', so later ones stay in the value: "--version-text=a=b" gives the
        // text "a=b".
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        }
        // The part after '=' wins; otherwise the next argument is used up by moving i, even when
        // it looks like an option. "--com --flood" therefore tries "--flood" as the number and is
        // refused.
        const auto takeValue = [&]() -> std::optional<std::string_view> {
            if (value) {
                return value;
            }
            if (i + 1 < argc) {
                return std::string_view(argv[++i]);
            }
            return std::nullopt;
        };
        // A switch takes no value: "--flood=1" matches none of the switch branches and ends as an
        // unknown option.
        const bool flag = !value;
        if (arg == "--help" && flag) {
            std::fputs(kUsage, stdout);
            exitCode = 0;
            return std::nullopt;
        } else if (arg == "--no-reply" && flag) {
            options.misbehaviour.noReply = true;
        } else if (arg == "--bad-reply" && flag) {
            options.misbehaviour.badReply = true;
        } else if (arg == "--stray" && flag) {
            options.misbehaviour.stray = true;
        } else if (arg == "--flood" && flag) {
            options.misbehaviour.flood = true;
        } else if (arg == "--odd-version" && flag) {
            options.misbehaviour.oddVersion = true;
        } else if (arg == "--vanish" && flag) {
            options.vanish = true;
        } else if (arg == "--com") {
            const auto text = takeValue();
            const auto number =
                text ? tools::ParseNumber(*text, platform::kHighestScannedCom) : std::nullopt;
            if (!number) {
                std::fprintf(stderr, "lumiforge-sim: --com needs a number from 0 to %u\n",
                             platform::kHighestScannedCom);
                exitCode = 2;
                return std::nullopt;
            }
            options.com = static_cast<unsigned>(*number);
        } else if (arg == "--version-text") {
            const auto text = takeValue();
            if (!text || text->empty() || text->front() == '*') {
                std::fprintf(stderr,
                             "lumiforge-sim: --version-text needs a text not starting "
                             "with '*'\n");
                exitCode = 2;
                return std::nullopt;
            }
            options.versionText = std::string(*text);
            // The program waits for 18 bytes before it reads a version reply.
            constexpr std::size_t kShortestVersionReply = 18;
            // Only short texts change: "1.0" gains 15 blanks, while a text of 20 bytes keeps its
            // length.
            if (options.versionText.size() < kShortestVersionReply) {
                options.versionText.resize(kShortestVersionReply, ' ');
            }
        } else if (arg == "--delay") {
            const auto ms = TakeNumber(takeValue(), "--delay", "milliseconds", kLongestDelayMs);
            if (!ms) {
                exitCode = 2;
                return std::nullopt;
            }
            options.delayMs = *ms;
        } else if (arg == "--temperature") {
            const auto celsius =
                TakeNumber(takeValue(), "--temperature", "degrees", kHighestTemperature);
            if (!celsius) {
                exitCode = 2;
                return std::nullopt;
            }
            options.temperature = static_cast<std::uint8_t>(*celsius);
        } else if (arg == "--hours") {
            const auto hours = TakeNumber(takeValue(), "--hours", "hours", kHighestHours);
            if (!hours) {
                exitCode = 2;
                return std::nullopt;
            }
            options.hours = static_cast<std::uint16_t>(*hours);
        } else {
            // Prints argv[i] and not arg, so that the user sees the option as typed, with its
            // "=value" part.
            std::fprintf(stderr, "lumiforge-sim: unknown option %s\n%s", argv[i], kUsage);
            exitCode = 2;
            return std::nullopt;
        }
    }
    return options;
}

// Self-pipe: the handler only writes the signal number; the loop does the rest.
int gSignalPipe[2] = {-1, -1};

// Runs in the middle of any other code, so it keeps to write(), which is allowed in a signal
// handler, and restores errno, which the interrupted code may be about to read.
extern "C" void OnSignal(int signal) {
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const auto ignored = ::write(gSignalPipe[1], &byte, 1);
    errno = savedErrno;
}

bool InstallSignalHandlers() {
    // Made before the first handler is installed, because the handler writes to it. Non-blocking,
    // so that a full pipe cannot hang the handler.
    if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    // The flags stay zero, without SA_RESTART, so a signal may end a system call with EINTR;
    // Run(), Receive() and Flush() each allow for that.
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        if (::sigaction(signal, &action, nullptr) != 0) {
            return false;
        }
    }
    // stdout may be a pipe whose reader is gone; that must not stop the cleanup.
    ::signal(SIGPIPE, SIG_IGN);
    return true;
}

std::string Traced(const sim::Bytes& bytes) {
    // Up to 32 bytes are shown whole; a reply of 2000 bytes shows its first 32, followed by "...
    // (2000 bytes)".
    if (bytes.size() <= kTracedBytes) {
        return sim::HexBytes(bytes);
    }
    return sim::HexBytes(std::span(bytes).first(kTracedBytes)) + " ... (" +
           std::to_string(bytes.size()) + " bytes)";
}

// A reply waiting for its time. Every reply of a run gets the same delay on a steady clock, so the
// queue is in order of due time and looking at its front is enough.
struct Scheduled {
    Clock::time_point due;
    sim::Bytes reply;
};

// Another process that has the line open, found through its descriptors (only
// the processes this user may look at); nothing when there is none.
std::optional<pid_t> OtherUserOf(const std::string& slavePath) {
    std::error_code error;
    for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = process.path().filename().string();
        // Only names made of digits are processes, and that test must come first, as std::stol
        // throws on a name such as "self". This process is passed over because it holds the slave
        // open itself and would otherwise be taken for the other user.
        if (name.find_first_not_of("0123456789") != std::string::npos ||
            std::stol(name) == ::getpid()) {
            continue;
        }
        // A process may end during the search, or keep its descriptors from this user. The error
        // code turns a folder that cannot be opened into an empty loop, and the search goes on
        // with the next process.
        std::error_code unreadable;
        for (const auto& fd :
             std::filesystem::directory_iterator(process.path() / "fd", unreadable)) {
            std::error_code gone;
            // The link of an open descriptor gives the path of its file, so comparing it with the
            // slave's path is enough. A descriptor closed in the meantime gives an empty path,
            // which does not match.
            if (std::filesystem::read_symlink(fd.path(), gone) == slavePath) {
                return static_cast<pid_t>(std::stol(name));
            }
        }
    }
    return std::nullopt;
}

// A program that ended without closing the port (killed, crashed) leaves the
// line marked exclusive; as this end keeps the line up, the mark would outlive
// that program and lock every later one out. A mark is such a leftover only
// when no other process has the line open: a program that holds it with
// TIOCEXCL alone keeps its claim.
void ReleaseStaleClaim(int slave, const std::string& slavePath) {
    int exclusive = 0;
    if (::ioctl(slave, TIOCGEXCL, &exclusive) != 0 || exclusive == 0) {
        return;
    }
    // The claim stays while someone else has the line open; the next close of the line brings
    // another check.
    if (const auto holder = OtherUserOf(slavePath)) {
        std::printf("sim: the port is held by another program (PID %d)\n", *holder);
        return;
    }
    ::ioctl(slave, TIOCNXCL);
    std::printf("sim: released the claim of a program that did not close the port\n");
}

// Runs everything on one thread around a single poll(). Bytes from the master go through Receive()
// into the model, whose replies wait in scheduled_ until due; ReleaseDue() then moves them to
// outgoing_, and Flush() writes as much as the line takes. The signal pipe ends the loop, and the
// inotify descriptor tells of closes after which a claim may need releasing. As no other thread
// touches the queues, they need no lock.
class Server {
  public:
    // Options, pty and guard are kept by reference and must outlive the server. Without inotify
    // closes_ is negative, which poll() ignores, so the server still runs but releases no claims.
    Server(const Options& options, const sim::Pty& pty, std::filesystem::path entry,
           sim::EntryGuard& guard)
        : options_(options),
          pty_(pty),
          entry_(std::move(entry)),
          guard_(guard),
          model_(options.misbehaviour, options.temperature, options.hours, options.versionText),
          closes_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        // Every close of the line is a moment when a claim may have been left.
        if (closes_ >= 0) {
            ::inotify_add_watch(closes_, pty.slavePath().c_str(),
                                IN_CLOSE_WRITE | IN_CLOSE_NOWRITE);
        }
    }
    ~Server() {
        if (closes_ >= 0) {
            ::close(closes_);
        }
    }
    // closes_ belongs to this object; a copy would close the same descriptor a second time.
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Serves until a signal; returns the exit code.
    int Run() {
        for (;;) {
            // Built anew each round because POLLOUT is wanted only while bytes wait: an idle line
            // is usually writable, and asking for it then would make poll() return at once over
            // and over.
            pollfd fds[3] = {
                {gSignalPipe[0], POLLIN, 0},
                {pty_.master(), static_cast<short>(POLLIN | (outgoing_.empty() ? 0 : POLLOUT)), 0},
                {closes_, POLLIN, 0},
            };
            const int ready = ::poll(fds, 3, Timeout());
            // An interrupted poll() goes on with ready at -1. The revents mean nothing then, which
            // is why each test of them below also asks for ready > 0.
            if (ready < 0 && errno != EINTR) {
                return Fatal("poll");
            }
            // Looked at before the line, so a stop request is not held up by traffic; replies
            // still queued are dropped.
            if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
                unsigned char number = 0;
                if (::read(gSignalPipe[0], &number, 1) == 1) {
                    std::printf("sim: stopping on SIG%s\n", sigabbrev_np(number));
                    Leave();
                    return 0;
                }
            }
            // The slave we hold keeps hang-ups away; should one come anyway,
            // end rather than spin on it.
            const short bad = (fds[1].revents & POLLIN) != 0 ? (POLLERR | POLLNVAL)
                                                             : (POLLERR | POLLNVAL | POLLHUP);
            // The 0 keeps Fatal() from adding an errno text, since poll() itself succeeded. A
            // hang-up that comes together with POLLIN does not count as bad yet, so the bytes
            // still waiting are read first.
            if (ready > 0 && (fds[1].revents & bad) != 0) {
                return Fatal("the pseudo-terminal failed", 0);
            }
            if (ready > 0 && (fds[1].revents & POLLIN) != 0) {
                // A value ends the run, even 0, which --vanish returns; an empty optional means
                // carry on.
                if (const auto code = Receive()) {
                    return *code;
                }
            }
            if (ready > 0 && (fds[2].revents & POLLIN) != 0) {
                // Drained before the check: a close during the check then queues a new event and
                // wakes poll() again, while draining afterwards could swallow it.
                DrainCloses();
                ReleaseStaleClaim(pty_.slave(), pty_.slavePath());
            }
            // Done in every round, whatever woke poll(), because a delayed reply comes due through
            // a plain timeout with no descriptor ready.
            ReleaseDue();
            if (!outgoing_.empty() && !Flush()) {
                return Fatal("write");
            }
        }
    }

  private:
    int Timeout() const {
        // With nothing scheduled, -1 lets poll() wait without limit for a descriptor.
        if (scheduled_.empty()) {
            return -1;
        }
        // Rounded up: with 0.4 ms left poll() waits 1 ms, where rounding down to 0 would make the
        // loop spin until the reply is due. An overdue reply gives 0, as a negative timeout would
        // wait without end.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(scheduled_.front().due - Clock::now());
        return left.count() < 0 ? 0 : static_cast<int>(left.count());
    }

    // Returns an exit code when the run must end.
    std::optional<int> Receive() {
        std::uint8_t buffer[4096];
        const ssize_t got = ::read(pty_.master(), buffer, sizeof buffer);
        if (got < 0) {
            // Nothing to read after all, or a signal came first; the loop simply polls again.
            if (errno == EAGAIN || errno == EINTR) {
                return std::nullopt;
            }
            return Fatal("read");
        }
        if (got == 0) {
            return Fatal("the pseudo-terminal closed", 0);
        }
        // One read can yield several events, handled in the order given. The reference is not
        // const because the reply is moved out of the event below.
        for (auto& event : model_.Feed(std::span(buffer, static_cast<std::size_t>(got)))) {
            if (event.kind == sim::Event::Kind::kSkipped) {
                std::printf("sim: skipped %s\n", sim::HexBytes(event.received).c_str());
                continue;
            }
            std::printf("sim: got %s (%s)\n", sim::HexBytes(event.received).c_str(),
                        event.what.c_str());
            // Checked before the reply is scheduled, so this frame gets none. Skipped bytes never
            // reach this point and do not set it off.
            if (options_.vanish) {
                std::printf("sim: vanishing\n");
                Leave();
                return 0;
            }
            if (event.reply.empty()) {
                std::printf("sim: no reply\n");
                continue;
            }
            // The delay counts from the frame's own arrival, not from the reply before it: with
            // --delay 500, two frames read together are both answered about 500 ms later.
            scheduled_.push_back({Clock::now() + std::chrono::milliseconds(options_.delayMs),
                                  std::move(event.reply)});
            ReleaseDue();  // without a delay, each reply is traced right after its frame
        }
        return std::nullopt;
    }

    // The "sent" line marks the move into outgoing_; on a full line the bytes themselves may leave
    // later. Tracing and copying come before pop_front(), which ends the life of the referenced
    // reply.
    void ReleaseDue() {
        const auto now = Clock::now();
        while (!scheduled_.empty() && scheduled_.front().due <= now) {
            const auto& reply = scheduled_.front().reply;
            std::printf("sim: sent %s\n", Traced(reply).c_str());
            outgoing_.insert(outgoing_.end(), reply.begin(), reply.end());
            scheduled_.pop_front();
        }
    }

    // Writes what the line takes now; the rest waits for POLLOUT.
    bool Flush() {
        while (!outgoing_.empty()) {
            // May take only a part: if 1500 of 2000 bytes go, those are erased and the loop offers
            // the other 500, until all are gone or the line reports EAGAIN.
            const ssize_t wrote = ::write(pty_.master(), outgoing_.data(), outgoing_.size());
            if (wrote < 0) {
                if (errno == EINTR) {
                    continue;
                }
                if (errno != EAGAIN) {
                    return false;
                }
                // Said once for each jam: the flag stays set until a Flush() has emptied the
                // queue.
                if (!lineFull_) {
                    // Worth a line: the program is not reading and replies pile up.
                    std::printf("sim: line full, %zu bytes wait\n", outgoing_.size());
                    lineFull_ = true;
                }
                return true;
            }
            outgoing_.erase(outgoing_.begin(), outgoing_.begin() + wrote);
        }
        lineFull_ = false;
        return true;
    }

    // Only the wake-up matters, so the events are read and dropped. The descriptor is
    // non-blocking, which ends the loop once the queue is empty.
    void DrainCloses() {
        alignas(inotify_event) char events[4096];
        while (::read(closes_, events, sizeof events) > 0) {
        }
    }

    // The entry goes first and the guard is dismissed last, so a kill between the two still finds
    // the guard in place.
    void Leave() {
        sim::RemovePortIfOurs(entry_, pty_.slavePath());
        guard_.Dismiss();
    }

    // The default argument takes errno at the moment of the call, before any output here can
    // change it. The result is the exit code, so callers can return it directly.
    int Fatal(const char* what, int error = errno) {
        if (error != 0) {
            std::fprintf(stderr, "lumiforge-sim: %s: %s\n", what, std::strerror(error));
        } else {
            std::fprintf(stderr, "lumiforge-sim: %s\n", what);
        }
        Leave();
        return 1;
    }

    const Options& options_;
    const sim::Pty& pty_;
    std::filesystem::path entry_;
    sim::EntryGuard& guard_;
    sim::ProjectorModel model_;
    int closes_;
    std::deque<Scheduled> scheduled_;
    sim::Bytes outgoing_;
    bool lineFull_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    // A closed standard descriptor would otherwise be taken by the pseudo-
    // terminal, and the simulator's lines would reach the program under test.
    if (!platform::console::OpenMissingStandardDescriptors()) {
        return 1;
    }
    // Line by line even into a pipe: whoever watches must see each line as it happens.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    int exitCode = 0;
    // Whenever no options come back, exitCode has been set: 0 after --help, 2 after a bad option.
    const auto options = ParseArguments(argc, argv, exitCode);
    if (!options) {
        return exitCode;
    }
    // Done before the port is entered: a signal that arrives during the set-up waits in the pipe,
    // and Run() then removes the entry on its way out.
    if (!InstallSignalHandlers()) {
        std::fprintf(stderr, "lumiforge-sim: cannot set up signal handling: %s\n",
                     std::strerror(errno));
        return 1;
    }

    // An optional, so that Open() can throw inside the try block while the pseudo-terminal lives
    // on until main ends, after the server that refers to it.
    std::optional<sim::Pty> pty;
    try {
        pty.emplace(sim::Pty::Open());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "lumiforge-sim: cannot make a pseudo-terminal: %s\n", error.what());
        return 1;
    }

    const std::string name = platform::ComEntryName(options->com);
    const std::filesystem::path entry = platform::PortsFolder() / name;
    std::optional<std::filesystem::path> displaced;
    try {
        displaced = sim::EnterPort(entry, pty->slavePath());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "lumiforge-sim: cannot enter %s in the ports folder: %s\n",
                     name.c_str(), error.what());
        return 1;
    }
    if (displaced) {
        std::fprintf(stderr,
                     "lumiforge-sim: %s led to %s, which is still there (another simulator?); "
                     "it now leads here\n",
                     name.c_str(), displaced->c_str());
    }
    sim::EntryGuard guard;
    // A failure here is only a warning. Every return from Run() passes through Leave(), which
    // removes the entry; the guard matters for a kill that cannot be caught.
    if (!guard.Start(entry, pty->slavePath())) {
        std::fprintf(stderr, "lumiforge-sim: warning: cannot guard %s against a kill: %s\n",
                     name.c_str(), std::strerror(errno));
    }

    // Watching starts before the ready line, so no close after it goes unseen.
    Server server(*options, *pty, entry, guard);
    std::printf("lumiforge-sim: %s -> %s\n", name.c_str(), pty->slavePath().c_str());
    return server.Run();
}
