// The check for a display before Qt starts.
#include "display_check.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/printable.h"

namespace platform::winqt {
namespace {

// Judges by the environment and the arguments alone whether Qt has a window system to try. No
// connection is made, so a DISPLAY naming a dead server still passes. A variable set to an empty
// string counts as unset, and the message is printed only when every test fails.
bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Qt's own option that chooses its platform, as "-platform NAME" or "--platform NAME".
bool PlatformOption(int argc, char** argv) {
    // Starts past the program's own name; the option counts even when no platform name follows it.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-platform" || arg == "--platform") {
            return true;
        }
    }
    return false;
}

// A null path, or one ending in a slash, leaves no name and gives the fixed one: "/opt/x" yields
// "x", "/opt/" the fallback.
std::string BaseName(const char* path) {
    const std::string_view whole = path != nullptr ? path : "";
    const auto slash = whole.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? whole : whole.substr(slash + 1);
    return std::string(name.empty() ? std::string_view("lumiforge") : name);
}

}  // namespace

bool DisplayNamedOrReported(int argc, char** argv) {
    if (Set("DISPLAY") || Set("WAYLAND_DISPLAY") || Set("QT_QPA_PLATFORM") ||
        PlatformOption(argc, argv)) {
        return true;
    }
    const std::string name = printable::Escaped(BaseName(argc > 0 ? argv[0] : nullptr));
    std::fprintf(stderr,
                 "%s: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set): start it "
                 "in a desktop session, or on a virtual display with \"xvfb-run %s\"\n",
                 name.c_str(), name.c_str());
    std::fflush(stderr);
    return false;
}

}  // namespace platform::winqt
