// Waits that a stop signal ends: the stop signals are held back on the waiting
// thread except inside the wait itself, so one that comes just before the wait
// still ends it, and none lands on another thread.
#pragma once

#include <poll.h>

namespace platform::console {

// Holds the stop signals back on the calling thread from here on; threads it
// starts afterwards inherit that, so only the waits below take them.
void HoldStopSignals();

// poll() on fds with the stop signals let in for the wait only (also when the
// thread holds them back). The number of descriptors ready; 0 when a stop was
// asked for, before or during the wait (then nothing is waited for, but what
// is ready already is still given); -1 with errno on another error.
int WaitOrStop(pollfd* fds, nfds_t count);

}  // namespace platform::console
