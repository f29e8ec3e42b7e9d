// Whether a window can come up at all: without a display Qt would abort with a
// message about reinstalling the program, which sends the operator the wrong way.
#pragma once

namespace platform::winqt {

// True when the environment and the command line name a window system to use
// (a display, or a Qt platform chosen outright). Otherwise writes one line to
// standard error that says so and how to run the program, and gives false.
bool DisplayNamedOrReported(int argc, char** argv);

}  // namespace platform::winqt
