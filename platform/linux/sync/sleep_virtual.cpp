// Sleep on a virtual clock: returns at once and advances the clock, so tests of
// polling logic run fast and see exactly the same timeline every time.
#include <atomic>

#include "platform/sync.h"
#include "platform/virtual_clock.h"

namespace {
std::atomic<std::uint64_t> g_nowMs{0};
}

void Sleep(DWORD dwMilliseconds) {
    g_nowMs += dwMilliseconds;
}

std::uint64_t platform::virtual_clock::NowMs() {
    return g_nowMs;
}
