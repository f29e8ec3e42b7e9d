// The port watcher over a real ports folder, real pseudo-terminals, a device
// folder of its own and the real simulator: what arrives and leaves, each
// exactly once, and nothing for what lies outside the COM namespace. Where a
// test expects nothing, it makes a marker port arrive afterwards and checks
// that the marker is all that came: the kernel queues events in order.
// Built-in nodes are real character devices of a USB-serial number that the
// test's own table of terminal drivers lists.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/port_names.h"
#include "platform/port_watcher.h"
#include "support/child_process.h"
#include "support/isolated_ports.h"
#include "support/pty_pair.h"
#include "support/scoped_config_home.h"
#include "support/sim_process.h"

namespace {

namespace fs = std::filesystem;
using test_support::PtyPair;
using Strings = std::vector<std::string>;

constexpr unsigned kMarker = 250;
constexpr auto kDeadline = std::chrono::seconds(5);
constexpr unsigned kUsbSerialMajor = 188;

// Waits until count changes came ("+COM7" for an arrival, "-COM7" for a
// removal) or the deadline passed.
Strings Await(platform::PortWatcher& watcher, size_t count,
              std::chrono::milliseconds deadline = kDeadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    Strings seen;
    while (seen.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd fd{watcher.Descriptor(), POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        for (const auto& change : watcher.TakeChanges()) {
            const bool arrival = change.kind == platform::PortChange::Kind::kArrival;
            seen.push_back((arrival ? "+" : "-") + change.name);
        }
    }
    return seen;
}

class PortWatcherTest : public ::testing::Test {
  protected:
    PortWatcherTest() {
        fs::create_directories(devices_);
        platform::SetDeviceRootForTesting(devices_);
        // The machine's own table, and a USB-serial driver for the test's nodes.
        std::ifstream machine("/proc/tty/drivers");
        std::ofstream(drivers_) << machine.rdbuf()
                                << "usbserial            /dev/ttyUSB   188 0-511 serial\n";
        platform::SetTtyDriverTableForTesting(drivers_);
        std::ofstream{consoles_};
        platform::SetConsoleListForTesting(consoles_);
    }
    ~PortWatcherTest() override {
        platform::SetDeviceRootForTesting(test_support::IsolatedDeviceRoot());
        platform::SetTtyDriverTableForTesting({});
        platform::SetConsoleListForTesting({});
    }

    fs::path Folder() const { return platform::PortsFolder(); }
    fs::path Entry(unsigned n) const { return Folder() / platform::ComEntryName(n); }
    fs::path Node(const char* name) const { return devices_ / name; }

    void Start() { ASSERT_TRUE(watcher_.Start()); }

    void Link(unsigned n, const fs::path& target) const {
        fs::create_directories(Folder());
        fs::create_symlink(target, Entry(n));
    }
    // As a careful tool does it: a temporary name first, then one rename.
    void LinkByRename(unsigned n, const fs::path& target) const {
        fs::create_directories(Folder());
        const fs::path temporary = Folder() / (".COM" + std::to_string(n) + ".new");
        fs::create_symlink(target, temporary);
        fs::rename(temporary, Entry(n));
    }
    // A USB-serial adapter's node, as the kernel makes it; making one needs
    // root (CAP_MKNOD), and a test that cannot is skipped by the caller.
    static bool MakeNode(const fs::path& path, unsigned minorNumber = 0) {
        return ::mknod(path.c_str(), S_IFCHR | 0600, makedev(kUsbSerialMajor, minorNumber)) == 0;
    }

    bool CanMakeNodes() const {
        const fs::path probe = home_.path() / "probe";
        const bool made = MakeNode(probe);
        fs::remove(probe);
        return made;
    }

    Strings Await(size_t count) { return ::Await(watcher_, count); }

    // Everything that came before the marker port arrived, and the marker.
    Strings UntilMarker() {
        marker_ = std::make_unique<PtyPair>();
        Link(kMarker, marker_->SlavePath());
        return Until("+" + platform::ComEntryName(kMarker));
    }
    static Strings MarkerOnly() { return {"+" + platform::ComEntryName(kMarker)}; }
    // Everything that came before the marker port left again, and its leaving.
    Strings UntilMarkerGone() {
        fs::remove(Entry(kMarker));
        return Until("-" + platform::ComEntryName(kMarker));
    }

    Strings Until(const std::string& wanted) {
        Strings seen;
        while (seen.empty() || seen.back() != wanted) {
            const Strings more = Await(1);
            if (more.empty()) {
                ADD_FAILURE() << "the marker never came";
                break;
            }
            seen.insert(seen.end(), more.begin(), more.end());
        }
        return seen;
    }

    // A freed terminal number goes to the next pair made anywhere on the
    // machine: pairs are made until one gets it back.
    std::unique_ptr<PtyPair> PairNumbered(const fs::path& slave) {
        auto pair = test_support::PairNumbered(slave, bystanders_);
        EXPECT_NE(pair, nullptr) << "another process kept " << slave;
        return pair;
    }

    test_support::ScopedConfigHome home_;
    fs::path devices_ = home_.path() / "dev";
    fs::path drivers_ = home_.path() / "drivers";
    fs::path consoles_ = home_.path() / "consoles";
    platform::PortWatcher watcher_;
    std::unique_ptr<PtyPair> marker_;
    std::vector<std::unique_ptr<PtyPair>> bystanders_;
};

TEST_F(PortWatcherTest, PortsPresentAtTheStartAreNoNews) {
    if (!CanMakeNodes()) {
        GTEST_SKIP() << "making device nodes needs root";
    }
    PtyPair pty;
    Link(7, pty.SlavePath());
    ASSERT_TRUE(MakeNode(Node("ttyUSB0")));
    Start();
    EXPECT_EQ(watcher_.Ports(), (Strings{"COM7", "COM33"}));
    EXPECT_EQ(UntilMarker(), MarkerOnly());
}

TEST_F(PortWatcherTest, EntryMadeDirectlyArrivesAndLeavesWhenRemoved) {
    fs::create_directories(Folder());
    Start();
    PtyPair pty;
    Link(7, pty.SlavePath());
    EXPECT_EQ(Await(1), Strings{"+COM7"});
    fs::remove(Entry(7));
    EXPECT_EQ(Await(1), Strings{"-COM7"});
}

TEST_F(PortWatcherTest, EntryRenamedIntoPlaceArrivesOnceUnderItsOwnName) {
    fs::create_directories(Folder());
    Start();
    PtyPair pty;
    LinkByRename(12, pty.SlavePath());
    EXPECT_EQ(UntilMarker(), (Strings{"+COM12", "+COM250"}));
}

TEST_F(PortWatcherTest, FarEndClosingRemovesThePortAndTheStaleEntryAddsNothing) {
    PtyPair pty;
    Link(7, pty.SlavePath());
    Start();
    pty.CloseMaster();
    EXPECT_EQ(Await(1), Strings{"-COM7"});
    fs::remove(Entry(7));
    EXPECT_EQ(UntilMarker(), MarkerOnly()) << "one removal, not two";
}

TEST_F(PortWatcherTest, FarEndClosingWhileThePortIsOpenRemovesIt) {
    PtyPair pty;
    Link(7, pty.SlavePath());
    const int port = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(port, 0);
    Start();
    pty.CloseMaster();
    EXPECT_EQ(Await(1), Strings{"-COM7"});
    ::close(port);
}

TEST_F(PortWatcherTest, PortsFolderCreatedLateIsFollowed) {
    ASSERT_FALSE(fs::exists(Folder().parent_path())) << "neither the folder nor its parent yet";
    Start();
    PtyPair pty;
    Link(3, pty.SlavePath());  // makes the parent, the folder and the entry at once
    EXPECT_EQ(Await(1), Strings{"+COM3"});
    fs::remove_all(Folder());
    EXPECT_EQ(Await(1), Strings{"-COM3"});
    LinkByRename(4, pty.SlavePath());
    EXPECT_EQ(Await(1), Strings{"+COM4"}) << "the folder made again is followed again";
}

TEST_F(PortWatcherTest, PseudoTerminalsOutsideTheNamespaceSendNothing) {
    PtyPair port;
    Link(7, port.SlavePath());  // so the watcher looks at the terminals' folder
    Start();
    {
        PtyPair terminalElsewhere;
        terminalElsewhere.CloseMaster();
    }
    EXPECT_EQ(UntilMarker(), MarkerOnly());
}

TEST_F(PortWatcherTest, NamesThatAreNotExactlyComAndANumberSendNothing) {
    fs::create_directories(Folder());
    Start();
    PtyPair pty;
    // Only COM0 to COM254 are scanned; a larger number does not even fit.
    for (const char* name : {"com7", "COM07", "COM", "COM7.tmp", "LPT1", ".COM8.new", "COM-1",
                             "COM255", "COM4294967295", "COM99999999999"}) {
        fs::create_symlink(pty.SlavePath(), Folder() / name);
    }
    EXPECT_EQ(UntilMarker(), MarkerOnly());
    for (const auto& entry : fs::directory_iterator(Folder())) {
        if (entry.path() != Entry(kMarker)) {
            fs::remove(entry.path());
        }
    }
    EXPECT_EQ(UntilMarkerGone(), Strings{"-COM250"});
}

TEST_F(PortWatcherTest, TheHighestAndLowestScannedNumbersArrive) {
    fs::create_directories(Folder());
    Start();
    PtyPair pty;
    Link(254, pty.SlavePath());
    Link(0, pty.SlavePath());
    EXPECT_EQ(Await(2), (Strings{"+COM254", "+COM0"}));
}

// All of these are queued before the watcher reads any of them.
TEST_F(PortWatcherTest, ChangesReadTogetherComeInTheOrderTheyHappened) {
    PtyPair first;
    PtyPair second;
    PtyPair third;
    Link(3, first.SlavePath());
    Start();
    Link(9, second.SlavePath());
    fs::remove(Entry(3));
    Link(5, third.SlavePath());
    EXPECT_EQ(Await(3), (Strings{"+COM9", "-COM3", "+COM5"}));
}

// A simulator restarted while the watcher was busy: its terminal goes, its
// entry goes, a new terminal and entry come, all read at once. The look made
// for the first of these already sees the new port; the entry's going, queued
// before that look, is no second removal of it.
TEST_F(PortWatcherTest, PortReplacedWithinOneReadLeavesAndArrivesOnce) {
    auto first = std::make_unique<PtyPair>();
    PtyPair second;  // made first, so its number differs from the first's
    Link(7, first->SlavePath());
    Start();
    first->CloseMaster();
    fs::remove(Entry(7));
    LinkByRename(7, second.SlavePath());
    EXPECT_EQ(UntilMarker(), (Strings{"-COM7", "+COM7", "+COM250"}));
}

struct NodeCase {
    const char* node;
    const char* port;  // null: not a built-in name
};

class BuiltInNodeTest : public PortWatcherTest, public ::testing::WithParamInterface<NodeCase> {};

TEST_P(BuiltInNodeTest, NodeAppearingAndVanishingInTheDeviceFolder) {
    if (!CanMakeNodes()) {
        GTEST_SKIP() << "making device nodes needs root";
    }
    Start();
    ASSERT_TRUE(MakeNode(Node(GetParam().node)));
    if (GetParam().port == nullptr) {
        EXPECT_EQ(UntilMarker(), MarkerOnly());
        return;
    }
    EXPECT_EQ(Await(1), Strings{std::string("+") + GetParam().port});
    fs::remove(Node(GetParam().node));
    EXPECT_EQ(Await(1), Strings{std::string("-") + GetParam().port});
}

INSTANTIATE_TEST_SUITE_P(Nodes, BuiltInNodeTest,
                         ::testing::Values(NodeCase{"ttyS0", "COM1"}, NodeCase{"ttyS31", "COM32"},
                                           NodeCase{"ttyUSB0", "COM33"},
                                           NodeCase{"ttyUSB5", "COM38"},
                                           NodeCase{"ttyACM0", "COM65"},
                                           NodeCase{"ttyACM31", "COM96"},
                                           NodeCase{"ttyS32", nullptr}, NodeCase{"ttyUSB", nullptr},
                                           NodeCase{"tty0", nullptr}, NodeCase{"ttyAMA0", nullptr},
                                           NodeCase{"ttyUSB01", nullptr}));

TEST_F(PortWatcherTest, AnEntryShadowsItsBuiltInName) {
    if (!CanMakeNodes()) {
        GTEST_SKIP() << "making device nodes needs root";
    }
    PtyPair pty;
    Link(33, pty.SlavePath());
    Start();
    ASSERT_TRUE(MakeNode(Node("ttyUSB0")));
    fs::remove(Node("ttyUSB0"));
    EXPECT_EQ(UntilMarker(), MarkerOnly()) << "COM33 is the entry's, whatever /dev holds";

    ASSERT_TRUE(MakeNode(Node("ttyUSB0")));
    fs::remove(Entry(33));
    EXPECT_EQ(Await(2), (Strings{"-COM33", "+COM33"})) << "the built-in device takes the name";
}

TEST_F(PortWatcherTest, EntryRenamedOverAnotherLeavesAndArrivesWithItsNewDevice) {
    PtyPair first;
    PtyPair second;
    Link(7, first.SlavePath());
    Start();
    LinkByRename(7, second.SlavePath());
    EXPECT_EQ(Await(2), (Strings{"-COM7", "+COM7"}));
    LinkByRename(7, second.SlavePath());
    EXPECT_EQ(UntilMarker(), MarkerOnly()) << "a fresh link to the same device is no news";
}

struct ReplacementCase {
    const char* how;
    bool goneBeforeStart;  // the watcher starts on an entry that already dangles
    bool entryMadeAgain;   // as the simulator does; a crashed one leaves its entry
    Strings expected;      // before the marker
};

void PrintTo(const ReplacementCase& replacement, std::ostream* out) {
    *out << replacement.how;
}

class ReplacedTerminalTest : public PortWatcherTest,
                             public ::testing::WithParamInterface<ReplacementCase> {};

// The old pair and the new one look alike to stat (same folder, inode and
// device number). A new pair on the freed number, not made anyone's
// controlling terminal, stands for a terminal another session is still setting
// up: behind the entry that outlived its terminal it is no port; behind an
// entry made again for it, it is.
TEST_P(ReplacedTerminalTest, NewPairOnTheFreedNumber) {
    auto first = std::make_unique<PtyPair>();
    const fs::path slave = first->SlavePath();
    Link(7, slave);
    if (GetParam().goneBeforeStart) {
        first->CloseMaster();
    }
    Start();
    if (!GetParam().goneBeforeStart) {
        first->CloseMaster();
    }
    if (GetParam().entryMadeAgain) {
        fs::remove(Entry(7));
    }
    const auto second = PairNumbered(slave);
    ASSERT_NE(second, nullptr);
    if (GetParam().entryMadeAgain) {
        Link(7, second->SlavePath());
    }
    Strings expected = GetParam().expected;
    expected.push_back("+" + platform::ComEntryName(kMarker));
    EXPECT_EQ(UntilMarker(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Replacements, ReplacedTerminalTest,
    ::testing::Values(ReplacementCase{"EntryMadeAgain", false, true, {"-COM7", "+COM7"}},
                      ReplacementCase{"EntryKept", false, false, {"-COM7"}},
                      ReplacementCase{"EntryKeptAndDanglingAtTheStart", true, false, {}},
                      ReplacementCase{"DanglingAtTheStartEntryMadeAgain", true, true, {"+COM7"}}),
    [](const auto& info) { return std::string(info.param.how); });

// A link of the entry's chain: a path under the test's device-link folder, to
// another such path or, for "@1" and "@2", to one of two pseudo-terminals.
struct ChainLink {
    const char* path;
    const char* to;
};

struct ChainCase {
    const char* how;
    const char* entryTo;
    std::vector<ChainLink> before;  // made before the watcher starts
    std::vector<ChainLink> after;   // made (or turned) afterwards, as udev does
    Strings expected;
};

void PrintTo(const ChainCase& chain, std::ostream* out) {
    *out << chain.how;
}

class LinkChainTest : public PortWatcherTest, public ::testing::WithParamInterface<ChainCase> {
  protected:
    // Like udev: folders as needed, a temporary link, one rename into place.
    void MakeLink(const ChainLink& link) const {
        const fs::path path = links_ / link.path;
        fs::create_directories(path.parent_path());
        const fs::path temporary = path.parent_path() / ".new";
        fs::create_symlink(Target(link.to), temporary);
        fs::rename(temporary, path);
    }
    fs::path Target(const std::string& to) const {
        return to == "@1" ? first_.SlavePath() : to == "@2" ? second_.SlavePath() : fs::path(to);
    }

    fs::path links_ = home_.path() / "devlinks";
    PtyPair first_;
    PtyPair second_;
};

TEST_P(LinkChainTest, ChangesAnywhereAlongTheEntrysLinksAreFollowed) {
    fs::create_directories(links_);
    Link(7, links_ / GetParam().entryTo);
    for (const ChainLink& link : GetParam().before) {
        MakeLink(link);
    }
    Start();
    for (const ChainLink& link : GetParam().after) {
        MakeLink(link);
    }
    EXPECT_EQ(Await(GetParam().expected.size()), GetParam().expected);
    EXPECT_EQ(UntilMarker(), MarkerOnly()) << "reported once";
}

INSTANTIATE_TEST_SUITE_P(Chains, LinkChainTest,
                         ::testing::Values(ChainCase{"LinkInAFolderMadeLater",
                                                     "serial/by-id/adapter",
                                                     {},
                                                     {{"serial/by-id/adapter", "@1"}},
                                                     {"+COM7"}},
                                           ChainCase{"SecondLinkInAFolderMadeLater",
                                                     "by-path/usb-0",
                                                     {{"by-path/usb-0", "../serial/by-id/adapter"}},
                                                     {{"serial/by-id/adapter", "@1"}},
                                                     {"+COM7"}},
                                           ChainCase{"MiddleLinkTurnedToAnotherDevice",
                                                     "by-path/usb-0",
                                                     {{"by-path/usb-0", "../serial/by-id/adapter"},
                                                      {"serial/by-id/adapter", "@1"}},
                                                     {{"by-path/usb-0", "@2"}},
                                                     {"-COM7", "+COM7"}}),
                         [](const auto& info) { return std::string(info.param.how); });

enum class Made { kNothing, kFifo, kFolder, kFile };

struct NotAPortCase {
    const char* how;
    const char* device;  // an existing path, or null for one the test makes
    Made made;
};

void PrintTo(const NotAPortCase& notAPort, std::ostream* out) {
    *out << notAPort.how;
}

class NotAPortTest : public PortWatcherTest, public ::testing::WithParamInterface<NotAPortCase> {
  protected:
    fs::path Device() const {
        if (GetParam().device != nullptr) {
            return GetParam().device;
        }
        const fs::path made = home_.path() / "made";
        switch (GetParam().made) {
            case Made::kFifo:
                ::mkfifo(made.c_str(), 0600);
                break;
            case Made::kFolder:
                fs::create_directories(made);
                break;
            case Made::kFile:
                std::ofstream(made).put('\n');
                break;
            case Made::kNothing:
                break;
        }
        return made;
    }
};

// As the port layer decides, on the device number alone: the watcher never
// opens what it looks at. What is no port neither arrives nor, when its entry
// goes, leaves (which would close the operator's port).
TEST_P(NotAPortTest, EntryLeadingToItComingAndGoingSendsNothing) {
    fs::create_directories(Folder());
    Start();
    Link(9, Device());
    EXPECT_EQ(UntilMarker(), MarkerOnly());
    fs::remove(Entry(9));
    EXPECT_EQ(UntilMarkerGone(), Strings{"-COM250"});
}

INSTANTIATE_TEST_SUITE_P(
    Devices, NotAPortTest,
    ::testing::Values(NotAPortCase{"Console", "/dev/console", Made::kNothing},
                      NotAPortCase{"ControllingTerminalAlias", "/dev/tty", Made::kNothing},
                      NotAPortCase{"Multiplexor", "/dev/ptmx", Made::kNothing},
                      NotAPortCase{"MultiplexorInPts", "/dev/pts/ptmx", Made::kNothing},
                      NotAPortCase{"NullDevice", "/dev/null", Made::kNothing},
                      NotAPortCase{"Fifo", nullptr, Made::kFifo},
                      NotAPortCase{"Folder", nullptr, Made::kFolder},
                      NotAPortCase{"PlainFile", nullptr, Made::kFile}),
    [](const auto& info) { return std::string(info.param.how); });

struct ChainLengthCase {
    int links;  // the entry included
    bool reaches;
};

void PrintTo(const ChainLengthCase& chain, std::ostream* out) {
    *out << chain.links << " links";
}

class ChainLengthTest : public PortWatcherTest,
                        public ::testing::WithParamInterface<ChainLengthCase> {};

// The kernel follows at most 40 links in one lookup; opening through more
// fails with ELOOP, so such an entry is no port.
TEST_P(ChainLengthTest, EntryReachesItsTerminalOnlyThroughAsManyLinksAsTheKernelFollows) {
    PtyPair pty;
    const fs::path hops = home_.path() / "hops";
    fs::create_directories(hops);
    fs::path next = pty.SlavePath();
    for (int hop = GetParam().links - 1; hop > 0; --hop) {
        const fs::path link = hops / ("hop" + std::to_string(hop));
        fs::create_symlink(next, link);
        next = link;
    }
    fs::create_directories(Folder());
    Start();
    Link(9, next);
    struct stat st {};
    ASSERT_EQ(::stat(Entry(9).c_str(), &st) == 0, GetParam().reaches) << "as the kernel sees it";
    const Strings expected = GetParam().reaches ? Strings{"+COM9", "+COM250"} : Strings{"+COM250"};
    EXPECT_EQ(UntilMarker(), expected);
}

INSTANTIATE_TEST_SUITE_P(Chains, ChainLengthTest,
                         ::testing::Values(ChainLengthCase{40, true}, ChainLengthCase{41, false},
                                           ChainLengthCase{46, false}));

// A shell's terminal is not a port while the shell has it; once its session
// ends it is a free pseudo-terminal like the simulator's, and arrives.
TEST_F(PortWatcherTest, TerminalInUseArrivesOnlyWhenItsSessionEnds) {
    fs::create_directories(Folder());
    Start();
    PtyPair terminal;
    test_support::SessionOn shell(terminal.SlavePath());
    ASSERT_TRUE(shell.ok());
    Link(7, terminal.SlavePath());
    EXPECT_EQ(UntilMarker(), MarkerOnly()) << "a terminal in use is no port";
    shell.End();
    EXPECT_EQ(Await(1), Strings{"+COM7"});
}

// A session may end while the watcher judges its terminal, before the watch
// for the terminal's last close is in place. Here a whole folder of entries
// comes at once (renamed into place), so the watcher judges COM0's terminal
// first and walks every other name before it sets its watches; each round ends
// the session a little later, spreading the rounds over that look. None
// depends on when: the end is never missed.
TEST_F(PortWatcherTest, TerminalWhoseSessionEndsWhileItIsJudgedArrives) {
    constexpr int kRounds = 40;
    constexpr auto kSpread = std::chrono::microseconds(100);
    const fs::path ready = Folder().parent_path() / "ready";
    for (int round = 0; round < kRounds && !HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        fs::create_directories(ready);
        platform::PortWatcher watcher;
        ASSERT_TRUE(watcher.Start());
        PtyPair terminal;
        test_support::SessionOn shell(terminal.SlavePath());
        ASSERT_TRUE(shell.ok());
        fs::create_symlink(terminal.SlavePath(), ready / "COM0");
        std::thread ending([&] {
            fs::rename(ready, Folder());
            std::this_thread::sleep_for(kSpread * round);
            shell.End();
        });
        const Strings arrived = ::Await(watcher, 1);
        ending.join();
        EXPECT_EQ(arrived, Strings{"+COM0"});
        fs::remove_all(Folder());
    }
}

// The number of a simulator that died without removing its entry goes to the
// next terminal opened anywhere: that one is not "Detected", and so its end
// cannot close the operator's port.
TEST_F(PortWatcherTest, StaleEntryReachingANewShellsTerminalSendsNothing) {
    auto simulator = std::make_unique<PtyPair>();
    const fs::path slave = simulator->SlavePath();
    Link(7, slave);
    Start();
    simulator->CloseMaster();
    EXPECT_EQ(Await(1), Strings{"-COM7"});
    const auto terminal = PairNumbered(slave);
    ASSERT_NE(terminal, nullptr);
    test_support::SessionOn shell(terminal->SlavePath());
    ASSERT_TRUE(shell.ok());
    EXPECT_EQ(UntilMarker(), MarkerOnly());
}

// An adapter plugged in again is the same port coming back; only a terminal
// number that is given to someone else is not (see below).
TEST_F(PortWatcherTest, DanglingEntryArrivesWhenItsDeviceAppears) {
    if (!CanMakeNodes()) {
        GTEST_SKIP() << "making device nodes needs root";
    }
    Link(5, Node("ttyUSB3"));
    Start();
    EXPECT_EQ(watcher_.Ports(), Strings{});
    ASSERT_TRUE(MakeNode(Node("ttyUSB3"), 3));
    EXPECT_EQ(Await(2), (Strings{"+COM5", "+COM36"}));
}

TEST_F(PortWatcherTest, SimulatorStartingAndEndingIsOneArrivalAndOneRemoval) {
    Start();
    auto sim = std::make_unique<test_support::SimProcess>();
    EXPECT_EQ(Await(1), Strings{"+COM7"});
    EXPECT_EQ(sim->Stop(), 0);
    EXPECT_EQ(Await(1), Strings{"-COM7"});
    EXPECT_EQ(UntilMarker(), MarkerOnly()) << "entry and terminal went: still one removal";
}

// The ports folder is a path, not a folder: what counts is whatever stands at
// $XDG_CONFIG_HOME/Tarvesk Projector/ports now, through any link on the way.
class MovedFolderTest : public PortWatcherTest {
  protected:
    fs::path Above() const { return Folder().parent_path(); }  // .../Tarvesk Projector
    PtyPair first_;
    PtyPair second_;
};

TEST_F(MovedFolderTest, FolderAboveMovedAsideAndMadeAgain) {
    Link(7, first_.SlavePath());
    Start();
    fs::rename(Above(), home_.path() / "old");
    EXPECT_EQ(Await(1), Strings{"-COM7"});
    Link(9, second_.SlavePath());  // makes the folders again
    EXPECT_EQ(Await(1), Strings{"+COM9"});
    fs::remove(home_.path() / "old" / "ports" / "COM7");
    fs::create_symlink(first_.SlavePath(), home_.path() / "old" / "ports" / "COM8");
    EXPECT_EQ(UntilMarker(), MarkerOnly()) << "the old folder is no longer the ports folder";
    fs::remove(Entry(9));
    EXPECT_EQ(Await(1), Strings{"-COM9"});
}

// Moving a folder changes the times of no link inside it: an entry that outlived
// its terminal stays stale however the folders above it move.
TEST_F(MovedFolderTest, StaleEntryStaysStaleWhenItsFolderMovesAwayAndBack) {
    auto simulator = std::make_unique<PtyPair>();
    const fs::path slave = simulator->SlavePath();
    Link(7, slave);
    Start();
    simulator->CloseMaster();
    EXPECT_EQ(Await(1), Strings{"-COM7"});
    const auto terminal = PairNumbered(slave);
    ASSERT_NE(terminal, nullptr);
    for (const fs::path& moved : {Folder(), Above()}) {
        SCOPED_TRACE(moved);
        fs::rename(moved, home_.path() / "aside");
        fs::rename(home_.path() / "aside", moved);
        EXPECT_EQ(UntilMarker(), MarkerOnly());
        EXPECT_EQ(UntilMarkerGone(), Strings{"-COM250"});
    }
}

// As an operator's `mv "Tarvesk Projector" old; mkdir -p "Tarvesk Projector/ports"`
// with a simulator entering its port right after, all while the watcher reads:
// a look may find the folder gone while it is being made again. Whichever way
// the two interleave, the new folder is followed; a round takes milliseconds,
// and a look that missed the new folder would leave one waiting for its whole
// deadline.
TEST_F(MovedFolderTest, FolderAboveMovedAwayAndMadeAgainAtOnce) {
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds && !HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        test_support::ScopedConfigHome home;
        fs::create_directories(Folder());
        platform::PortWatcher watcher;
        ASSERT_TRUE(watcher.Start());
        std::thread moving([&] {
            fs::rename(Above(), home.path() / "old");
            LinkByRename(8, first_.SlavePath());  // makes the folders again
        });
        const Strings entered = ::Await(watcher, 1);
        moving.join();
        EXPECT_EQ(entered, Strings{"+COM8"});

        // Then the ports folder gives way to a link to another folder, as
        // `ln -s other ports.tmp; mv -T ports.tmp ports` does once it is free.
        const fs::path other = home.path() / "other";
        fs::create_directories(other);
        fs::create_symlink(second_.SlavePath(), other / "COM12");
        std::thread turning([&] {
            fs::rename(Folder(), Above() / "ports.gone");
            fs::create_symlink(other, Above() / "ports.tmp");
            fs::rename(Above() / "ports.tmp", Folder());
        });
        const Strings turned = ::Await(watcher, 2);
        turning.join();
        EXPECT_EQ(turned, (Strings{"-COM8", "+COM12"}));
    }
}

TEST_F(MovedFolderTest, LinkedFolderTurnedToAnother) {
    const fs::path a = home_.path() / "a";
    const fs::path b = home_.path() / "b";
    fs::create_directories(a / "ports");
    fs::create_directories(b / "ports");
    fs::create_symlink(first_.SlavePath(), a / "ports" / "COM7");
    fs::create_symlink(second_.SlavePath(), b / "ports" / "COM8");
    fs::create_symlink("a", Above());
    Start();
    EXPECT_EQ(watcher_.Ports(), Strings{"COM7"});
    // As ln -sfn does it: a new link renamed over the old one.
    fs::create_symlink("b", home_.path() / "turning");
    fs::rename(home_.path() / "turning", Above());
    EXPECT_EQ(Await(2), (Strings{"-COM7", "+COM8"}));
    fs::remove(a / "ports" / "COM7");
    Link(9, first_.SlavePath());  // into b, through the link
    EXPECT_EQ(UntilMarker(), (Strings{"+COM9", "+COM250"}));
}

TEST_F(MovedFolderTest, FolderALinkLeadsToMovedAway) {
    const fs::path store = home_.path() / "store";
    fs::create_directories(store);
    fs::create_directories(Above());
    fs::create_symlink(store, Folder());
    Link(7, first_.SlavePath());
    Start();
    fs::rename(store, home_.path() / "elsewhere");
    EXPECT_EQ(Await(1), Strings{"-COM7"});
    fs::create_directories(store);
    Link(9, second_.SlavePath());
    EXPECT_EQ(Await(1), Strings{"+COM9"});
}

struct ModeCase {
    const char* how;
    bool above;  // the folder above the ports folder, or the ports folder itself
    fs::perms mode;
    bool resolves;            // its names still resolve for its owner
    bool atTheStart = false;  // the mode the watcher starts with
};

void PrintTo(const ModeCase& mode, std::ostream* out) {
    *out << mode.how;
}

class FolderModeTest : public PortWatcherTest, public ::testing::WithParamInterface<ModeCase> {};

// A folder that its user can no longer search hides the names in it, as the
// port layer finds when it opens them: a port there leaves, and arrives again
// once the folder may be searched. Root passes any mode, so the steps run as
// nobody, who owns the folders.
TEST_P(FolderModeTest, PortsBehindAFolderThatCannotBeSearchedLeaveAndComeBack) {
    PtyPair pty;
    PtyPair marker;
    Link(7, pty.SlavePath());
    const fs::path above = Folder().parent_path();
    const fs::path changed = GetParam().above ? above : Folder();
    for (const fs::path& folder : {home_.path(), above, Folder()}) {
        fs::permissions(folder, fs::perms(0755));
    }
    if (::geteuid() == 0) {
        for (const fs::path& folder : {above, Folder()}) {
            ASSERT_EQ(::chown(folder.c_str(), test_support::kNobody, test_support::kNogroup), 0);
        }
    }
    const int code = test_support::AsUnprivilegedUser([&] {
        const bool hidden = !GetParam().resolves;
        if (GetParam().atTheStart) {
            fs::permissions(changed, GetParam().mode);
        }
        const Strings there = hidden && GetParam().atTheStart ? Strings{} : Strings{"COM7"};
        if (!watcher_.Start() || watcher_.Ports() != there) {
            return 1;
        }
        if (!GetParam().atTheStart) {
            fs::permissions(changed, GetParam().mode);
            if (hidden && ::Await(watcher_, 1) != Strings{"-COM7"}) {
                return 2;
            }
        }
        fs::permissions(changed, fs::perms(0755));
        if (hidden && ::Await(watcher_, 1) != Strings{"+COM7"}) {
            return 3;
        }
        // The kernel queues events in order: nothing else came before this.
        Link(kMarker, marker.SlavePath());
        return ::Await(watcher_, 1) == MarkerOnly() ? 0 : 4;
    });
    EXPECT_EQ(code, 0) << "the step that failed";
}

INSTANTIATE_TEST_SUITE_P(
    Modes, FolderModeTest,
    ::testing::Values(ModeCase{"PortsFolderShut", false, fs::perms::none, false},
                      ModeCase{"PortsFolderReadableOnly", false, fs::perms(0444), false},
                      ModeCase{"FolderAboveShut", true, fs::perms::none, false},
                      ModeCase{"PortsFolderSearchableOnly", false, fs::perms(0111), true},
                      ModeCase{"PortsFolderShutAtTheStart", false, fs::perms::none, false, true}),
    [](const auto& info) { return std::string(info.param.how); });

// Runs the given steps in a child process that has its own user namespace with
// no inotify instance allowed, as if the user's 128 were all taken: the limit
// holds for the child alone. Gives the child's exit code; kNoNamespace when the
// system lends no namespace.
constexpr int kNoNamespace = 90;

bool WriteFile(const char* path, const std::string& text) {
    std::ofstream file(path);
    file << text;
    file.close();
    return !file.fail();
}

bool SetInotifyInstances(int count) {
    return WriteFile("/proc/sys/user/max_inotify_instances", std::to_string(count));
}

int OpenInotifyInstances() {
    int count = 0;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        count += fs::read_symlink(fd.path(), error).string() == "anon_inode:inotify" ? 1 : 0;
    }
    return count;
}

int WithoutInotify(const std::function<int()>& steps) {
    return test_support::InChild([&] {
        const std::string uid = std::to_string(::geteuid());
        const std::string gid = std::to_string(::getegid());
        if (::unshare(CLONE_NEWUSER) != 0 || !WriteFile("/proc/self/setgroups", "deny") ||
            !WriteFile("/proc/self/uid_map", "0 " + uid + " 1") ||
            !WriteFile("/proc/self/gid_map", "0 " + gid + " 1") || !SetInotifyInstances(0)) {
            return kNoNamespace;
        }
        return steps();
    });
}

// Looks come every two seconds; each step waits for what it needs and gives up
// only after many looks, so a busy machine slows it down but fails nothing.
TEST_F(PortWatcherTest, WithoutAnInotifyInstanceItSaysSoOnceAndKeepsFollowing) {
    const char* const steps[] = {
        "none",
        "standard error to a file",
        "a watcher with no inotify instance to be had",
        "+COM7 by a slow look",
        "-COM7 by a slow look once its far end closed",
        "an instance allowed again",
        "the watcher taking the instance at its next look",
        "+COM8 through the watch",
    };
    const fs::path said = home_.path() / "stderr";
    const int code = WithoutInotify([&] {
        const int errors = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (errors < 0 || ::dup2(errors, STDERR_FILENO) < 0) {
            return 1;
        }
        platform::PortWatcher watcher;
        if (::inotify_init1(IN_CLOEXEC) >= 0 || !watcher.Start()) {
            return 2;
        }
        constexpr auto kFailsafe = std::chrono::seconds(30);
        PtyPair pty;
        Link(7, pty.SlavePath());
        if (::Await(watcher, 1, kFailsafe) != Strings{"+COM7"}) {
            return 3;
        }
        // Held open, the terminal keeps its number while its node goes, so no
        // pair made meanwhile elsewhere on the machine takes it: a slow look
        // cannot tell a new terminal at the same number from the old one.
        const int port = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        pty.CloseMaster();
        const bool removed = ::Await(watcher, 1, kFailsafe) == Strings{"-COM7"};
        ::close(port);
        if (port < 0 || !removed) {
            return 4;
        }
        // An instance free again: the watcher takes it at its next look.
        if (!SetInotifyInstances(128)) {
            return 5;
        }
        const auto end = std::chrono::steady_clock::now() + kFailsafe;
        while (OpenInotifyInstances() == 0 && std::chrono::steady_clock::now() < end) {
            ::Await(watcher, 1, std::chrono::milliseconds(100));
        }
        if (OpenInotifyInstances() != 1) {
            return 6;
        }
        PtyPair again;
        Link(8, again.SlavePath());
        return ::Await(watcher, 1, kFailsafe) == Strings{"+COM8"} ? 0 : 7;
    });
    if (code == kNoNamespace) {
        GTEST_SKIP() << "no user namespace to lower the limit in";
    }
    ASSERT_EQ(code, 0) << "failed at: "
                       << (code > 0 && code < static_cast<int>(std::size(steps)) ? steps[code]
                                                                                 : "the child");
    std::ifstream file(said);
    const std::string text{std::istreambuf_iterator<char>(file), {}};
    const std::string message = "cannot watch for ports coming and going";
    const size_t first = text.find(message);
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find(message, first + 1), std::string::npos) << "said once:\n" << text;
}

// Without inotify every slow look judges every entry afresh: one that already
// dangled when watching started is as stale as one seen going.
TEST_F(PortWatcherTest, WithoutAnInotifyInstanceAnEntryDanglingAtTheStartStaysStale) {
    const int code = WithoutInotify([&] {
        auto simulator = std::make_unique<PtyPair>();
        const fs::path slave = simulator->SlavePath();
        Link(7, slave);
        simulator->CloseMaster();
        platform::PortWatcher watcher;
        if (::inotify_init1(IN_CLOEXEC) >= 0 || !watcher.Start()) {
            return 2;
        }
        std::vector<std::unique_ptr<PtyPair>> bystanders;
        const auto terminal = test_support::PairNumbered(slave, bystanders);
        if (!terminal) {
            return 3;
        }
        // Seen by the same look as the new terminal, or a later one.
        PtyPair marker;
        Link(kMarker, marker.SlavePath());
        constexpr auto kSlowDeadline = std::chrono::seconds(10);
        return ::Await(watcher, 1, kSlowDeadline) == MarkerOnly() ? 0 : 4;
    });
    if (code == kNoNamespace) {
        GTEST_SKIP() << "no user namespace to lower the limit in";
    }
    EXPECT_EQ(code, 0) << "the step that failed (3: the number never came back; 4: more came "
                          "than the marker)";
}

}  // namespace
