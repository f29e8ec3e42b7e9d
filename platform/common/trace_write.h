// What the trace's queue needs of the system: a way to put text on a
// descriptor, waiting for its reader, and one that writes at once.
#pragma once

#include <functional>
#include <string_view>

namespace platform::trace_output {

inline constexpr int kStandardOutputFd = 1;
inline constexpr int kStandardErrorFd = 2;

// Writes all of text to fd, waiting for the reader as long as it takes, also
// where whoever started the program made it non-blocking; taken runs after
// each part the reader took. A reader that went away (or any other failure)
// loses the rest: there is nobody to tell.
void WriteAll(int fd, std::string_view text, const std::function<void()>& taken);

// Writes lines to standard output (1) or error (2) at once, for a program that
// does not queue its trace, so that each line shows as it ends also through a
// pipe.
void WriteNow(int fd, std::string_view lines);

}  // namespace platform::trace_output
