// One command over an open port, and its result as a line or a JSON object.
#include "commands.h"

#include <cmath>
#include <mutex>

#include "link/projector_codes.h"
#include "platform/console.h"
#include "platform/printable.h"
#include "platform/window_setting.h"
#include "texts/current_setting.h"

namespace cli {
namespace {

using log_lines::Command;
using platform::console::Stream;

// Lines of several ports' traces never interleave within a line.
std::mutex gErrorLines;

// Reached only from Send's default branch. A new command without a case here would be sent as
// kRefreshHdmi, so each plain command needs its own.
BYTE PlainCode(Command command) {
    switch (command) {
        case Command::kPowerOn:
            return projector::kPowerOn;
        case Command::kPowerDown:
            return projector::kPowerDown;
        case Command::kLedOn:
            return projector::kLedOn;
        case Command::kLedOff:
            return projector::kLedOff;
        case Command::kResetWorkTime:
            return projector::kResetWorkTime;
        default:
            return projector::kRefreshHdmi;
    }
}

// Copies each char into one UTF-16 unit without decoding, which is right for ASCII only; a
// multi-byte UTF-8 character would come out as several wrong units.
std::u16string Widened(std::string_view ascii) {
    return {ascii.begin(), ascii.end()};
}

// Saved only after the projector accepted the value, as the window does.
// Empty when saved, else why not: the store's own line, escaped already.
// Projectors checked side by side save one at a time.
std::string SaveCurrent(unsigned current) {
    static std::mutex saving;
    const std::lock_guard lock(saving);
    const std::string registryKey = log_lines::ToUtf8(current_setting::kRegistryKey);
    const std::string section = log_lines::ToUtf8(current_setting::kSection);
    const std::string entry = log_lines::ToUtf8(current_setting::kEntry);
    std::string why;
    if (!platform::profile::SaveWindowSetting(
            {registryKey, current_setting::kAppName, section, entry}, static_cast<int>(current),
            why)) {
        return why;
    }
    return {};
}

// Fills in result.ok for each command, and the field that holds the answer for those that have
// one. Frames and timing reach the same outcome separately, through the TraceTaker.
void Send(CUartPort& port, const Step& step, Outcome& outcome) {
    log_lines::Result& result = outcome.result;
    switch (step.command) {
        case Command::kLedStatus:
            result.ok = port.GetLedState(result.ledOn);
            break;
        case Command::kTemperature: {
            std::int16_t temperature = 0;
            result.ok = port.GetTemperature(&temperature);
            result.value = temperature;
            break;
        }
        case Command::kWorkTime: {
            std::uint16_t hours = 0;
            result.ok = port.GetWorkTime(&hours);
            result.value = hours;
            break;
        }
        case Command::kVersion: {
            // Zero-filled so that Escaped gets an empty, terminated string if the call writes
            // nothing.
            char text[256] = {};
            result.ok = port.GetVersion(text);
            outcome.versionText = printable::Escaped(text);
            result.version = Widened(outcome.versionText);
            break;
        }
        case Command::kSetCurrent: {
            const auto current = static_cast<std::uint16_t>(step.current);
            // The same value goes to all three currents, and only the commit that follows decides
            // whether the command counts as accepted.
            port.SetLedCurrent(current, current, current);
            result.ok = port.Transact(projector::kLedCurrentCommit, nullptr, nullptr);
            result.value = step.current;
            break;
        }
        default:
            result.ok = port.Transact(PlainCode(step.command), nullptr, nullptr);
            break;
    }
}

// Null stands both for a failed command and for one that has no value, so readers need "ok" to
// tell them apart.
Json JsonValue(const Step& step, const Outcome& outcome) {
    const log_lines::Result& result = outcome.result;
    if (!result.ok) {
        return nullptr;
    }
    switch (step.command) {
        case Command::kLedStatus:
            return result.ledOn ? "on" : "off";
        case Command::kTemperature:
        case Command::kWorkTime:
        case Command::kSetCurrent:
            return result.value;
        case Command::kVersion:
            return outcome.versionText;
        default:
            return nullptr;
    }
}

// Milliseconds with one decimal.
double Milliseconds(std::chrono::steady_clock::duration elapsed) {
    // Integer division cuts off rather than rounds: 12399 microseconds become 123 tenths, hence
    // 12.3.
    const auto tenths =
        std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() / 100;
    return static_cast<double>(tenths) / 10.0;
}

}  // namespace

// Registers its own address as the sink, so the object must stay where it is until the destructor
// takes it out.
TraceTaker::TraceTaker(bool echo, std::string prefix) : echo_(echo), prefix_(std::move(prefix)) {
    trace::SetSink(this);
}

TraceTaker::~TraceTaker() {
    trace::SetSink(nullptr);
}

// The outcome is borrowed and must live until Finish. Clearing both times keeps the previous
// command's frames out of this one's elapsed time.
void TraceTaker::Into(Outcome* outcome) {
    outcome_ = outcome;
    firstSent_.reset();
    lastReceived_.reset();
}

void TraceTaker::Finish(bool replied) {
    // A reply ends the clock at its last received frame: sent at 0 ms, received at 40 and 52,
    // gives 52 however late this runs. A failure runs up to now, so the time spent waiting counts.
    // If nothing was sent, elapsed is left untouched.
    const auto end = replied && lastReceived_ ? *lastReceived_ : std::chrono::steady_clock::now();
    if (outcome_ != nullptr && firstSent_) {
        outcome_->elapsed = end - *firstSent_;
    }
    outcome_ = nullptr;
}

// Stale input was no reply to this command, and what the line did not take
// was never sent.
void TraceTaker::Frame(trace::FrameKind kind, std::span<const BYTE> bytes) {
    if (outcome_ == nullptr) {
        return;
    }
    if (kind == trace::FrameKind::kSent) {
        // Only the first frame starts the clock; later ones in the same command are listed without
        // restarting it.
        if (!firstSent_) {
            firstSent_ = std::chrono::steady_clock::now();
        }
        outcome_->sent.push_back(trace::ByteList(bytes));
    } else if (kind == trace::FrameKind::kReceived) {
        lastReceived_ = std::chrono::steady_clock::now();
        outcome_->received.push_back(trace::ByteList(bytes));
    }
}

void TraceTaker::Text(std::string_view lines) {
    // After one failed write the trace stays silent, and failure_ keeps the first reason.
    if (!echo_ || !failure_.empty()) {
        return;
    }
    std::string text;
    if (prefix_.empty()) {
        text = lines;
    } else {
        // Only whole lines go out, each marked: a line of one port is never
        // split by another's.
        partial_ += lines;
        // With prefix "COM7 ", the text "ab\ncd" sends out "COM7 ab\n" and keeps "cd"; a later
        // "ef\n" completes it as "COM7 cdef\n".
        std::size_t from = 0;
        for (std::size_t end; (end = partial_.find('\n', from)) != std::string::npos;
             from = end + 1) {
            text += prefix_ + partial_.substr(from, end + 1 - from);
        }
        partial_.erase(0, from);
    }
    const std::lock_guard lock(gErrorLines);
    std::string why;
    if (!text.empty() && !platform::console::Write(Stream::kError, text, why)) {
        failure_ = "the trace could not be written to standard error: " + why;
    }
}

Outcome Execute(CUartPort& port, const Step& step, TraceTaker& trace) {
    Outcome outcome;
    trace.Into(&outcome);
    Send(port, step, outcome);
    // Comes before the save, so writing the setting is not counted as the projector's time, and it
    // drops the pointer to the local outcome before the return.
    trace.Finish(outcome.result.ok);
    // A failed save goes into notSaved and leaves ok true, since the projector did accept the
    // value.
    if (step.command == Command::kSetCurrent && outcome.result.ok) {
        outcome.notSaved = SaveCurrent(step.current);
    }
    return outcome;
}

// Brings the window's text down to one line without an ending: "a\r\nb\r\n" becomes "a" and "b"
// with a tab between.
std::string TerminalLine(const Step& step, const Outcome& outcome) {
    std::string text = log_lines::ToUtf8(log_lines::Line(step.command, outcome.result));
    if (text.ends_with("\r\n")) {
        text.resize(text.size() - 2);
    }
    for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) {
        text.replace(at, 2, "\t");
    }
    return text;
}

// The frames are included for a failed command too, showing what was exchanged before it failed.
Json CommandJson(const Step& step, const Outcome& outcome) {
    return {{"command", step.name},
            {"ok", outcome.result.ok},
            {"value", JsonValue(step, outcome)},
            {"sent", outcome.sent},
            {"received", outcome.received},
            {"elapsed_ms", Milliseconds(outcome.elapsed)}};
}

std::string JsonText(const Json& json) {
    // The -1 keeps the object on one line. Invalid UTF-8 is replaced, where the default handler
    // would throw.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace cli
