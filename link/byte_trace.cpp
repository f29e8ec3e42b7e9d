// The byte trace's text, and the one place that decides where it goes.
#include "byte_trace.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "platform/trace_output.h"

namespace trace {
namespace {

// Each thread's own: a program that runs several ports side by side keeps
// each port's trace apart by using each port on a thread of its own.
thread_local Sink* tSink = nullptr;
thread_local bool tDroppingStale = false;

void Emit(std::string_view text) {
    if (Sink* sink = tSink) {
        sink->Text(text);
        return;
    }
    platform::trace_output::Write(text);
}

// The trace line shows all nCount bytes; a sink gets the first nDone as kind
// and the rest, if any, as rest.
void Block(const char* heading, FrameKind kind, std::uint32_t nCount, const BYTE* pData,
           std::uint32_t nDone, FrameKind rest) {
    const std::span<const BYTE> bytes(pData, nCount);
    char head[32];
    std::snprintf(head, sizeof head, "%s[%3d]: ", heading, static_cast<int>(nCount));
    if (Sink* sink = tSink) {
        const std::uint32_t done = std::min(nDone, nCount);
        if (done > 0 || nCount == 0) {
            sink->Frame(kind, bytes.first(done));
        }
        if (done < nCount) {
            sink->Frame(rest, bytes.subspan(done));
        }
    }
    Emit(head + ByteList(bytes) + "\n");
}

}  // namespace

void SetSink(Sink* sink) {
    tSink = sink;
}

std::string ByteList(std::span<const BYTE> bytes) {
    std::string text;
    text.reserve(bytes.size() * 3);
    char pair[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(pair, sizeof pair, i == 0 ? "%02X" : "-%02X", bytes[i]);
        text += pair;
    }
    return text;
}

void Sent(std::uint32_t nCount, const BYTE* pData, std::uint32_t nWritten) {
    Block("SEND", FrameKind::kSent, nCount, pData, nWritten, FrameKind::kUnwritten);
}

void Received(std::uint32_t nCount, const BYTE* pData) {
    const FrameKind kind = tDroppingStale ? FrameKind::kDropped : FrameKind::kReceived;
    Block("RECV", kind, nCount, pData, nCount, kind);
}

void ByteListLine(const BYTE* pData, std::uint32_t nCount) {
    Emit(ByteList({pData, nCount}) + "\n");
}

void Note(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int size = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (size > 0) {
        std::vector<char> text(static_cast<std::size_t>(size) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        Emit({text.data(), static_cast<std::size_t>(size)});
    }
    va_end(again);
}

DroppingStale::DroppingStale() {
    tDroppingStale = true;
}

DroppingStale::~DroppingStale() {
    tDroppingStale = false;
}

}  // namespace trace
