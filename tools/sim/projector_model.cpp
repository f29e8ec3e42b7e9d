// The simulated projector: frame parsing with resynchronisation, the state the
// commands change, and the replies, including the deliberate misbehaviours.
#include "projector_model.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace sim {
namespace {

// Cuts a stream of bytes into request frames, applies each one to the simulated state and builds
// the reply. Feed adds new bytes to pending_, finds where each frame ends and passes it to Answer.
// Answer lets Respond change the state and form the honest reply, then lets Misbehave spoil it as
// the run's switches ask. A frame is either three bytes from 0x2A to 0x0D, or a longer one from
// 0x55 closed by a check byte. Bytes that can start neither are reported as skipped, and an
// unfinished frame waits in pending_ for the next Feed.
constexpr std::uint8_t kShortStart = 0x2A;
constexpr std::uint8_t kEnd = 0x0D;
constexpr std::size_t kShortFrameSize = 3;

constexpr std::uint8_t kLongStart = 0x55;
constexpr std::uint8_t kLongFixed = 0x07;
constexpr std::uint8_t kCurrentsCode = 0x54;
constexpr std::size_t kLongHeaderSize = 3;       // start, fixed byte, code
constexpr std::size_t kCurrentsPayloadSize = 6;  // three 16-bit currents
// 3 + 6 + 1 = 10 bytes, so the check byte of a whole currents frame is at index 9.
constexpr std::size_t kLongFrameSize = kLongHeaderSize + kCurrentsPayloadSize + 1;

constexpr std::uint8_t kAccepted = 0x00;
constexpr std::uint8_t kRefused = 0x01;
constexpr std::uint8_t kFiller = 0x00;

enum Code : std::uint8_t {
    kPowerOn = 0xFA,
    kPowerDown = 0xFB,
    kLedOn = 0x4B,
    kLedOff = 0x47,
    kLedStatus = 0x53,
    kTemperature = 0x4E,
    kWorkHours = 0x4F,
    kResetHours = 0xFE,
    kRefreshHdmi = 0xF9,
    kVersion = 0xF5,
    kAfterCurrents = 0xFC,
};

// The version texts must never start with 0x2A: the program takes a reply
// that looks framed as a failed version read.
constexpr std::string_view kVersionText = "UVLE-405 FW 2.07 build 31";
// The length is given because a view built from the literal alone would stop at the NUL after 11
// characters.
constexpr std::string_view kOddVersionText{"UV 100% LED\0 v2.07 build 31", 27};

// The value is always at index 2, just before the end byte; Misbehave relies on that when it
// overwrites a status or a temperature.
Bytes Framed(std::uint8_t code, std::uint8_t value) {
    return {kShortStart, code, value, kEnd};
}

// The bitwise NOT of the low byte of the sum of every byte before the check byte.
std::uint8_t CheckByte(std::span<const std::uint8_t> covered) {
    unsigned sum = 0;
    for (const auto b : covered) {
        sum += b;
    }
    // For the bare header 55-07-54 the sum is 0xB0 and the check byte 0x4F.
    return static_cast<std::uint8_t>(~sum & 0xFFu);
}

// Needs at < frame.size(); the byte at that index is compared with the check of the bytes before
// it.
bool ChecksAt(std::span<const std::uint8_t> frame, std::size_t at) {
    return frame[at] == CheckByte(frame.first(at));
}

// A long frame ends at the first byte that checks the bytes before it; a
// whole currents frame that checks wins, since a current may happen to equal
// an earlier check. Nothing while the frame may still be arriving; a frame
// whose check never matches is taken at its full length, to be refused.
std::optional<std::size_t> LongFrameLength(std::span<const std::uint8_t> rest) {
    // A first current whose low byte is 0x4F equals the check of the bare header, and the scan
    // below would cut such a frame to four bytes. With ten bytes at hand, the full length is
    // therefore tried first.
    if (rest.size() >= kLongFrameSize && ChecksAt(rest, kLongFrameSize - 1)) {
        return kLongFrameSize;
    }
    // Index 3 is the earliest place for a check byte: a frame with no payload at all.
    for (std::size_t at = kLongHeaderSize; at < std::min(rest.size(), kLongFrameSize); ++at) {
        if (ChecksAt(rest, at)) {
            return at + 1;
        }
    }
    if (rest.size() >= kLongFrameSize) {
        return kLongFrameSize;
    }
    return std::nullopt;
}

}  // namespace

// Each byte takes at most three characters, so pair holds a dash, two digits and the terminating
// NUL.
std::string HexBytes(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size() * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char pair[4];
        std::snprintf(pair, sizeof pair, i == 0 ? "%02X" : "-%02X", bytes[i]);
        text += pair;
    }
    return text;
}

ProjectorModel::ProjectorModel(Misbehaviour misbehaviour, std::uint8_t temperature,
                               std::uint16_t hours, std::string_view versionText)
    : misbehaviour_(misbehaviour), temperature_(temperature), hours_(hours) {
    // A text given by the caller wins even when oddVersion is set.
    const std::string_view text = !versionText.empty()       ? versionText
                                  : misbehaviour_.oddVersion ? kOddVersionText
                                                             : kVersionText;
    version_.assign(text.begin(), text.end());
}

std::vector<Event> ProjectorModel::Feed(std::span<const std::uint8_t> bytes) {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    std::vector<Event> events;
    std::size_t used = 0;
    for (;;) {
        // The view points into pending_, so nothing may be added or erased inside the loop; used
        // marks how far it has got.
        const std::span<const std::uint8_t> rest(pending_.data() + used, pending_.size() - used);
        if (rest.empty()) {
            break;
        }
        if (rest[0] == kShortStart) {
            if (rest.size() < kShortFrameSize) {
                break;
            }
            // Without the end byte only the 0x2A is dropped, not all three bytes. In 2A-2A-53-0D
            // the first byte is skipped and the next three are then found as a frame.
            if (rest[2] == kEnd) {
                events.push_back(Answer(Bytes(rest.begin(), rest.begin() + kShortFrameSize)));
                used += kShortFrameSize;
                continue;
            }
        } else if (rest[0] == kLongStart) {
            // Header bytes that have not arrived yet count as fitting, so a lone 0x55 waits
            // instead of being dropped.
            const bool headerFits = (rest.size() < 2 || rest[1] == kLongFixed) &&
                                    (rest.size() < 3 || rest[2] == kCurrentsCode);
            if (headerFits) {
                const auto length = LongFrameLength(rest);
                if (!length) {
                    break;
                }
                events.push_back(Answer(Bytes(rest.begin(), rest.begin() + *length)));
                used += *length;
                continue;
            }
        }
        // This byte cannot start a frame: drop it and look again from the next.
        if (events.empty() || events.back().kind != Event::Kind::kSkipped) {
            // A run of dropped bytes within one call shares a single event; a frame in between
            // starts a new one.
            events.push_back(Event{Event::Kind::kSkipped, {}, {}, {}});
        }
        events.back().received.push_back(rest[0]);
        ++used;
    }
    // Only what was consumed goes. After 2A-53 both bytes stay and no event is returned; a later
    // 0D completes the frame.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
    return events;
}

Event ProjectorModel::Answer(Bytes frame) {
    Event event;
    event.kind = Event::Kind::kFrame;
    const std::uint8_t code = frame[1];
    // In a long frame index 1 holds the fixed byte, not a command, so Misbehave is given the
    // currents code instead. Respond fills event.what on the way, and the frame may be moved only
    // after this.
    event.reply =
        Misbehave(frame[0] == kLongStart ? kCurrentsCode : code, Respond(frame, event.what));
    event.received = std::move(frame);
    return event;
}

Bytes ProjectorModel::Respond(const Bytes& frame, std::string& what) {
    if (frame[0] == kLongStart) {
        const auto expected = CheckByte(std::span(frame).first(frame.size() - 1));
        const std::uint8_t got = frame.back();
        if (got != expected) {
            char text[64];
            std::snprintf(text, sizeof text, "LED currents, bad check byte %02X, want %02X", got,
                          expected);
            what = text;
            return Framed(kCurrentsCode, kRefused);
        }
        // The check byte matched early: 55-07-54-4F has four bytes and so 0 payload bytes. The
        // stored currents stay as they were.
        if (frame.size() != kLongFrameSize) {
            what = "LED currents with " + std::to_string(frame.size() - kLongHeaderSize - 1) +
                   " payload bytes";
            return Framed(kCurrentsCode, kRefused);
        }
        for (std::size_t i = 0; i < currents_.size(); ++i) {
            // Low byte first: 2C-01 gives 300. The last current uses indices 7 and 8, just before
            // the check byte.
            currents_[i] = static_cast<std::uint16_t>(frame[3 + 2 * i] | (frame[4 + 2 * i] << 8));
        }
        what = "LED currents " + std::to_string(currents_[0]) + "," + std::to_string(currents_[1]) +
               "," + std::to_string(currents_[2]);
        return Framed(kCurrentsCode, kAccepted);
    }

    const std::uint8_t code = frame[1];
    switch (code) {
        case kPowerOn:
            what = "power on";
            powered_ = true;
            return Framed(code, kAccepted);
        case kPowerDown:
            what = "power down";
            powered_ = false;
            // Power down also puts the LED out, and power on does not light it again.
            ledOn_ = false;
            return Framed(code, kAccepted);
        case kLedOn:
            what = "LED on";
            ledOn_ = true;
            return Framed(code, kAccepted);
        case kLedOff:
            what = "LED off";
            ledOn_ = false;
            return Framed(code, kAccepted);
        case kLedStatus:
            what = "LED status";
            // The state is told by the code byte, 0x4B for on and 0x47 for off, while the value
            // only says accepted.
            return Framed(ledOn_ ? kLedOn : kLedOff, kAccepted);
        case kTemperature:
            what = "temperature";
            return Framed(code, temperature_);
        case kWorkHours:
            what = "working hours";
            // The one five-byte reply: 1234 hours is 0x04D2 and goes out as 2A-4F-D2-04-0D.
            return {kShortStart, code, static_cast<std::uint8_t>(hours_ & 0xFF),
                    static_cast<std::uint8_t>(hours_ >> 8), kEnd};
        case kResetHours:
            what = "reset working hours";
            hours_ = 0;
            return Framed(code, kAccepted);
        case kRefreshHdmi:
            what = "refresh HDMI";
            return Framed(code, kAccepted);
        case kAfterCurrents:
            what = "after LED currents";
            return Framed(code, kAccepted);
        case kVersion:
            what = "version";
            return version_;
        case kCurrentsCode:
            what = "LED currents without payload";
            return Framed(code, kRefused);
        default:
            what = "unknown command";
            return Framed(code, kRefused);
    }
}

Bytes ProjectorModel::Misbehave(std::uint8_t code, Bytes reply) const {
    // Silence overrides the other switches, but Respond has already changed the state. The others
    // add up in the order below, so flood padding counts the stray bytes.
    if (misbehaviour_.noReply) {
        return {};
    }
    if (misbehaviour_.badReply) {
        if (code == kVersion) {
            // Framed, and framed again from byte 4 on, so neither the whole
            // reply nor the reply behind four skipped bytes passes.
            Bytes bad{kShortStart};
            bad.insert(bad.end(), version_.begin(), version_.begin() + 3);
            bad.push_back(kShortStart);
            bad.insert(bad.end(), version_.begin() + 3, version_.end());
            bad.push_back(kEnd);
            reply = std::move(bad);
        } else if (code == kTemperature) {
            reply[2] = 0xFF;  // the one temperature the program refuses
        } else if (code == kWorkHours) {
            reply.insert(reply.end() - 1, kRefused);  // one byte too long
        } else {
            // The status just before the end byte turns into a refusal: 2A-FA-00-0D becomes
            // 2A-FA-01-0D.
            reply[reply.size() - 2] = kRefused;
        }
    }
    if (misbehaviour_.stray) {
        reply.insert(reply.begin(), 4, 0x00);
    }
    if (misbehaviour_.flood && reply.size() < kFloodSize) {
        // Padding goes behind the reply: four bytes are followed by 1996 of filler. A reply
        // already that long is not cut.
        reply.resize(kFloodSize, kFiller);
    }
    return reply;
}

}  // namespace sim
