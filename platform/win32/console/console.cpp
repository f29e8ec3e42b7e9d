// Standard handles made safe and written with their failures seen, and the
// console's stop events turned into a flag, on Windows.
//
// Windows gives a process handles, not small numbers, and a program with no
// standard output (a window started from Explorer) simply has none: there is
// nothing to fill. What can go wrong is a standard handle that names nothing
// in this process (a parent passed a value it did not let the child inherit):
// the next CreateFileW may be given that very value, and what the program
// writes to "standard output" would then go down the serial line.
#include "platform/console.h"

#include <windows.h>

#include "platform/stop_event.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <string>

#include "system_text.h"

namespace platform::console {
namespace {

std::atomic<int> gStopSignal{0};
// The thread that waits in a write to standard output or error, so that a
// stop can end the wait (CancelSynchronousIo); null while nobody writes. One
// writer at a time is followed: the program writes from one thread.
std::atomic<HANDLE> gWritingThread{nullptr};

constexpr DWORD kStandardHandles[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
// How long a stop keeps cancelling a write that is still being started.
constexpr int kCancelAttempts = 200;
constexpr DWORD kCancelPauseMs = 5;

// A value the process holds as a handle; null and INVALID_HANDLE_VALUE are
// "no handle", which is fine.
bool NamesNothing(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    SetLastError(NO_ERROR);
    return GetFileType(handle) == FILE_TYPE_UNKNOWN && GetLastError() == ERROR_INVALID_HANDLE;
}

// Puts NUL in place of a standard handle that names nothing, so the value
// can no longer be given to something else.
bool Fill(DWORD which) {
    const HANDLE null =
        CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (null == INVALID_HANDLE_VALUE) {
        return false;
    }
    if (!SetStdHandle(which, null)) {
        CloseHandle(null);
        return false;
    }
    return true;
}

// The POSIX numbers the rest of the program knows stops by: Ctrl+C is SIGINT
// and Ctrl+Break the C library's SIGBREAK; a closed console window, a log-off
// and a shutdown are SIGTERM. For these last three Windows ends the process
// soon after the handler returns, so the note is all the program gets.
int SignalFor(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
            return SIGINT;
        case CTRL_BREAK_EVENT:
            return SIGBREAK;
        default:
            return SIGTERM;
    }
}

// Runs on a thread the system starts for the event. A write waiting for a
// reader is cancelled, as a signal ends a wait on Linux; a write that is
// just starting is cancelled as soon as it waits.
BOOL WINAPI NoteStop(DWORD event) {
    gStopSignal.store(SignalFor(event));
    if (const HANDLE stop = StopEvent()) {
        SetEvent(stop);
    }
    for (int attempt = 0; attempt < kCancelAttempts; ++attempt) {
        const HANDLE writer = gWritingThread.load();
        if (writer == nullptr || CancelSynchronousIo(writer)) {
            break;
        }
        Sleep(kCancelPauseMs);
    }
    return TRUE;
}

// Keeps this thread's handle where NoteStop finds it while it writes.
class WritingThread {
  public:
    WritingThread() {
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &thread_,
                        THREAD_TERMINATE, FALSE, 0);
        gWritingThread.store(thread_);
    }
    ~WritingThread() {
        HANDLE mine = thread_;
        gWritingThread.compare_exchange_strong(mine, nullptr);
        if (thread_ != nullptr) {
            CloseHandle(thread_);
        }
    }
    WritingThread(const WritingThread&) = delete;
    WritingThread& operator=(const WritingThread&) = delete;

  private:
    HANDLE thread_ = nullptr;
};

std::string StopReason() {
    return "stopped by signal " + std::to_string(gStopSignal.load());
}

// After a stop, only a handle that cannot keep the program waiting is
// written: a pipe can, when its reader takes nothing.
bool MayWait(HANDLE handle) {
    return GetFileType(handle) == FILE_TYPE_PIPE;
}

// A console shows bytes in its own code page, seldom UTF-8 (437 or 936 on a
// bench PC), so "36 ℃" would come out as other signs; it is given the text as
// UTF-16 instead. A file or a pipe gets the bytes, as on other systems.
bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != 0;
}

bool WriteToConsole(HANDLE handle, std::string_view text, std::string& why) {
    const std::wstring wide = system_text::Wide(text);
    std::wstring_view rest = wide;
    while (!rest.empty()) {
        DWORD wrote = 0;
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 16384));
        if (!WriteConsoleW(handle, rest.data(), chunk, &wrote, nullptr) || wrote == 0) {
            why = system_text::Describe(GetLastError());
            return false;
        }
        rest.remove_prefix(wrote);
    }
    return true;
}

}  // namespace

bool OpenMissingStandardDescriptors() {
    bool ok = true;
    for (const DWORD which : kStandardHandles) {
        if (NamesNothing(GetStdHandle(which))) {
            ok = Fill(which) && ok;
        }
    }
    return ok;
}

bool Write(Stream stream, std::string_view text, std::string& why) {
    why.clear();
    const HANDLE handle =
        GetStdHandle(stream == Stream::kOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        why = stream == Stream::kOutput ? "there is no standard output"
                                        : "there is no standard error";
        return false;
    }
    if (IsConsole(handle)) {
        return WriteToConsole(handle, text, why);
    }
    const WritingThread writing;
    while (!text.empty()) {
        if (gStopSignal.load() != 0 && MayWait(handle)) {
            why = StopReason();
            return false;
        }
        DWORD wrote = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), MAXDWORD));
        if (!WriteFile(handle, text.data(), chunk, &wrote, nullptr)) {
            const DWORD error = GetLastError();
            why = error == ERROR_OPERATION_ABORTED && gStopSignal.load() != 0
                      ? StopReason()
                      : system_text::Describe(error);
            return false;
        }
        if (wrote == 0) {
            // A pipe in non-blocking mode that is full takes nothing.
            Sleep(1);
            continue;
        }
        text.remove_prefix(wrote);
    }
    return true;
}

HANDLE StopEvent() {
    // Made once, on whichever thread asks first (the handler's own thread
    // too); never closed, as a handler may still run while the process ends.
    static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

void NoteSessionEnd() {
    NoteStop(CTRL_LOGOFF_EVENT);
}

bool CatchStopSignals() {
    // Made before the handler can run, so a stop never waits for it.
    StopEvent();
    // A process started with Ctrl+C ignored keeps ignoring it: the system does
    // not call a handler for an event the process ignores. Windows has no
    // signal for a reader gone: a write to a pipe nobody reads fails with its
    // own reason (see Write).
    return SetConsoleCtrlHandler(NoteStop, TRUE) != FALSE;
}

int StopSignal() {
    return gStopSignal.load();
}

}  // namespace platform::console
