// Where the link's byte trace goes. Without a sink every trace line goes to
// standard output as it ends, the operator's record of the serial line; a
// program that keeps its standard output for something else hands the trace
// to a sink of its own, and gets each frame as bytes beside the text.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace trace {

enum class FrameKind {
    kSent,       // written to the line
    kUnwritten,  // traced as sent, but not taken by the line before its time-out
    kReceived,   // read from the line: a reply, or part of one
    kDropped,    // stale input read and thrown away before a request
};

class Sink {
  public:
    virtual ~Sink() = default;
    // One frame, as its trace line shows it (a short read keeps the zeros). A
    // frame the line took only part of comes as its written bytes, kSent,
    // then the rest, kUnwritten.
    virtual void Frame(FrameKind kind, std::span<const BYTE> bytes) = 0;
    // Whole trace lines with their line ends, exactly what standard output
    // would have got.
    virtual void Text(std::string_view lines) = 0;
};

// From here on the trace of the link used on the calling thread goes to sink;
// nullptr puts it back on standard output. Other threads are not affected, so
// ports used side by side, each on a thread of its own, trace apart. The sink
// must outlive its use.
void SetSink(Sink* sink);

// "2A-53-0D": bytes as every trace line lists them.
std::string ByteList(std::span<const BYTE> bytes);

}  // namespace trace
