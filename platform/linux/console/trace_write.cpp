// The trace's way onto a descriptor on Linux: write(2), waiting with poll for
// a reader that takes nothing now; at once through the C library's streams.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "trace_write.h"

namespace platform::trace_output {

void WriteAll(int fd, std::string_view text, const std::function<void()>& taken) {
    while (!text.empty()) {
        const ssize_t wrote = ::write(fd, text.data(), text.size());
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready{fd, POLLOUT, 0};
            ::poll(&ready, 1, -1);
            continue;
        }
        if (wrote <= 0) {
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(wrote));
        taken();
    }
}

void WriteNow(int fd, std::string_view lines) {
    std::FILE* stream = fd == kStandardErrorFd ? stderr : stdout;
    std::fwrite(lines.data(), 1, lines.size(), stream);
    std::fflush(stream);
}

}  // namespace platform::trace_output
