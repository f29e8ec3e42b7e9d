// A fixture that enters pseudo-terminals in a private ports folder and keeps
// built-in names away from /dev.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/comm.h"
#include "support/pty_pair.h"
#include "support/scoped_config_home.h"

namespace platform_test {

using namespace std::chrono_literals;
using Millis = std::chrono::milliseconds;

using test_support::PtyPair;

class PortTest : public ::testing::Test {
  protected:
    PortTest();
    ~PortTest() override;

    // CreateFileA as the application calls it.
    HANDLE Open(const std::string& name);
    // Enters the pair as COM<number> and opens it.
    HANDLE OpenPty(unsigned number, const PtyPair& pty);
    void WriteConsoleList(std::string_view content) const;

    const std::filesystem::path& DeviceRoot() const { return deviceRoot_; }
    const std::filesystem::path& Scratch() const { return home_.path(); }
    const test_support::ScopedConfigHome& Home() const { return home_; }

  private:
    test_support::ScopedConfigHome home_;
    std::filesystem::path deviceRoot_;
    std::filesystem::path consoleList_;
    std::vector<HANDLE> opened_;
};

// Polls ClearCommError until count bytes wait; delivery through a pty is
// asynchronous. Returns the last count seen.
DWORD WaitForQueue(HANDLE port, DWORD count, Millis deadline = 5s);

void SetTimeouts(HANDLE port, COMMTIMEOUTS timeouts);

// Reads up to count bytes; the result and the elapsed time are returned.
struct ReadResult {
    BOOL ok = FALSE;
    std::string bytes;
    Millis elapsed{};
};
ReadResult ReadPort(HANDLE port, DWORD count);

BOOL WritePort(HANDLE port, std::string_view bytes, DWORD* written = nullptr);

}  // namespace platform_test
