// The byte trace on standard output, the operator's record of the serial line.
// Every line is flushed as it ends, so it shows at once also through a pipe.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace trace {

// "SEND[  3]: 2A-53-0D" and its line end; the heading is "SEND" or "RECV".
void Block(const char* heading, std::uint32_t nCount, const BYTE* pData);

// "2A-53-0D" and its line end.
void ByteListLine(const BYTE* pData, std::uint32_t nCount);

// One formatted note ("INFO: …", "WARN: …") that ends its own line.
void Note(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace trace
