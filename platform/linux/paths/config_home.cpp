// The user's configuration folder, from the environment and the account.
#include "platform/config_home.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

namespace platform {
namespace {

// An absolute path from the environment, or nothing: a relative one would make
// the folder depend on the working directory.
std::optional<std::filesystem::path> AbsoluteFromEnv(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') {
        return std::nullopt;
    }
    return std::filesystem::path(value);
}

std::filesystem::path HomeFolder() {
    if (auto home = AbsoluteFromEnv("HOME")) {
        return *home;
    }
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) {
        return entry->pw_dir;
    }
    return "/";
}

}  // namespace

std::filesystem::path ConfigHome() {
    if (auto config = AbsoluteFromEnv("XDG_CONFIG_HOME")) {
        return *config;
    }
    return HomeFolder() / ".config";
}

}  // namespace platform
