// Sleep on the real monotonic clock.
#include <chrono>
#include <thread>

#include "platform/sync.h"

void Sleep(DWORD dwMilliseconds) {
    // sleep_for resumes after signals, so the pause is never cut short.
    std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}
