// One command over an open port, as its button sends it: what it did, the
// frames of its trace, how long the projector took, and the command's result
// as the runner's line or JSON object. Shared by the runner and the station.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "arguments.h"
#include "link/trace_sink.h"
#include "link/uart_port.h"
#include "texts/log_lines.h"

namespace cli {

using Json = nlohmann::ordered_json;

// What one command did: its result and the frames of its trace.
struct Outcome {
    log_lines::Result result;
    std::string versionText;  // escaped, for JSON
    std::vector<std::string> sent;
    std::vector<std::string> received;
    std::string notSaved;  // why an accepted current was not saved
    // From the first byte of the request written to the last byte of the
    // reply read, or to the end of the wait when no good reply came.
    std::chrono::steady_clock::duration elapsed{};
};

// Takes the link's trace on the thread that makes it: each frame into the
// outcome of the command under way, and with echo the trace's text onto
// standard error as it comes, each line after prefix ("COM7: " when several
// ports trace at once).
class TraceTaker : public trace::Sink {
  public:
    explicit TraceTaker(bool echo, std::string prefix = {});
    ~TraceTaker() override;
    TraceTaker(const TraceTaker&) = delete;
    TraceTaker& operator=(const TraceTaker&) = delete;

    // Frames go into outcome from here on, and its time starts with the
    // first one sent.
    void Into(Outcome* outcome);
    // The command has ended: its time is taken, and frames go nowhere.
    void Finish(bool replied);

    void Frame(trace::FrameKind kind, std::span<const BYTE> bytes) override;
    void Text(std::string_view lines) override;

    // Why the trace could not be written; empty while it could.
    const std::string& Failure() const { return failure_; }

  private:
    bool echo_;
    std::string prefix_;
    std::string partial_;  // the start of a line whose end has not come yet
    Outcome* outcome_ = nullptr;
    std::string failure_;
    std::optional<std::chrono::steady_clock::time_point> firstSent_;
    std::optional<std::chrono::steady_clock::time_point> lastReceived_;
};

// Sends step's command as its button would, saving an accepted current for
// the window.
Outcome Execute(CUartPort& port, const Step& step, TraceTaker& trace);

// The window's line for a terminal, without its line end: the version line's
// break after its label becomes a tab, so that every command gives one line.
std::string TerminalLine(const Step& step, const Outcome& outcome);

// The command's JSON object.
Json CommandJson(const Step& step, const Outcome& outcome);

// One JSON text on one line; text that is no UTF-8 cannot make it fail.
std::string JsonText(const Json& json);

}  // namespace cli
