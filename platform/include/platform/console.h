// What a command-line program needs of its terminal: taking the byte trace,
// which the link writes to standard output, off standard output for a while,
// and noticing a request to stop without being cut off in the middle of a step.
#pragma once

#include <string>
#include <thread>

namespace platform::console {

// While it lives, whatever is written to standard output (descriptor 1, and
// the C stream on it) is collected instead, and passed on to standard error
// as it comes when echo is asked for, so each trace line shows at once there.
class CapturedStdout {
  public:
    enum class Echo { kNone, kToStderr };
    explicit CapturedStdout(Echo echo);
    ~CapturedStdout();
    CapturedStdout(const CapturedStdout&) = delete;
    CapturedStdout& operator=(const CapturedStdout&) = delete;

    // Ends the capture and gives everything written meanwhile.
    std::string Finish();

  private:
    void Collect(int readEnd, Echo echo);

    int saved_ = -1;
    std::thread reader_;
    std::string text_;
};

// From here on SIGINT and SIGTERM only note that a stop was asked for; the
// program ends at its next safe point. SIGPIPE is ignored, so a closed pipe
// shows as a failed write instead of ending the program mid-step.
bool CatchStopSignals();

// The signal that asked for the stop, or 0 when none has.
int StopSignal();

}  // namespace platform::console
