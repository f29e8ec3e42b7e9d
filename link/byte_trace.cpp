#include "byte_trace.h"

#include <cstdarg>
#include <cstdio>

namespace trace {
namespace {

void PrintByteList(const BYTE* pData, std::uint32_t nCount) {
    for (std::uint32_t i = 0; i < nCount; ++i) {
        std::printf(i == 0 ? "%02X" : "-%02X", pData[i]);
    }
}

}  // namespace

void Block(const char* heading, std::uint32_t nCount, const BYTE* pData) {
    std::printf("%s[%3d]: ", heading, static_cast<int>(nCount));
    PrintByteList(pData, nCount);
    std::printf("\n");
    std::fflush(stdout);
}

void ByteListLine(const BYTE* pData, std::uint32_t nCount) {
    PrintByteList(pData, nCount);
    std::printf("\n");
    std::fflush(stdout);
}

void Note(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

}  // namespace trace
