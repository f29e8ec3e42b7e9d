// A program's standard handles on Windows: the trace's queue in front of a
// pipe (a reader that keeps up, one that stalls, none at all), writes that say
// why they did not arrive, handles that name nothing replaced, and a stop
// that ends a write waiting for a reader.
#include <gtest/gtest.h>
#include <io.h>

#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/console.h"
#include "platform/trace_output.h"
#include "wine_test_support.h"

namespace {

using namespace std::chrono_literals;
using platform::console::Stream;
using platform::trace_output::DroppedLine;
using platform::trace_output::kExitPatience;
using platform::trace_output::kLineCost;
using platform::trace_output::kQueueBytes;
using platform::trace_output::QueuedWriter;
using win32_test::Pipe;
using win32_test::StdHandleSwap;

// Every line the same length, so a batch's size is known.
std::string Line(int n) {
    char number[16];
    std::snprintf(number, sizeof number, "%05d", n);
    return "RECV[ 42]: line " + std::string(number) + std::string(70, '-') + "\n";
}

// The end's patience is for a reader that stopped; a reader thread of this
// test that a busy machine starts late has not. So the patience is asked for
// again until a deadline that only a writer that stopped writing runs past.
bool Drained(QueuedWriter& writer) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!writer.Drain(kExitPatience)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
    }
    return true;
}

// A pipe whose writing end the C library knows by a descriptor, as the
// queue's writer takes it.
class TraceQueueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        HANDLE copy = nullptr;
        ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), pipe_.Write(), GetCurrentProcess(), &copy,
                                    0, FALSE, DUPLICATE_SAME_ACCESS));
        fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(copy), _O_WRONLY | _O_BINARY);
        ASSERT_GE(fd_, 0);
        pipe_.CloseWrite();
    }
    void TearDown() override { _close(fd_); }

    Pipe pipe_{4096};
    int fd_ = -1;
};

TEST_F(TraceQueueTest, AReaderThatKeepsUpGetsEveryLineInOrder) {
    QueuedWriter writer(fd_);
    for (int n = 0; n < 3; ++n) {
        ASSERT_TRUE(writer.Write(Line(n)));
        EXPECT_EQ(pipe_.ReadSome(Line(n).size()), Line(n)) << "without waiting for more";
    }
    ASSERT_TRUE(Drained(writer));
    const int batch = static_cast<int>(kQueueBytes / (Line(0).size() + kLineCost));
    std::string expected;
    std::string got;
    std::thread reader([&] { got = pipe_.ReadSome(5 * batch * Line(0).size()); });
    for (int n = 0; n < 5 * batch; ++n) {
        EXPECT_TRUE(writer.Write(Line(n))) << n;
        expected += Line(n);
        if ((n + 1) % batch == 0) {
            EXPECT_TRUE(Drained(writer));
        }
    }
    reader.join();
    EXPECT_EQ(got, expected);
}

// Lines are dropped only while the queue is full, and the note takes their
// place in the order of the trace once the reader takes again.
TEST_F(TraceQueueTest, AStalledReaderCostsLinesThatANoteCountsWhenItTakesAgain) {
    QueuedWriter writer(fd_);
    std::string expected;
    unsigned long pending = 0;
    unsigned long dropped = 0;
    const int lines = 2 * static_cast<int>(kQueueBytes / Line(0).size());
    for (int n = 0; n < lines; ++n) {
        if (writer.Write(Line(n))) {
            if (pending > 0) {
                expected += DroppedLine(pending);
                pending = 0;
            }
            expected += Line(n);
        } else {
            ++pending;
            ++dropped;
        }
    }
    ASSERT_GT(dropped, 0u) << "the queue never filled";
    EXPECT_FALSE(writer.Drain(100ms)) << "nobody reads: the end gives up";
    std::string got;
    expected += DroppedLine(pending);
    std::thread reader([&] { got = pipe_.ReadSome(expected.size()); });
    EXPECT_TRUE(Drained(writer));
    reader.join();
    EXPECT_EQ(got, expected);
    EXPECT_EQ(DroppedLine(1, 2), "WARN: 1 lines dropped: standard error was not taking them\n");
}

// A window started from Explorer has no standard output: its trace goes
// nowhere, queued or not, and nothing waits for a reader that is not there.
TEST(TraceOutput, WithoutStandardOutputTheTraceGoesNowhere) {
    const StdHandleSwap none(STD_OUTPUT_HANDLE, nullptr);
    platform::trace_output::Write("SEND[  3]: 2A-53-0D\n");
    QueuedWriter writer(1);
    // Batches that fit the queue, each as fast as it can be written.
    const int batch = static_cast<int>(kQueueBytes / (Line(0).size() + kLineCost));
    for (int n = 0; n < 5 * batch; ++n) {
        EXPECT_TRUE(writer.Write(Line(n))) << n;
        if ((n + 1) % batch == 0) {
            EXPECT_TRUE(Drained(writer));
        }
    }
}

// Byte for byte: the line ends are not turned into "\r\n" on the way.
TEST(TraceOutput, LinesReachStandardOutputUnchanged) {
    win32_test::StdoutCapture out;
    platform::trace_output::Write("SEND[  3]: 2A-53-0D\nRECV[  4]: 2A-4B-00-0D\n");
    EXPECT_EQ(out.Take(), "SEND[  3]: 2A-53-0D\nRECV[  4]: 2A-4B-00-0D\n");
}

// ---- writes that say why ----

TEST(ConsoleWrite, AllOfALongTextReachesASlowReader) {
    Pipe pipe(4096);
    const StdHandleSwap swap(STD_OUTPUT_HANDLE, pipe.Write());
    std::string text;
    for (int n = 0; n < 500; ++n) {
        text += Line(n);
    }
    std::string got;
    std::thread reader([&] { got = pipe.ReadSome(text.size()); });
    std::string why = "left over";
    EXPECT_TRUE(platform::console::Write(Stream::kOutput, text, why));
    EXPECT_EQ(why, "");
    reader.join();
    EXPECT_EQ(got, text);
}

TEST(ConsoleWrite, AReaderGoneFailsWithTheSystemsReason) {
    Pipe pipe;
    pipe.CloseRead();
    const StdHandleSwap swap(STD_ERROR_HANDLE, pipe.Write());
    std::string why;
    EXPECT_FALSE(platform::console::Write(Stream::kError, "lumiforge: a line\n", why));
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(why.find_first_of("\r\n"), std::string::npos) << why;
    EXPECT_NE(why.back(), '.') << why;
    EXPECT_EQ(why.find("stopped"), std::string::npos) << why;
}

TEST(ConsoleWrite, AClosedHandleFailsWithTheSystemsReason) {
    Pipe pipe;
    HANDLE closed = nullptr;
    DuplicateHandle(GetCurrentProcess(), pipe.Write(), GetCurrentProcess(), &closed, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    CloseHandle(closed);
    const StdHandleSwap swap(STD_OUTPUT_HANDLE, closed);
    std::string why;
    EXPECT_FALSE(platform::console::Write(Stream::kOutput, "x\n", why));
    EXPECT_FALSE(why.empty());
}

TEST(ConsoleWrite, NoStandardOutputIsSaid) {
    const StdHandleSwap swap(STD_OUTPUT_HANDLE, nullptr);
    std::string why;
    EXPECT_FALSE(platform::console::Write(Stream::kOutput, "x\n", why));
    EXPECT_EQ(why, "there is no standard output");
}

// A console shows the text as written, whatever its code page: "℃" is no
// byte of code page 437 or 936, and UTF-8 bytes would show as other signs.
TEST(ConsoleWrite, AConsoleShowsTheTextInItsOwnSigns) {
    const HANDLE screen =
        CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (screen == INVALID_HANDLE_VALUE) {
        GTEST_SKIP() << "no console to write to: error " << GetLastError();
    }
    const CONSOLE_SCREEN_BUFFER_INFO before = [&] {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        GetConsoleScreenBufferInfo(screen, &info);
        return info;
    }();
    {
        const StdHandleSwap swap(STD_OUTPUT_HANDLE, screen);
        std::string why;
        EXPECT_TRUE(
            platform::console::Write(Stream::kOutput, "Get Temperature: 36 \xE2\x84\x83\n", why))
            << why;
    }
    wchar_t shown[22] = {};
    DWORD read = 0;
    ASSERT_TRUE(ReadConsoleOutputCharacterW(screen, shown, 21, before.dwCursorPosition, &read));
    EXPECT_EQ(std::wstring(shown, read), L"Get Temperature: 36 \u2103");
    CloseHandle(screen);
}

// ---- standard handles that name nothing ----

TEST(StandardHandles, OneThatNamesNothingIsReplacedAndTheOthersKept) {
    Pipe pipe;
    // A value no handle of this process has: what a parent passes when it did
    // not let the child inherit the handle.
    const auto stale = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x7FF0));
    ASSERT_EQ(GetFileType(stale), static_cast<DWORD>(FILE_TYPE_UNKNOWN));
    const StdHandleSwap input(STD_INPUT_HANDLE, nullptr);
    const StdHandleSwap output(STD_OUTPUT_HANDLE, stale);
    const StdHandleSwap error(STD_ERROR_HANDLE, pipe.Write());

    EXPECT_TRUE(platform::console::OpenMissingStandardDescriptors());

    EXPECT_EQ(GetStdHandle(STD_INPUT_HANDLE), nullptr) << "no handle is no danger";
    const HANDLE output_now = GetStdHandle(STD_OUTPUT_HANDLE);
    EXPECT_NE(output_now, stale);
    EXPECT_EQ(GetFileType(output_now), static_cast<DWORD>(FILE_TYPE_CHAR)) << "NUL";
    std::string why;
    EXPECT_TRUE(platform::console::Write(Stream::kOutput, "into NUL\n", why)) << why;
    EXPECT_EQ(GetStdHandle(STD_ERROR_HANDLE), pipe.Write());
    CloseHandle(output_now);
}

// ---- a stop ----

// Run by the test below in a process of its own, with a console of its own:
// a stop stays noted for the rest of the process, and Ctrl+C reaches every
// process on a console.
TEST(StopInChild, DISABLED_ACtrlCEndsAWriteThatWaitsForAReader) {
    ASSERT_TRUE(platform::console::CatchStopSignals());
    EXPECT_EQ(platform::console::StopSignal(), 0);

    // Far more than the pipe holds, and nobody reads: whenever the stop comes,
    // the write is still waiting or about to.
    Pipe pipe(4096);
    const StdHandleSwap swap(STD_OUTPUT_HANDLE, pipe.Write());
    const std::string text(1 << 20, 'x');
    std::string why;
    std::atomic<bool> done{false};
    bool wrote = true;
    std::thread writer([&] {
        wrote = platform::console::Write(Stream::kOutput, text, why);
        done = true;
    });
    ASSERT_EQ(pipe.ReadSome(1).size(), 1u) << "the write never began";
    const bool sent = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != FALSE;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (sent && !done && std::chrono::steady_clock::now() < deadline) {
        Sleep(10);
    }
    const bool ended = done;
    if (!ended) {
        pipe.ReadSome(text.size());  // lets the writer finish, so the test can end
    }
    writer.join();
    if (!sent) {
        GTEST_SKIP() << "no console to send Ctrl+C through";
    }
    ASSERT_TRUE(ended) << "the stop did not end the wait (stop signal "
                       << platform::console::StopSignal() << ")";
    EXPECT_FALSE(wrote);
    EXPECT_EQ(platform::console::StopSignal(), SIGINT);
    EXPECT_EQ(why, "stopped by signal 2");
}

TEST(Stop, ACtrlCEndsAWriteThatWaitsForAReader) {
    if (win32_test::UnderWine()) {
        // Tried: the child, on a console of its own, dies as Ctrl+C reaches
        // it, with exit status 0, whether the console is made with the child
        // or later.
        GTEST_SKIP() << "Wine under the i386 emulator ends a process that gets a console "
                        "control event";
    }
    wchar_t self[MAX_PATH] = {};
    ASSERT_NE(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    std::wstring command = L"\"" + std::wstring(self) +
                           L"\" --gtest_also_run_disabled_tests --gtest_filter=StopInChild.*";
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    ASSERT_TRUE(CreatePipe(&read, &write, &inherited, 0));
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write;
    startup.hStdError = write;
    PROCESS_INFORMATION child{};
    const bool started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &child);
    CloseHandle(write);
    if (!started) {
        CloseHandle(read);
        FAIL() << "the child did not start: error " << GetLastError();
    }
    std::string output;
    std::thread reader([&] {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(read, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            output.append(buffer, got);
        }
    });
    const bool exited = WaitForSingleObject(child.hProcess, 60000) == WAIT_OBJECT_0;
    if (!exited) {
        TerminateProcess(child.hProcess, 1);
        WaitForSingleObject(child.hProcess, INFINITE);
    }
    DWORD status = 1;
    GetExitCodeProcess(child.hProcess, &status);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    reader.join();
    CloseHandle(read);
    ASSERT_TRUE(exited) << output;
    if (output.find("[  SKIPPED ] 1 test") != std::string::npos) {
        GTEST_SKIP() << output;
    }
    EXPECT_EQ(status, 0u) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

}  // namespace
