// Transfers, queue status, purging and line settings on an open COM port, with
// a pseudo-terminal as the device and the test at the far end of the line.
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "pty_port.h"

namespace platform_test {
namespace {

using Clock = std::chrono::steady_clock;

// Every test starts with a fresh pair opened as COM3. Tests that lose the device or change
// timeouts case by case open further pairs under other numbers and leave port_ alone.
class TtyIoTest : public PortTest {
  protected:
    void SetUp() override {
        port_ = OpenPty(3, pty_);
        ASSERT_NE(port_, INVALID_HANDLE_VALUE);
    }

    // Returns only once the bytes are counted in the input queue, so a read that follows finds
    // them there. The count is compared with this piece alone, so the queue must be empty
    // beforehand. The ASSERT leaves only this helper; the calling test runs on.
    void Send(std::string_view bytes) {
        pty_.Send(bytes);
        ASSERT_EQ(WaitForQueue(port_, static_cast<DWORD>(bytes.size())), bytes.size());
    }

    // A single look without waiting, for when the queue is already known to be settled, such as
    // right after a purge.
    DWORD Queued() const {
        DWORD errors = 0;
        COMSTAT stat{};
        EXPECT_TRUE(ClearCommError(port_, &errors, &stat));
        return stat.cbInQue;
    }

    PtyPair pty_;
    HANDLE port_ = INVALID_HANDLE_VALUE;
};

// In the interval field with both read totals zero, this value makes a read return at once with
// what is there. In the interval and the multiplier together, it makes a read wait for a first
// byte up to the constant.
constexpr DWORD kForever = MAXDWORD;

// The five timeout numbers are read interval, read multiplier, read constant, write multiplier and
// write constant. The total for a read is multiplier times requested count plus constant: {0, 100,
// 50} with a count of 3 allows 3 * 100 + 50 = 350 ms. Running out of time is a success with fewer
// bytes, so ok is expected to be TRUE in all cases.
TEST_F(TtyIoTest, ReadsEndAsTheTimeoutsSay) {
    struct Case {
        const char* what;
        COMMTIMEOUTS timeouts;
        std::string waiting;  // in the queue before the read
        DWORD count;
        std::string expected;
        Millis atLeast;
        DWORD leftOver;
    };
    const Case cases[] = {
        {"total constant, nothing comes", {0, 0, 300, 0, 0}, "", 4, "", 290ms, 0},
        {"total constant, too little comes", {0, 0, 300, 0, 0}, "ab", 4, "ab", 290ms, 0},
        {"total per byte and constant", {0, 100, 50, 0, 0}, "", 3, "", 340ms, 0},
        {"interval does not bound the wait for a first byte",
         {50, 0, 300, 0, 0},
         "",
         4,
         "",
         290ms,
         0},
        {"interval after the last byte", {100, 0, 0, 0, 0}, "abc", 10, "abc", 90ms, 0},
        {"whole count at once", {0, 0, 5000, 0, 0}, "abcdef", 4, "abcd", 0ms, 2},
        {"return what is there: nothing", {kForever, 0, 0, 0, 0}, "", 4, "", 0ms, 0},
        {"return what is there: some", {kForever, 0, 0, 0, 0}, "abcdef", 4, "abcd", 0ms, 2},
        {"first byte within constant: none comes",
         {kForever, kForever, 300, 0, 0},
         "",
         4,
         "",
         290ms,
         0},
        {"first byte within constant: some wait",
         {kForever, kForever, 300, 0, 0},
         "ab",
         4,
         "ab",
         0ms,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PtyPair pty;
        HANDLE port = OpenPty(4, pty);
        ASSERT_NE(port, INVALID_HANDLE_VALUE);
        SetTimeouts(port, c.timeouts);
        pty.Send(c.waiting);
        // The read must start with all its bytes queued; otherwise pty delivery time would mix
        // with the timeout being measured.
        ASSERT_EQ(WaitForQueue(port, static_cast<DWORD>(c.waiting.size())), c.waiting.size());

        const auto got = ReadPort(port, c.count);
        EXPECT_TRUE(got.ok);
        EXPECT_EQ(got.bytes, c.expected);
        // The minimum is 10 ms below the configured time, 290 for 300 or 340 for 350, to leave
        // room for clock rounding.
        EXPECT_GE(got.elapsed, c.atLeast);
        // A deadline of zero is enough, as whatever the read left was already queued: 4 bytes
        // taken from "abcdef" leave 2.
        EXPECT_EQ(WaitForQueue(port, c.leftOver, 0ms), c.leftOver);
        CloseHandle(port);
    }
}

// Waits until the port's input queue is empty, that is until a read has taken
// what was waiting.
bool WaitForEmptyQueue(HANDLE port, Millis deadline = 5s) {
    const auto end = Clock::now() + deadline;
    for (;;) {
        DWORD errors = 0;
        COMSTAT stat{};
        // A failed status call counts as not empty and is tried again. The queue is looked at
        // before the clock, so even a deadline of zero gets one look.
        if (ClearCommError(port, &errors, &stat) && stat.cbInQue == 0) {
            return true;
        }
        if (Clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
}

TEST_F(TtyIoTest, ARequestArrivingInPiecesIsReadAsOne) {
    // Only the interval is set, so no total cuts the read short while the second piece is on its
    // way. The interval has to start anew with each piece.
    SetTimeouts(port_, {1000, 0, 0, 0, 0});
    Send("ab");
    // The rest comes only once the read has taken the first piece.
    std::thread farEnd([&] {
        // If the first piece is never taken, nothing more is sent and the comparison below fails
        // with "ab" instead of the test hanging.
        if (WaitForEmptyQueue(port_)) {
            pty_.Send("cd");
        }
    });
    // Six bytes are asked for and four come, so the count cannot end the read; only the silence
    // after the last byte can.
    const auto got = ReadPort(port_, 6);
    farEnd.join();
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(got.bytes, "abcd");
    EXPECT_GE(got.elapsed, 990ms);  // ended by the interval after "d"
}

TEST_F(TtyIoTest, AWriteReachesTheFarEnd) {
    // Starts at 99 so that the empty write is seen to store a zero of its own.
    DWORD written = 99;
    EXPECT_TRUE(WritePort(port_, "", &written));
    EXPECT_EQ(written, 0u);
    EXPECT_TRUE(WritePort(port_, "\x2A\x53\x0D", &written));
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(pty_.Receive(3), "\x2A\x53\x0D");
}

// A repeating alphabet makes lost, doubled or shifted stretches show up when blocks are compared.
// Index 25 gives 'z' and index 26 gives 'a' again. Letters alone also keep out the XON and XOFF
// characters, which a fresh line acts on.
std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>('a' + i % 26);
    }
    return bytes;
}

TEST_F(TtyIoTest, AWriteTheFarEndDoesNotTakeEndsAtTheTotalTimeout) {
    // Only the write constant is set, so the limit is 300 ms whatever the size of the block.
    SetTimeouts(port_, {0, 0, 0, 0, 300});
    const std::string block = Pattern(64 * 1024);  // more than the line buffers hold
    DWORD written = 0;
    const auto start = Clock::now();
    // A write cut off by its timeout still returns TRUE; the caller learns of the shortfall from
    // the written count alone.
    EXPECT_TRUE(WritePort(port_, block, &written));
    EXPECT_GE(Clock::now() - start, 290ms);
    EXPECT_GT(written, 0u);
    ASSERT_LT(written, block.size());
    // The whole block is asked for, not just the written part, so bytes that went out without
    // being counted would show up as a surplus.
    EXPECT_EQ(pty_.Receive(block.size(), 1s), block.substr(0, written));
}

TEST_F(TtyIoTest, AWriteWithoutTimeoutWaitsForTheFarEnd) {
    const std::string block = Pattern(64 * 1024);
    std::string received;
    // The far end has to read while the write is in progress, because the block exceeds what the
    // line buffers hold and no write timeout is set on this fresh port. The string belongs to this
    // thread until the join, so it is compared only afterwards.
    std::thread farEnd([&] { received = pty_.Receive(block.size(), 10s); });
    DWORD written = 0;
    EXPECT_TRUE(WritePort(port_, block, &written));
    farEnd.join();
    EXPECT_EQ(written, block.size());
    EXPECT_EQ(received, block);
}

TEST_F(TtyIoTest, ClearCommErrorCountsWaitingBytesUntilTheFarEndCloses) {
    pty_.Send("12345");
    EXPECT_EQ(WaitForQueue(port_, 5), 5u);
    // Preset to a nonzero value so that the zero checked below must have been stored by the call.
    DWORD errors = 0xFFFF;
    COMSTAT stat{};
    EXPECT_TRUE(ClearCommError(port_, &errors, &stat));
    EXPECT_EQ(errors, 0u);
    EXPECT_EQ(stat.cbInQue, 5u);

    pty_.CloseMaster();
    // A line whose far end has closed must report failure, not an empty queue, or a caller polling
    // for input would wait on a dead device.
    EXPECT_FALSE(ClearCommError(port_, &errors, &stat));
}

TEST_F(TtyIoTest, PurgeDropsWaitingInputOnly) {
    Send("stale");
    EXPECT_TRUE(PurgeComm(port_, PURGE_RXABORT | PURGE_RXCLEAR));
    EXPECT_EQ(Queued(), 0u);
    // The new bytes arrive asynchronously, so the read needs time to wait for them. Had the purge
    // left the old input, these three bytes would be "sta".
    SetTimeouts(port_, {0, 0, 5000, 0, 0});
    pty_.Send("new");
    const auto got = ReadPort(port_, 3);
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(got.bytes, "new");
}

TEST_F(TtyIoTest, EveryCallFailsOnceTheDeviceHasGone) {
    // With these limits, a call that merely waited out its timeout would return TRUE, so FALSE
    // shows that the loss of the device was noticed.
    const COMMTIMEOUTS patient{0, 0, 5000, 0, 1000};
    // With these timeouts an empty queue is a normal success, so this read has to tell a lost
    // device from a quiet one.
    const COMMTIMEOUTS immediate{kForever, 0, 0, 0, 0};
    struct Case {
        const char* what;
        COMMTIMEOUTS timeouts;
        std::function<BOOL(HANDLE)> call;
    };
    const Case cases[] = {
        {"ClearCommError", patient, [](HANDLE p) { return ClearCommError(p, nullptr, nullptr); }},
        {"ReadFile waiting", patient, [](HANDLE p) { return ReadPort(p, 4).ok; }},
        {"ReadFile returning at once", immediate, [](HANDLE p) { return ReadPort(p, 4).ok; }},
        {"WriteFile", patient, [](HANDLE p) { return WritePort(p, "x"); }},
        {"GetCommState", patient,
         [](HANDLE p) {
             DCB dcb{};
             return GetCommState(p, &dcb);
         }},
        {"SetCommState", patient,
         [](HANDLE p) {
             DCB dcb{};
             // A zeroed DCB would be refused for its rate of 0 alone; a valid rate and size leave
             // the missing device as the reason.
             dcb.BaudRate = 9600;
             dcb.ByteSize = 8;
             return SetCommState(p, &dcb);
         }},
        {"SetCommTimeouts", patient,
         [](HANDLE p) {
             COMMTIMEOUTS t{};
             return SetCommTimeouts(p, &t);
         }},
        {"PurgeComm", patient, [](HANDLE p) { return PurgeComm(p, PURGE_RXCLEAR); }},
    };
    for (const auto& [what, timeouts, call] : cases) {
        SCOPED_TRACE(what);
        PtyPair pty;
        HANDLE port = OpenPty(4, pty);
        ASSERT_NE(port, INVALID_HANDLE_VALUE);
        SetTimeouts(port, timeouts);
        pty.Send("xyz");  // bytes still waiting do not keep the device alive
        ASSERT_EQ(WaitForQueue(port, 3), 3u);
        pty.CloseMaster();
        EXPECT_FALSE(call(port));
        // The handle outlives its device and must still be closed, even though every other call on
        // it now fails.
        EXPECT_TRUE(CloseHandle(port));
    }
}

// Whether the thread is blocked in poll, as the kernel sees it.
bool BlockedInPoll(pid_t tid) {
    // For a thread blocked in a system call, the kernel puts the call's number first in this file.
    // For a running thread it writes a word instead, so the extraction fails and the answer is
    // false.
    std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    if (!(file >> number)) {
        return false;
    }
#ifdef SYS_poll
    if (number == SYS_poll) {
        return true;
    }
#endif
    // Some architectures, such as 64-bit ARM, have no plain poll call, and the C library's poll
    // uses ppoll there.
    return number == SYS_ppoll;
}

TEST_F(TtyIoTest, AReadWaitingWhenTheDeviceGoesAwayFails) {
    SetTimeouts(port_, {0, 0, 20000, 0, 0});
    // Atomic because the reader stores it while this thread polls it. The result beside it needs
    // no such care, as it is read only after the join.
    std::atomic<pid_t> readerTid{0};
    ReadResult got;
    std::thread reader([&] {
        readerTid = ::gettid();
        got = ReadPort(port_, 4);
    });
    const auto end = Clock::now() + 5s;
    // The far end must close while the read is already waiting, not before it starts. Should the
    // reader not be seen in poll within 5 s, the test goes on and closes anyway.
    while (!(readerTid != 0 && BlockedInPoll(readerTid)) && Clock::now() < end) {
        std::this_thread::sleep_for(1ms);
    }
    pty_.CloseMaster();
    reader.join();
    // A read that ran out its 20 s would return TRUE with no bytes, so FALSE can only come from
    // the lost device.
    EXPECT_FALSE(got.ok);
}

// On failure the test is marked as failed but continues with a zeroed DCB.
DCB StateOf(HANDLE port) {
    DCB dcb{};
    EXPECT_TRUE(GetCommState(port, &dcb));
    return dcb;
}

TEST_F(TtyIoTest, AFreshPortReportsItsSettings) {
    const DCB dcb = StateOf(port_);
    EXPECT_EQ(dcb.DCBlength, sizeof(DCB));
    EXPECT_EQ(dcb.fBinary, 1u);
    EXPECT_NE(dcb.BaudRate, 0u);
    EXPECT_EQ(dcb.ByteSize, 8);  // a pseudo-terminal has no other
    EXPECT_EQ(dcb.fRtsControl, RTS_CONTROL_ENABLE);
    EXPECT_EQ(dcb.fDtrControl, DTR_CONTROL_ENABLE);
    // The kernel's default line obeys XON/XOFF, and the state says so.
    EXPECT_EQ(dcb.fOutX, 1u);
    EXPECT_EQ(dcb.XonChar, 0x11);
    EXPECT_EQ(dcb.XoffChar, 0x13);

    // The presets add up to 15, so the zero sum below shows that the call overwrote them.
    COMMTIMEOUTS timeouts{1, 2, 3, 4, 5};
    EXPECT_TRUE(GetCommTimeouts(port_, &timeouts));
    EXPECT_EQ(timeouts.ReadIntervalTimeout + timeouts.ReadTotalTimeoutMultiplier +
                  timeouts.ReadTotalTimeoutConstant + timeouts.WriteTotalTimeoutMultiplier +
                  timeouts.WriteTotalTimeoutConstant,
              0u);
}

TEST_F(TtyIoTest, TimeoutsReadBackAsSet) {
    COMMTIMEOUTS set{1000, 500, 5000, 500, 2000};
    ASSERT_TRUE(SetCommTimeouts(port_, &set));
    COMMTIMEOUTS got{};
    ASSERT_TRUE(GetCommTimeouts(port_, &got));
    EXPECT_EQ(got.ReadIntervalTimeout, 1000u);
    EXPECT_EQ(got.ReadTotalTimeoutMultiplier, 500u);
    EXPECT_EQ(got.ReadTotalTimeoutConstant, 5000u);
    EXPECT_EQ(got.WriteTotalTimeoutMultiplier, 500u);
    EXPECT_EQ(got.WriteTotalTimeoutConstant, 2000u);
}

TEST_F(TtyIoTest, TheProjectorsLineSettingsApply) {
    // Starts from the port's own state, where a fresh line has fOutX set. The zero checked at the
    // end therefore shows that the settings text switched it off.
    DCB dcb = StateOf(port_);
    ASSERT_TRUE(BuildCommDCBW(u"baud=9600 parity=N data=8 stop=1", &dcb));
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    ASSERT_TRUE(SetCommState(port_, &dcb));
    const DCB now = StateOf(port_);
    EXPECT_EQ(now.BaudRate, 9600u);
    EXPECT_EQ(now.ByteSize, 8);
    EXPECT_EQ(now.Parity, NOPARITY);
    EXPECT_EQ(now.StopBits, ONESTOPBIT);
    EXPECT_EQ(now.fRtsControl, RTS_CONTROL_ENABLE);
    // The settings text names no handshake, so none is left from before.
    EXPECT_EQ(now.fOutX, 0u);
    EXPECT_EQ(now.fInX, 0u);
    EXPECT_EQ(now.fOutxCtsFlow, 0u);
}

// A pseudo-terminal keeps speed, stop bits and flow control (but forces 8N):
// the settings it keeps must read back as they were set.
TEST_F(TtyIoTest, SettingsTheDeviceKeepsReadBack) {
    struct Case {
        const char* what;
        std::function<void(DCB&)> change;
    };
    // All cases run on the same open port, so each also has to undo what the one before it set.
    // That is why raising RTS comes right after lowering it.
    const Case cases[] = {
        {"9600 8N1", [](DCB& d) { d.BaudRate = 9600; }},
        {"slowest rate", [](DCB& d) { d.BaudRate = 50; }},
        {"fastest rate", [](DCB& d) { d.BaudRate = 4000000; }},
        {"115200, two stop bits",
         [](DCB& d) {
             d.BaudRate = 115200;
             d.StopBits = TWOSTOPBITS;
         }},
        {"XON/XOFF both ways",
         [](DCB& d) {
             d.fOutX = 1;
             d.fInX = 1;
             d.XonChar = 0x11;
             d.XoffChar = 0x13;
         }},
        {"CTS handshake", [](DCB& d) { d.fOutxCtsFlow = 1; }},
        {"RTS and DTR lowered",
         [](DCB& d) {
             d.fRtsControl = RTS_CONTROL_DISABLE;
             d.fDtrControl = DTR_CONTROL_DISABLE;
         }},
        {"RTS raised again", [](DCB& d) { d.fRtsControl = RTS_CONTROL_ENABLE; }},
    };
    for (const auto& [what, change] : cases) {
        SCOPED_TRACE(what);
        // The fields no case touches come from the port; the rest are put back to a plain 9600 8N1
        // line so that one case's change does not carry over into the next request.
        DCB wanted = StateOf(port_);
        wanted.BaudRate = 9600;
        wanted.ByteSize = 8;
        wanted.Parity = NOPARITY;
        wanted.StopBits = ONESTOPBIT;
        wanted.fOutX = wanted.fInX = wanted.fOutxCtsFlow = 0;
        wanted.fRtsControl = RTS_CONTROL_ENABLE;
        wanted.fDtrControl = DTR_CONTROL_ENABLE;
        change(wanted);
        // The modem-line ioctls fail on a pseudo-terminal; that must not matter.
        ASSERT_TRUE(SetCommState(port_, &wanted));
        const DCB got = StateOf(port_);
        EXPECT_EQ(got.BaudRate, wanted.BaudRate);
        EXPECT_EQ(got.StopBits, wanted.StopBits);
        EXPECT_EQ(got.fOutX, wanted.fOutX);
        EXPECT_EQ(got.fInX, wanted.fInX);
        EXPECT_EQ(got.fOutxCtsFlow, wanted.fOutxCtsFlow);
        EXPECT_EQ(got.fRtsControl, wanted.fRtsControl);
        EXPECT_EQ(got.fDtrControl, wanted.fDtrControl);
    }
}

TEST_F(TtyIoTest, SettingsThatCannotBeAppliedAreRefusedAndChangeNothing) {
    DCB valid = StateOf(port_);
    // None of the cases uses 19200, so reading it back after a refusal shows that the earlier
    // settings are still in force.
    valid.BaudRate = 19200;
    valid.ByteSize = 8;
    valid.Parity = NOPARITY;
    valid.StopBits = ONESTOPBIT;
    ASSERT_TRUE(SetCommState(port_, &valid));

    struct Case {
        const char* what;
        std::function<void(DCB&)> change;
    };
    // Each case spoils settings that were just accepted, so the refusal must come from its change.
    // Stop bits depend on the data bits: 1.5 goes only with 5 data bits, and 2 does not go with 5.
    const Case cases[] = {
        {"rate 0 (would hang up the line)", [](DCB& d) { d.BaudRate = 0; }},
        {"rate with no termios speed", [](DCB& d) { d.BaudRate = 12345; }},
        {"rate above the fastest", [](DCB& d) { d.BaudRate = 4000001; }},
        {"4 data bits", [](DCB& d) { d.ByteSize = 4; }},
        {"9 data bits", [](DCB& d) { d.ByteSize = 9; }},
        {"parity code 5", [](DCB& d) { d.Parity = 5; }},
        {"stop bits code 3", [](DCB& d) { d.StopBits = 3; }},
        {"1.5 stop bits with 8 data bits", [](DCB& d) { d.StopBits = ONE5STOPBITS; }},
        {"2 stop bits with 5 data bits",
         [](DCB& d) {
             d.ByteSize = 5;
             d.StopBits = TWOSTOPBITS;
         }},
        {"RTS toggling", [](DCB& d) { d.fRtsControl = RTS_CONTROL_TOGGLE; }},
        {"DTR control 3", [](DCB& d) { d.fDtrControl = 3; }},
        {"XON and XOFF the same character",
         [](DCB& d) {
             d.fOutX = 1;
             d.XonChar = d.XoffChar = 0x11;
         }},
    };
    for (const auto& [what, change] : cases) {
        SCOPED_TRACE(what);
        // Copied from the accepted settings, not read from the port, so that a case wrongly let
        // through cannot affect the request of the next.
        DCB wrong = valid;
        change(wrong);
        EXPECT_FALSE(SetCommState(port_, &wrong));
        const DCB now = StateOf(port_);
        EXPECT_EQ(now.BaudRate, 19200u);
        EXPECT_EQ(now.StopBits, ONESTOPBIT);
        EXPECT_EQ(now.fRtsControl, RTS_CONTROL_ENABLE);
    }
}

TEST_F(TtyIoTest, EveryCallFailsOnAHandleThatIsNotOpen) {
    PtyPair other;
    // Besides the two values that never name a port, a handle that was valid until closed is
    // tried. No port is opened after the close, so its value cannot have been given out again.
    HANDLE closed = OpenPty(8, other);
    ASSERT_NE(closed, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(CloseHandle(closed));

    for (HANDLE handle : {INVALID_HANDLE_VALUE, HANDLE{nullptr}, closed}) {
        SCOPED_TRACE(handle);
        BYTE buffer[4] = {};
        // A failed transfer must also set the count to zero, so that a caller looking only at the
        // count does not take stale bytes for data.
        DWORD count = 99;
        EXPECT_FALSE(ReadFile(handle, buffer, sizeof buffer, &count, nullptr));
        EXPECT_EQ(count, 0u);
        count = 99;
        EXPECT_FALSE(WriteFile(handle, buffer, sizeof buffer, &count, nullptr));
        EXPECT_EQ(count, 0u);
        DWORD errors = 0;
        COMSTAT stat{};
        EXPECT_FALSE(ClearCommError(handle, &errors, &stat));
        DCB dcb{};
        EXPECT_FALSE(GetCommState(handle, &dcb));
        // A usable rate and size, so that the handle is the only reason left to refuse the
        // settings.
        dcb.BaudRate = 9600;
        dcb.ByteSize = 8;
        EXPECT_FALSE(SetCommState(handle, &dcb));
        COMMTIMEOUTS timeouts{};
        EXPECT_FALSE(SetCommTimeouts(handle, &timeouts));
        EXPECT_FALSE(GetCommTimeouts(handle, &timeouts));
        EXPECT_FALSE(PurgeComm(handle, PURGE_RXCLEAR));
        EXPECT_FALSE(CloseHandle(handle));
    }
}

}  // namespace
}  // namespace platform_test
