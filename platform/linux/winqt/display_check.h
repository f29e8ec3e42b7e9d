// Whether a window can come up at all: without a display Qt would abort with a
// message about reinstalling the program, which sends the operator the wrong way.
#pragma once

namespace platform::winqt {

// True when the environment and the command line name a window system to use
// (a display, or a Qt platform chosen outright). Otherwise writes one line to
// standard error that says so and how to run the program, and gives false.
bool DisplayNamedOrReported(int argc, char** argv);

// Held while Qt connects to the display the environment names: a display that
// cannot be reached (a stale DISPLAY, a closed X server) ends the program with
// one line on standard error and status 1 instead of Qt's abort. What Qt says
// meanwhile is held, and passed on as it would have been once the connection
// stands. A platform chosen outright is Qt's to judge, so nothing is watched.
class DisplayConnectionWatch {
  public:
    DisplayConnectionWatch(int argc, char** argv);
    ~DisplayConnectionWatch();
    DisplayConnectionWatch(const DisplayConnectionWatch&) = delete;
    DisplayConnectionWatch& operator=(const DisplayConnectionWatch&) = delete;

  private:
    bool watching_ = false;
};

}  // namespace platform::winqt
