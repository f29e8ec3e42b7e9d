// lumiforge-cli: the projector's commands from a shell or a test station, one
// line (or one JSON object) and one exit status for each run; and `ports`,
// what every COM number is and why one cannot be opened.
#pragma once

namespace cli {

inline constexpr int kAllAccepted = 0;
inline constexpr int kSomeFailed = 1;  // refused or unanswered
inline constexpr int kUsage = 2;
inline constexpr int kNoPort = 3;
inline constexpr int kOutputFailed = 4;  // a result line or the trace did not arrive
inline constexpr int kNotSaved = 5;      // a current accepted, but not saved
// A run stopped by SIGINT, SIGQUIT, SIGTERM, SIGHUP or SIGPIPE ends with
// 128 + the signal's number.

// Runs the program with its arguments and gives its exit status. Lines go to
// standard output, the trace and every complaint to standard error.
int Main(int argc, const char* const* argv);

}  // namespace cli
