// Test seam of the settings store: a write can be stopped at the moment its
// finished temporary file is about to take the settings file's place.
#pragma once

#include <filesystem>
#include <functional>

namespace platform::profile {

// Called with the temporary file, complete and flushed, just before it is
// renamed (or linked) into place. An empty hook removes it.
using BeforeReplaceHook = std::function<void(const std::filesystem::path& temporary)>;
void SetBeforeReplaceHookForTesting(BeforeReplaceHook hook);

}  // namespace platform::profile
