/*
 * Points XDG_CONFIG_HOME at a fresh temporary folder for the object's lifetime. The variable
 * belongs to the whole process, so objects that overlap must end in reverse order to restore it
 * rightly.
 */
#include "support/scoped_config_home.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "platform/port_names.h"

namespace test_support {

ScopedConfigHome::ScopedConfigHome() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "lumiforge-test-XXXXXX").string();
    // mkdtemp writes the name it chose over the X's in pattern itself.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) {
        // Kept apart from previous_, since a variable set to an empty text differs from an unset
        // one.
        hadPrevious_ = true;
        previous_ = old;
    }
    ::setenv("XDG_CONFIG_HOME", path_.c_str(), 1);
}

ScopedConfigHome::~ScopedConfigHome() {
    if (hadPrevious_) {
        ::setenv("XDG_CONFIG_HOME", previous_.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void ScopedConfigHome::LinkPort(unsigned number, const std::filesystem::path& target) const {
    const auto folder = platform::PortsFolder();
    std::filesystem::create_directories(folder);
    const auto entry = folder / platform::ComEntryName(number);
    std::error_code ignored;
    // create_symlink fails on an existing name, so an earlier link is removed first; its target
    // stays.
    std::filesystem::remove(entry, ignored);
    std::filesystem::create_symlink(target, entry);
}

}  // namespace test_support
