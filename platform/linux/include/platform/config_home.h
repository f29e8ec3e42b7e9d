// Where the user's configuration lives: the one rule that the ports folder and
// the settings store both follow.
#pragma once

#include <filesystem>

namespace platform {

// $XDG_CONFIG_HOME when it is an absolute path, otherwise $HOME/.config (the
// account's home folder when HOME is unset or not absolute). Read from the
// environment on every call.
std::filesystem::path ConfigHome();

}  // namespace platform
