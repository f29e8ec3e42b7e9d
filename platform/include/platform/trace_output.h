// The byte trace's way to standard output, and that of a program's lines on
// standard error. A program that must never wait for whoever reads its output
// (a window, whose thread also runs the exchanges with the projector) hands the
// lines to queues that threads of their own write out; every other program
// writes them at once and waits for the reader.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace platform::trace_output {

// How much text the queue holds for a reader that does not take it. A line that
// would not fit is dropped and counted; once the reader takes again, a line
// says how many went (DroppedLine).
inline constexpr std::size_t kQueueBytes = 64 * 1024;
// What each queued line costs beyond its text, counted against kQueueBytes so
// that many short lines are bounded as well as a few long ones.
inline constexpr std::size_t kLineCost = 64;
// How long the end of the program waits for a reader that takes nothing more.
inline constexpr std::chrono::milliseconds kExitPatience{1000};

// "WARN: 12 trace lines dropped: standard output was not taking them\n", or
// with "lines" and "standard error" for that stream.
std::string DroppedLine(unsigned long count, int fd = 1);

// Whole lines written to standard output or error (fd) by a thread of its own,
// never waiting in Write. The thread waits for the reader; while it does, lines queue up to
// kQueueBytes and the rest are dropped and counted.
class QueuedWriter {
  public:
    explicit QueuedWriter(int fd);
    // Does not wait for the reader: what is still queued is given up.
    ~QueuedWriter();
    QueuedWriter(const QueuedWriter&) = delete;
    QueuedWriter& operator=(const QueuedWriter&) = delete;

    // Queues text, one or more whole lines; false when it was dropped.
    bool Write(std::string_view lines);
    // Waits until everything queued is written, as long as the reader takes
    // something at least every patience; false when it gave up.
    bool Drain(std::chrono::milliseconds patience);

    struct State;  // shared with the thread, which may outlive the writer

  private:
    std::shared_ptr<State> state_;
};

// From here on Write and WriteError queue for standard output and error (each
// a QueuedWriter that lives until the process ends). Called once, before
// either is used.
void QueueStandardOutput();
// At the end of the program: the queues' tails are written while the readers
// keep taking, waiting at most kExitPatience for one that does not.
bool FinishStandardOutput();

// Writes whole trace lines to standard output: queued after
// QueueStandardOutput, otherwise at once and flushed, so each line shows as it
// ends also through a pipe. Without a standard output (a window started from
// Windows' Explorer) the lines go nowhere, and that is no failure.
void Write(std::string_view lines);
// The same for standard error.
void WriteError(std::string_view lines);

}  // namespace platform::trace_output
