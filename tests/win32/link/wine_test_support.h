// What the Windows tests of the link share: the simulators the harness put on
// COM ports, a pipe in place of a standard handle, and whether Wine runs them.
#pragma once

#include <windows.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace win32_test {

// The COM number of the simulator the harness started as name (NORMAL,
// NOREPLY, ...): LUMIFORGE_TEST_COM_<name>; nothing when it started none.
std::optional<unsigned> SimCom(const char* name);

// The simulator's own trace so far (LUMIFORGE_TEST_SIM_LOG_<name>).
std::string SimLog(const char* name);

// Waits until the simulator's trace holds text, or the deadline passes.
bool WaitForSimLog(const char* name, const std::string& text,
                   std::chrono::milliseconds deadline = std::chrono::seconds(20));

// Whether the program runs under Wine rather than on Windows.
bool UnderWine();

// An anonymous pipe; each end may be closed on its own.
class Pipe {
  public:
    explicit Pipe(DWORD size = 0);
    ~Pipe();
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    HANDLE Read() const { return read_; }
    HANDLE Write() const { return write_; }
    void CloseRead();
    void CloseWrite();
    // Reads until size bytes came, the writer closed, or the deadline passed.
    std::string ReadSome(std::size_t size,
                         std::chrono::milliseconds deadline = std::chrono::seconds(20));

  private:
    HANDLE read_ = nullptr;
    HANDLE write_ = nullptr;
};

// One of the process's standard handles set to something else for a while.
class StdHandleSwap {
  public:
    StdHandleSwap(DWORD which, HANDLE handle);
    ~StdHandleSwap();
    StdHandleSwap(const StdHandleSwap&) = delete;
    StdHandleSwap& operator=(const StdHandleSwap&) = delete;

  private:
    DWORD which_;
    HANDLE before_;
};

// Standard output into a pipe read by a thread of its own, so a writer never
// waits on it. Take returns what was written since the last Take: a mark sent
// down the same pipe tells where that ends.
class StdoutCapture {
  public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    std::string Take();

  private:
    void ReadAll();

    Pipe pipe_;
    StdHandleSwap swap_;
    std::mutex mutex_;
    std::string text_;
    std::thread reader_;
};

}  // namespace win32_test
