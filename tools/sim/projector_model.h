// The simulated projector's behaviour without any I/O: bytes from the line go
// in, the bytes to answer with come out. Written from the frame tables alone.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

using Bytes = std::vector<std::uint8_t>;

// Ways to misbehave; each one applies to every reply of a run.
struct Misbehaviour {
    bool noReply = false;     // never answer
    bool badReply = false;    // answer with a reply the program must reject
    bool stray = false;       // four stray bytes before each reply
    bool flood = false;       // pad each reply with filler to kFloodSize bytes
    bool oddVersion = false;  // a version text with a per-cent sign and a NUL
};

inline constexpr std::size_t kFloodSize = 2000;

// What one fed chunk of bytes led to, in the order it happened.
struct Event {
    enum class Kind {
        kFrame,    // a complete request frame; reply may be empty (no answer)
        kSkipped,  // bytes dropped because they cannot start a frame
    };
    Kind kind = Kind::kFrame;
    Bytes received;
    std::string what;  // e.g. "LED status"; empty for skipped bytes
    Bytes reply;
};

class ProjectorModel {
  public:
    static constexpr std::uint8_t kInitialTemperature = 36;
    static constexpr std::uint16_t kInitialHours = 1234;

    // An empty versionText keeps the built-in one (or the odd one).
    explicit ProjectorModel(Misbehaviour misbehaviour = {},
                            std::uint8_t temperature = kInitialTemperature,
                            std::uint16_t hours = kInitialHours, std::string_view versionText = {});

    // Takes bytes as they arrive; a partial frame is kept until the rest comes.
    std::vector<Event> Feed(std::span<const std::uint8_t> bytes);

    bool powered() const { return powered_; }
    bool ledOn() const { return ledOn_; }
    std::uint8_t temperature() const { return temperature_; }
    std::uint16_t hours() const { return hours_; }
    const std::array<std::uint16_t, 3>& currents() const { return currents_; }
    const Bytes& versionText() const { return version_; }
    std::size_t pendingBytes() const { return pending_.size(); }

  private:
    Event Answer(Bytes frame);
    Bytes Respond(const Bytes& frame, std::string& what);
    Bytes Misbehave(std::uint8_t code, Bytes reply) const;

    Misbehaviour misbehaviour_;
    Bytes pending_;
    bool powered_ = false;
    bool ledOn_ = false;
    std::uint8_t temperature_;
    std::uint16_t hours_;
    std::array<std::uint16_t, 3> currents_{};
    Bytes version_;
};

// "2A-53-0D"
std::string HexBytes(std::span<const std::uint8_t> bytes);

}  // namespace sim
