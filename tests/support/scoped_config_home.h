// A private XDG_CONFIG_HOME for one test: a fresh temporary folder, so the
// ports folder (and later the settings) never touch the user's own.
#pragma once

#include <filesystem>
#include <string>

namespace test_support {

class ScopedConfigHome {
  public:
    ScopedConfigHome();   // makes the folder and points XDG_CONFIG_HOME at it
    ~ScopedConfigHome();  // restores the variable and removes the folder
    ScopedConfigHome(const ScopedConfigHome&) = delete;
    ScopedConfigHome& operator=(const ScopedConfigHome&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Enters COM<number> in the ports folder as a symbolic link to target.
    void LinkPort(unsigned number, const std::filesystem::path& target) const;

  private:
    std::filesystem::path path_;
    bool hadPrevious_ = false;
    std::string previous_;
};

}  // namespace test_support
