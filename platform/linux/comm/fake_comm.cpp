// The scripted device behind platform/fake_comm.h: plays a FakePort's script
// through the same seam as the termios device.
#include <algorithm>

#include "platform/comm_device.h"
#include "platform/fake_comm.h"

namespace platform::fake {
namespace {

// Plays one open of a scripted port: each call records what it was given in the shared FakePort
// and answers from the script there. Registration puts a factory in the override table, so
// CreateFileA on that number yields this device, and the port outlives it for the test to inspect.
class FakeDevice final : public CommDevice {
  public:
    explicit FakeDevice(std::shared_ptr<FakePort> port) : port_(std::move(port)) {
        port_->held = true;
    }
    // Runs when the last reference goes, which may be after CloseHandle if another call is still
    // using the device; only then can the port be opened again.
    ~FakeDevice() override {
        port_->held = false;
        ++port_->closes;
    }

    bool SetTimeouts(const COMMTIMEOUTS& timeouts) override {
        if (port_->failSetTimeouts) {
            return false;
        }
        port_->timeouts = timeouts;
        return true;
    }

    bool GetTimeouts(COMMTIMEOUTS& timeouts) override {
        timeouts = port_->timeouts.value_or(COMMTIMEOUTS{});
        return true;
    }

    bool GetState(DCB& dcb) override {
        if (port_->failGetState) {
            return false;
        }
        dcb = port_->state;
        return true;
    }

    // The attempt is recorded even when it is scripted to fail, and GetState keeps answering from
    // state, not from applied.
    bool SetState(const DCB& dcb) override {
        port_->applied = dcb;
        return !port_->failSetState;
    }

    bool Purge(DWORD flags) override {
        port_->purges.push_back(flags);
        if (flags & PURGE_RXCLEAR) {
            port_->input.clear();
        }
        return true;
    }

    bool QueueStatus(COMSTAT& stat) override {
        // The hook runs before the count is taken, so input it adds shows in this same poll; it
        // gets the number of earlier polls, 0 the first time.
        if (port_->beforePoll) {
            port_->beforePoll(*port_, port_->polls);
        }
        ++port_->polls;
        if (port_->failQueueStatus) {
            return false;
        }
        long long count = static_cast<long long>(port_->input.size());
        // A scripted report replaces the true count for one poll, and a negative one fails it:
        // with 2 bytes queued and reports 5, -1, three polls give 5, failure, 2.
        if (!port_->queueReports.empty()) {
            count = port_->queueReports.front();
            port_->queueReports.pop_front();
        }
        if (count < 0) {
            return false;
        }
        stat.cbInQue = static_cast<DWORD>(count);
        return true;
    }

    bool Write(const BYTE* data, DWORD count, DWORD& written) override {
        if (port_->failWrite) {
            return false;
        }
        written = std::min(count, port_->acceptAtMost);
        std::vector<BYTE> bytes(data, data + written);
        port_->writes.push_back(bytes);
        // Called after the write is recorded, so a reply it puts in input is there for the next
        // poll or read.
        if (port_->onWrite && written > 0) {
            port_->onWrite(*port_, bytes);
        }
        return true;
    }

    bool Read(BYTE* data, DWORD count, DWORD& read) override {
        ++port_->reads;
        FakePort::ReadStep step;
        // A step is used up even when it fails the read.
        if (!port_->readPlan.empty()) {
            step = port_->readPlan.front();
            port_->readPlan.pop_front();
        }
        if (step.fail) {
            return false;
        }
        const auto available = static_cast<DWORD>(port_->input.size());
        // With 8 bytes asked, 5 queued and a step delivering at most 3, 3 are read and 2 stay.
        read = std::min({count, available, step.deliverAtMost});
        std::copy_n(port_->input.begin(), read, data);
        port_->input.erase(port_->input.begin(), port_->input.begin() + read);
        return true;
    }

  private:
    std::shared_ptr<FakePort> port_;
};

}  // namespace

Registration::Registration(unsigned number, std::shared_ptr<FakePort> port) : number_(number) {
    RegisterDeviceOverride(number,
                           [port](std::string_view nameAsGiven) -> std::unique_ptr<CommDevice> {
                               // Refused opens are recorded too.
                               port->openedAs.emplace_back(nameAsGiven);
                               // Like a real port, a held fake cannot be opened a second time.
                               if (port->refuseOpen || port->held) {
                                   return nullptr;
                               }
                               return std::make_unique<FakeDevice>(port);
                           });
}

Registration::~Registration() {
    // A device already open keeps working, as it shares ownership of the port.
    UnregisterDeviceOverride(number_);
}

}  // namespace platform::fake
