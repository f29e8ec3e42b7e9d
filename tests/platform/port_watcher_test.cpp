// The port watcher over a real ports folder, real pseudo-terminals, a device
// folder of its own and the real simulator: what arrives and leaves, each
// exactly once, and nothing for what lies outside the COM namespace. Where a
// test expects nothing, it makes a marker port arrive afterwards and checks
// that the marker is all that came: the kernel queues events in order.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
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

class PortWatcherTest : public ::testing::Test {
  protected:
    PortWatcherTest() {
        fs::create_directories(devices_);
        platform::SetDeviceRootForTesting(devices_);
    }
    ~PortWatcherTest() override {
        platform::SetDeviceRootForTesting(test_support::IsolatedDeviceRoot());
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
    static void MakeNode(const fs::path& path) { std::ofstream(path).put('\n'); }

    // Waits until count changes came ("+COM7" for an arrival, "-COM7" for a
    // removal) or the deadline passed.
    Strings Await(size_t count) {
        const auto end = std::chrono::steady_clock::now() + kDeadline;
        Strings seen;
        while (seen.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                break;
            }
            pollfd fd{watcher_.Descriptor(), POLLIN, 0};
            if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
                continue;
            }
            for (const auto& change : watcher_.TakeChanges()) {
                const bool arrival = change.kind == platform::PortChange::Kind::kArrival;
                seen.push_back((arrival ? "+" : "-") + change.name);
            }
        }
        return seen;
    }

    // Everything that came before the marker port arrived, and the marker.
    Strings UntilMarker() {
        marker_ = std::make_unique<PtyPair>();
        Link(kMarker, marker_->SlavePath());
        Strings seen;
        const std::string wanted = "+" + platform::ComEntryName(kMarker);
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
    static Strings MarkerOnly() { return {"+" + platform::ComEntryName(kMarker)}; }

    // A freed terminal number goes to the next pair made anywhere on the
    // machine: pairs are made until one gets it, or nothing when another
    // process took it first.
    std::unique_ptr<PtyPair> PairNumbered(const fs::path& slave) {
        constexpr int kMostTries = 16;
        for (int i = 0; i < kMostTries; ++i) {
            auto pair = std::make_unique<PtyPair>();
            if (pair->SlavePath() == slave) {
                return pair;
            }
            bystanders_.push_back(std::move(pair));
        }
        return nullptr;
    }

    test_support::ScopedConfigHome home_;
    fs::path devices_ = home_.path() / "dev";
    platform::PortWatcher watcher_;
    std::unique_ptr<PtyPair> marker_;
    std::vector<std::unique_ptr<PtyPair>> bystanders_;
};

TEST_F(PortWatcherTest, PortsPresentAtTheStartAreNoNews) {
    PtyPair pty;
    Link(7, pty.SlavePath());
    MakeNode(Node("ttyUSB0"));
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
    for (const char* name : {"com7", "COM07", "COM", "COM7.tmp", "LPT1", ".COM8.new", "COM-1"}) {
        fs::create_symlink(pty.SlavePath(), Folder() / name);
    }
    EXPECT_EQ(UntilMarker(), MarkerOnly());
}

struct NodeCase {
    const char* node;
    const char* port;  // null: not a built-in name
};

class BuiltInNodeTest : public PortWatcherTest, public ::testing::WithParamInterface<NodeCase> {};

TEST_P(BuiltInNodeTest, NodeAppearingAndVanishingInTheDeviceFolder) {
    Start();
    MakeNode(Node(GetParam().node));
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
    PtyPair pty;
    Link(33, pty.SlavePath());
    Start();
    MakeNode(Node("ttyUSB0"));
    fs::remove(Node("ttyUSB0"));
    EXPECT_EQ(UntilMarker(), MarkerOnly()) << "COM33 is the entry's, whatever /dev holds";

    MakeNode(Node("ttyUSB0"));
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
    bool entryMadeAgain;  // as the simulator does; a crashed one leaves its entry
};

void PrintTo(const ReplacementCase& replacement, std::ostream* out) {
    *out << replacement.how;
}

class ReplacedTerminalTest : public PortWatcherTest,
                             public ::testing::WithParamInterface<ReplacementCase> {};

// The old pair and the new one look alike to stat (same folder, inode and
// device number): only the events in between tell that the device went.
TEST_P(ReplacedTerminalTest, NewPairOnTheSameNumberBeforeTheNewsIsReadLeavesAndArrives) {
    auto first = std::make_unique<PtyPair>();
    const fs::path slave = first->SlavePath();
    Link(7, slave);
    Start();
    first->CloseMaster();
    if (GetParam().entryMadeAgain) {
        fs::remove(Entry(7));
    }
    const auto second = PairNumbered(slave);
    if (!second) {
        GTEST_SKIP() << "another process took " << slave;
    }
    if (GetParam().entryMadeAgain) {
        Link(7, second->SlavePath());
    }
    EXPECT_EQ(Await(2), (Strings{"-COM7", "+COM7"}));
    EXPECT_EQ(UntilMarker(), MarkerOnly()) << "reported once";
}

INSTANTIATE_TEST_SUITE_P(Replacements, ReplacedTerminalTest,
                         ::testing::Values(ReplacementCase{"EntryMadeAgain", true},
                                           ReplacementCase{"EntryKept", false}),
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

struct NotAPortCase {
    const char* how;
    const char* device;
};

void PrintTo(const NotAPortCase& notAPort, std::ostream* out) {
    *out << notAPort.device;
}

class NotAPortTest : public PortWatcherTest, public ::testing::WithParamInterface<NotAPortCase> {};

// Decided on the device number alone: the watcher never opens what it looks at.
TEST_P(NotAPortTest, EntryLeadingToItSendsNothing) {
    fs::create_directories(Folder());
    Start();
    Link(9, GetParam().device);
    EXPECT_EQ(UntilMarker(), MarkerOnly());
}

INSTANTIATE_TEST_SUITE_P(Devices, NotAPortTest,
                         ::testing::Values(NotAPortCase{"Console", "/dev/console"},
                                           NotAPortCase{"ControllingTerminalAlias", "/dev/tty"},
                                           NotAPortCase{"Multiplexor", "/dev/ptmx"},
                                           NotAPortCase{"MultiplexorInPts", "/dev/pts/ptmx"}),
                         [](const auto& info) { return std::string(info.param.how); });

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
    if (!terminal) {
        GTEST_SKIP() << "another process took " << slave;
    }
    test_support::SessionOn shell(terminal->SlavePath());
    ASSERT_TRUE(shell.ok());
    EXPECT_EQ(UntilMarker(), MarkerOnly());
}

TEST_F(PortWatcherTest, DanglingEntryArrivesWhenItsDeviceAppears) {
    Link(5, Node("ttyUSB3"));
    Start();
    EXPECT_EQ(watcher_.Ports(), Strings{});
    MakeNode(Node("ttyUSB3"));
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

}  // namespace
