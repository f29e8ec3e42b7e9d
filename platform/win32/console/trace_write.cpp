// The trace's way onto a handle on Windows: WriteFile, byte for byte as on
// other systems (the C library's text mode would turn each "\n" into "\r\n"),
// queued or not.
//
// A window started with its output redirected (Lumiforge.exe > trace.txt) has
// a standard output handle; one started from Explorer has none, and its trace
// goes nowhere: that is no failure, there is no reader.
#include <io.h>
#include <windows.h>

#include <algorithm>

#include "trace_write.h"

namespace platform::trace_output {
namespace {

// Standard output and error are the handles the process holds as such, looked
// up for each line, so one set later (SetStdHandle) is followed; any other
// number is the C library's descriptor of a handle.
HANDLE HandleOf(int fd) {
    if (fd == kStandardOutputFd) {
        return GetStdHandle(STD_OUTPUT_HANDLE);
    }
    if (fd == kStandardErrorFd) {
        return GetStdHandle(STD_ERROR_HANDLE);
    }
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

}  // namespace

void WriteAll(int fd, std::string_view text, const std::function<void()>& taken) {
    const HANDLE handle = HandleOf(fd);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return;
    }
    while (!text.empty()) {
        DWORD wrote = 0;
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), MAXDWORD));
        if (!WriteFile(handle, text.data(), chunk, &wrote, nullptr)) {
            return;
        }
        if (wrote == 0) {
            Sleep(1);  // a full pipe in non-blocking mode takes nothing yet
            continue;
        }
        text.remove_prefix(wrote);
        taken();
    }
}

void WriteNow(int fd, std::string_view lines) {
    WriteAll(fd, lines, [] {});
}

}  // namespace platform::trace_output
