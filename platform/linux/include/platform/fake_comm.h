// A scripted serial device for tests: registered under a COM number, it is what
// CreateFileA opens for that number, and it plays whatever a test scripts, also
// the failures a real device gives only by chance (a failed read, a short read,
// a queue count that lies, a device that vanishes between two polls).
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/comm.h"

namespace platform::fake {

struct FakePort {
    // ---- script ----
    bool refuseOpen = false;
    bool failSetTimeouts = false;
    bool failGetState = false;
    bool failSetState = false;
    bool failWrite = false;
    bool failQueueStatus = false;  // every ClearCommError fails (a device gone)

    // Bytes waiting to be read.
    std::deque<BYTE> input;

    // The most each write takes before its time-out, the rest left unwritten,
    // as a line whose output was stopped (XOFF) takes none; the write still
    // succeeds, with the count written saying so.
    DWORD acceptAtMost = MAXDWORD;

    // The device's answer: called after every write that got bytes onto the
    // line, with those bytes.
    std::function<void(FakePort&, const std::vector<BYTE>&)> onWrite;

    // Called before every ClearCommError with the number of earlier calls.
    std::function<void(FakePort&, int)> beforePoll;

    // Counts that ClearCommError reports, one per call, before it reports the
    // real size of input again; a negative entry makes that call fail.
    std::deque<long long> queueReports;

    // What the next ReadFile calls do, one entry per call; afterwards reads
    // deliver what input holds.
    struct ReadStep {
        bool fail = false;
        DWORD deliverAtMost = MAXDWORD;
    };
    std::deque<ReadStep> readPlan;

    // What GetCommState reports.
    DCB state{};

    // ---- observations ----
    std::vector<std::string> openedAs;  // the name given to CreateFileA, per open
    int closes = 0;
    bool held = false;
    std::vector<std::vector<BYTE>> writes;  // what each write got onto the line
    std::vector<DWORD> purges;
    std::optional<COMMTIMEOUTS> timeouts;
    std::optional<DCB> applied;  // the last DCB given to SetCommState
    int polls = 0;               // ClearCommError calls since registration
    int reads = 0;               // ReadFile calls since registration

    void Receive(const std::vector<BYTE>& bytes) {
        input.insert(input.end(), bytes.begin(), bytes.end());
    }
};

// Registers a fake under COM<number> for the registration's lifetime.
class Registration {
  public:
    Registration(unsigned number, std::shared_ptr<FakePort> port);
    ~Registration();
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

  private:
    unsigned number_;
};

}  // namespace platform::fake
