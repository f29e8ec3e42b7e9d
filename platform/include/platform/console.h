// What a program needs of its standard descriptors: that they are there at all
// before it opens anything, writes that say whether they arrived, and a
// request to stop noticed without being cut off in the middle of a step.
#pragma once

#include <string>
#include <string_view>

namespace platform::console {

// Puts /dev/null on each of standard input, output and error that is closed,
// so that nothing the program opens later (a serial port, a display
// connection) can take their numbers and get what was meant for them. Called
// first thing in main. False when a number could not be taken; it is then left
// holding something no write reaches, if anything could be opened at all.
// On Windows a missing standard handle takes no number from anyone; one that
// names no handle of the process (a value the parent did not let it inherit)
// gets NUL, so that no later open is given that value.
bool OpenMissingStandardDescriptors();

enum class Stream { kOutput, kError };

// Writes all of text to standard output or standard error, waiting for a slow
// reader also where the caller made the descriptor non-blocking. False when it
// did not all arrive, with why set to the system's reason ("No space left on
// device", "Broken pipe": a reader gone never ends the program), or when a
// stop signal (below) came while it waited for a reader. After a stop signal
// it waits for nobody: what cannot go in at once is not written.
bool Write(Stream stream, std::string_view text, std::string& why);

// From here on SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE only note that a
// stop was asked for; the program ends at its next safe point. Each one that
// was ignored when the program started stays ignored. A write to a pipe
// nobody reads fails with its own reason, and is no stop. On Windows the
// console's events do the same: Ctrl+C, Ctrl+Break, and the console closed,
// a log-off or a shutdown, after which the system ends the process soon.
bool CatchStopSignals();

// The signal that asked for the stop, or 0 when none has. On Windows: SIGINT
// for Ctrl+C, SIGBREAK for Ctrl+Break, SIGTERM for the rest.
int StopSignal();

}  // namespace platform::console
