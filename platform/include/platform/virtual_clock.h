// The virtual clock behind the test backend of Sleep: a pause returns at once and
// advances this clock instead, so timing-dependent logic runs fast and repeatably.
#pragma once

#include <cstdint>

namespace platform::virtual_clock {

// Milliseconds slept so far in this process through the virtual Sleep.
std::uint64_t NowMs();

}  // namespace platform::virtual_clock
