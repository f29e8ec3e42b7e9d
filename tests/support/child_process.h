// Child processes that tests need: one that runs a piece of the test without
// root's rights, and one that makes a terminal its controlling terminal.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>

namespace test_support {

inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNogroup = 65534;  // nobody's own group

// Exit code of a child that could not give up root's rights.
inline constexpr int kCouldNotDropRights = 100;

// Runs body in a child process and gives its exit code, or -signal when a
// signal ended it. The child never returns into the test framework.
int InChild(const std::function<int()>& body);

// Runs body in a child process as nobody, with loginGroup as its only group
// (as a login that started before the user joined a group carries only what
// it had), when the test runs as root; as the test's own user otherwise.
int AsUnprivilegedUser(const std::function<int()>& body, gid_t loginGroup = kNogroup);

// A child process that takes something (a port, a terminal) and holds it until
// End() or the object goes; whether it got it is known once constructed.
class HoldingChild {
  public:
    // take runs in the child; what it opens stays open while the child waits.
    explicit HoldingChild(const std::function<bool()>& take);
    ~HoldingChild();
    HoldingChild(const HoldingChild&) = delete;
    HoldingChild& operator=(const HoldingChild&) = delete;

    bool ok() const { return ok_; }
    pid_t Pid() const { return pid_; }
    void End();
    // Ends the child outright, as SIGKILL ends a program: nothing it holds is
    // given back by the program itself, only the kernel closes its descriptors.
    void Kill();

  private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool ok_ = false;
};

// A session leader whose controlling terminal is the given one, as a shell's
// or a getty's is.
class SessionOn : public HoldingChild {
  public:
    explicit SessionOn(const std::filesystem::path& terminal);
};

// Another program with a file open and nothing more (no lock, no TIOCEXCL), as
// `sleep 60 <FILE` holds it. It has none of the test's descriptors, so it is
// never the far end of a pseudo-terminal the test holds. Ends with the object.
class SleepHolding {
  public:
    explicit SleepHolding(const std::filesystem::path& file);
    ~SleepHolding();
    SleepHolding(const SleepHolding&) = delete;
    SleepHolding& operator=(const SleepHolding&) = delete;

    bool ok() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    void End();

  private:
    pid_t pid_ = -1;
};

}  // namespace test_support
