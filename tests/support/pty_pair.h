// Pseudo-terminal pairs standing in for serial devices: the test holds the
// master end as the device's far side, the port layer opens the slave.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// The test holds the master end; the port layer opens the slave.
class PtyPair {
  public:
    enum class Mode { kRaw, kAsCreated };

    // A new pair starts in the kernel's defaults (cooked, XON/XOFF), as a newly
    // plugged adapter does, and kAsCreated leaves it so for the port layer to
    // deal with; kRaw is for tests about something else that need a quiet line.
    explicit PtyPair(Mode mode = Mode::kAsCreated);
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::filesystem::path& SlavePath() const { return slavePath_; }
    dev_t DeviceNumber() const;

    void Send(std::string_view bytes) const;
    // What the port wrote: stops at count bytes or at the deadline.
    std::string Receive(std::size_t count,
                        std::chrono::milliseconds deadline = std::chrono::seconds(5)) const;
    // The far end goes away: the slave is hung up.
    void CloseMaster();
    // The far end's descriptor, which shares the line settings with the slave.
    int Master() const { return master_; }

  private:
    int master_ = -1;
    std::filesystem::path slavePath_;
};

// Files take their times from a clock that moves once a tick (some
// milliseconds): waits until that clock has passed the present, so that what
// comes after the call has a later time than anything that came before.
void LetFileTimesPassThePresent();

// A new pair on the terminal number that slave had, freed by its closed pair,
// made as another program would make it: with a time later than everything
// before the call (LetFileTimesPassThePresent), or the new terminal could seem
// as old as an entry made just before. The kernel gives each new pair the
// lowest free number: pairs that get lower ones are kept in bystanders, those
// that get higher ones let go, until the number is free again (another process
// may have taken it for a while). Nothing when it was not free again by the
// deadline.
std::unique_ptr<PtyPair> PairNumbered(
    const std::filesystem::path& slave, std::vector<std::unique_ptr<PtyPair>>& bystanders,
    std::chrono::milliseconds deadline = std::chrono::seconds(60));

}  // namespace test_support
