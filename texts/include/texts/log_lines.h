// The texts of the log line each command writes, and how a command's result
// becomes its line: shared by the window and the command-line runner.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace log_lines {

// Every command a button or the runner can send, one log line each.
enum class Command {
    kPowerDown,
    kPowerOn,
    kLedOn,
    kLedOff,
    kLedStatus,
    kTemperature,
    kWorkTime,
    kResetWorkTime,
    kVersion,
    kRefreshHdmi,
    kSetCurrent,
};

// What a command's exchange gave: whether the reply passed the test and, for
// the commands that read something, what was read.
struct Result {
    bool ok = false;
    bool ledOn = false;      // kLedStatus
    long value = 0;          // kTemperature (degrees), kWorkTime (hours)
    std::u16string version;  // kVersion, as it is to be shown
};

inline constexpr std::u16string_view kDone = u"DONE";
inline constexpr std::u16string_view kFail = u"FAIL";
inline constexpr std::u16string_view kOn = u"On";
inline constexpr std::u16string_view kOff = u"OFF";
inline constexpr std::u16string_view kWarnNoPort = u"WARN: NO Serial Port OPENED!\r\n";

// The command's log line, ending in "\r\n"; a version line spans two lines.
std::u16string Line(Command command, const Result& result);

// "[COM%2d] Open:\t\t[DONE]" or "[FAIL]", and "[COM%2d] Close:\t\t[DONE]".
std::u16string OpenLine(std::int32_t port, bool opened);
std::u16string CloseLine(std::int32_t port);

// The trace note of a scan that opened the port: "INFO: [COM%2d] Open SUCCESS!\n".
std::string OpenTrace(std::int32_t port);

// A port that arrived: "INFO: [COM%2d] Detected!" with "\r\n" for the log and
// with "\n" for standard output.
std::u16string DetectedLine(std::int32_t port);
std::string DetectedTrace(std::int32_t port);

// The plain number the current box shows.
std::u16string Number(long value);

// UTF-16 to UTF-8 for a terminal; an unpaired surrogate becomes U+FFFD.
std::string ToUtf8(std::u16string_view text);

}  // namespace log_lines
