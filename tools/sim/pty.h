// The simulator's end of the line: a pseudo-terminal pair, in the kernel's
// default line settings, whose slave stays open for the whole run, so the
// master never sees a hang-up.
#pragma once

#include <string>

namespace sim {

class Pty {
  public:
    // Throws std::system_error naming the step that failed.
    static Pty Open();

    Pty(Pty&& other) noexcept;
    Pty& operator=(Pty&&) = delete;
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    ~Pty();

    int master() const { return master_; }
    int slave() const { return slave_; }
    const std::string& slavePath() const { return slavePath_; }

  private:
    Pty() = default;

    int master_ = -1;  // non-blocking
    int slave_ = -1;   // held to keep the line up; never read or written
    std::string slavePath_;
};

}  // namespace sim
