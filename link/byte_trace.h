// The byte trace, the operator's record of the serial line: on standard output
// unless a program gave it a sink (link/trace_sink.h). On standard output every
// line is handed on as it ends, so it shows at once also through a pipe; the
// program decides whether that waits for the reader (platform/trace_output.h).
#pragma once

#include <cstdint>

#include "link/trace_sink.h"
#include "platform/types.h"

namespace trace {

// "SEND[  3]: 2A-53-0D" and its line end, whatever the line took; a sink
// learns which of the bytes were written.
void Sent(std::uint32_t nCount, const BYTE* pData, std::uint32_t nWritten);
// "RECV[  4]: 2A-53-00-0D" and its line end.
void Received(std::uint32_t nCount, const BYTE* pData);

// "2A-53-0D" and its line end.
void ByteListLine(const BYTE* pData, std::uint32_t nCount);

// One formatted note ("INFO: …", "WARN: …") that ends its own line.
void Note(const char* format, ...) __attribute__((format(printf, 1, 2)));

// While one lives on this thread, what is received is stale input being
// dropped: the same RECV line, but a sink is told it was no reply.
class DroppingStale {
  public:
    DroppingStale();
    ~DroppingStale();
    DroppingStale(const DroppingStale&) = delete;
    DroppingStale& operator=(const DroppingStale&) = delete;
};

}  // namespace trace
