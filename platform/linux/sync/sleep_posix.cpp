// Sleep on the real monotonic clock.
#include <sys/prctl.h>

#include <chrono>
#include <thread>

#include "platform/sync.h"

namespace {
// The reply wait is a hundred 10 ms pauses; the kernel's default 50 µs timer
// slack on each would add up to a visible stretch of the whole wait. The slack
// belongs to each thread, so every thread that pauses sets its own.
void TightenTimerSlack() {
    thread_local const bool once = [] { return ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0) == 0; }();
    (void)once;
}
}  // namespace

void Sleep(DWORD dwMilliseconds) {
    TightenTimerSlack();
    // sleep_for resumes after signals, so the pause is never cut short.
    std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}
