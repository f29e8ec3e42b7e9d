// Pseudo-terminal pairs standing in for serial devices: the test holds the
// master end as the device's far side, the port layer opens the slave.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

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

}  // namespace test_support
