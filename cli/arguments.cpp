// Parsing of the runner's arguments: options, commands and their values.
#include "arguments.h"

#include "platform/help_notes.h"
#include "platform/port_names.h"
#include "platform/printable.h"
#include "texts/current_setting.h"
#include "tools/arguments.h"

namespace cli {
namespace {

// More projectors than a bench checks in years.
constexpr unsigned kMostCounted = 1000000;

struct CommandName {
    std::string_view name;
    log_lines::Command command;
};

// CommandNamed looks only here, so a command without a row is refused as unknown. The enumerator
// also decides which code Send in commands.cpp uses.
constexpr CommandName kCommandNames[] = {
    {"power-on", log_lines::Command::kPowerOn},
    {"power-down", log_lines::Command::kPowerDown},
    {"led-on", log_lines::Command::kLedOn},
    {"led-off", log_lines::Command::kLedOff},
    {"led-status", log_lines::Command::kLedStatus},
    {"temperature", log_lines::Command::kTemperature},
    {"work-time", log_lines::Command::kWorkTime},
    {"reset-work-time", log_lines::Command::kResetWorkTime},
    {"refresh-hdmi", log_lines::Command::kRefreshHdmi},
    {"version", log_lines::Command::kVersion},
    {"set-current", log_lines::Command::kSetCurrent},
};

// Compares whole names, case included: "led" or "LED-ON" finds nothing, and ParseArguments then
// reports an unknown command.
std::optional<log_lines::Command> CommandNamed(std::string_view name) {
    for (const CommandName& entry : kCommandNames) {
        if (entry.name == name) {
            return entry.command;
        }
    }
    return std::nullopt;
}

// An argument echoed back: it may hold anything, escape sequences and line
// ends included, and the complaint must stay one plain line.
std::string Quoted(std::string_view text) {
    return "'" + printable::Escaped(text) + "'";
}

// Built from the same constant that ComNumber checks against, so the complaint and the check
// cannot drift apart.
std::string ComRange() {
    return "a COM number from 0 to " + std::to_string(platform::kHighestScannedCom);
}

// On failure error holds the finished complaint, so the caller only has to return nothing.
std::optional<unsigned> ComNumber(std::string_view text, std::string& error) {
    const auto number = tools::ParseNumber(text, platform::kHighestScannedCom);
    if (!number) {
        error = "--com needs " + ComRange() + ", not " + Quoted(text);
        return std::nullopt;
    }
    return static_cast<unsigned>(*number);
}

// "--pin N COM<m>": the port to pin and the number it is to keep.
bool ParsePin(const std::vector<std::string_view>& rest, Invocation& invocation,
              std::string& error) {
    // The size is tested before either element is read; a missing or extra argument leaves both
    // values empty and ends in the one complaint below.
    const auto from =
        rest.size() == 2 ? tools::ParseNumber(rest[0], platform::kHighestScannedCom) : std::nullopt;
    const auto to = rest.size() == 2 ? platform::ParseComName(rest[1]) : std::nullopt;
    // ParseComName sets no limit that this code relies on, so the new number is held to the
    // scanned range here. A name starting with a backslash, the device path form, is refused even
    // if it parses.
    if (!from || !to || *to > platform::kHighestScannedCom || rest[1].starts_with("\\")) {
        error = "ports --pin needs a COM number and a new name, as in: ports --pin 33 COM5";
        return false;
    }
    // The invocation is changed only once both numbers have passed. "--pin 33 COM5" gives pinFrom
    // 33 and pinTo 5.
    invocation.mode = Invocation::Mode::kPin;
    invocation.pinFrom = static_cast<unsigned>(*from);
    invocation.pinTo = *to;
    return true;
}

// Takes everything from index at onwards, so the main loop never sees what follows "ports" and the
// shared options are not accepted there.
bool ParsePorts(const std::vector<std::string_view>& args, std::size_t at, Invocation& invocation,
                std::string& error) {
    invocation.mode = Invocation::Mode::kPorts;
    const std::vector<std::string_view> rest(args.begin() + static_cast<long>(at), args.end());
    if (rest.empty()) {
        return true;
    }
    // ParsePin gets only what comes after "--pin", which is why it expects exactly two elements.
    if (rest[0] == "--pin") {
        return ParsePin({rest.begin() + 1, rest.end()}, invocation, error);
    }
    error = "ports takes no argument but --pin N COM<m>, not " + Quoted(rest[0]);
    return false;
}

// "--count N" or "--count=N": how many projectors a station checks.
bool ParseCount(const std::vector<std::string_view>& args, std::size_t& i, Invocation& invocation,
                std::string& error) {
    // The test includes the equals sign, whose eight characters are what substr(8) removes below:
    // "--count=12" leaves "12".
    const bool joined = args[i].starts_with("--count=");
    // Checked before args[++i], which would otherwise read past the end when "--count" is the last
    // argument.
    if (!joined && i + 1 == args.size()) {
        error = "--count needs a number of projectors from 1 to " + std::to_string(kMostCounted);
        return false;
    }
    // The separate form moves the caller's i onto the value, so the caller's loop steps past it
    // and does not take it for a command.
    const std::string_view text = joined ? args[i].substr(8) : args[++i];
    const auto number = tools::ParseNumber(text, kMostCounted);
    // Zero parses as a number but is refused; leaving the option out is how a station runs without
    // a limit.
    if (!number || *number == 0) {
        error = "--count needs a number of projectors from 1 to " + std::to_string(kMostCounted) +
                ", not " + Quoted(text);
        return false;
    }
    invocation.count = static_cast<unsigned>(*number);
    return true;
}

}  // namespace

std::string UsageText() {
    // The leading literals are wrapped in std::string because two plain literals cannot be joined
    // with +. The ranges, commands and exit statuses are typed out here, so a change to the
    // constants or to kCommandNames has to be repeated by hand.
    return std::string(
               "usage: lumiforge-cli [--com N] [--json] [--trace] [--stop-on-fail] COMMAND...\n"
               "       lumiforge-cli station [--now] [--count N] [--json] [--trace]\n"
               "                             [--stop-on-fail] COMMAND...\n"
               "       lumiforge-cli ports [--pin N COM<m>]\n"
               "\n"
               "Runs the projector's commands in order over one port and prints one line\n"
               "for each, as the window's log writes it.\n"
               "\n"
               "Commands: power-on power-down led-on led-off led-status temperature\n"
               "          work-time reset-work-time refresh-hdmi version set-current VALUE\n"
               "          (VALUE 0 to 255; an accepted value is saved for the window, in\n") +
           platform::help::kSettingPlace +
           "\n"
           "  --com N         use COM<N> (0 to 254); without it COM0 to COM254 are\n"
           "                  tried in turn and the first that opens is used\n"
           "  --json          one JSON object per command instead of the line\n"
           "  --trace         the byte trace on standard error\n"
           "  --stop-on-fail  stop at the first command that fails\n"
           "\n"
           "station           waits for ports to be plugged in and runs the commands on\n"
           "                  each, side by side: one line per projector, \"COM7 PASS 9/9\n"
           "                  4.6 s\" or \"COM7 FAIL\" and the first failure; with --json one\n"
           "                  object per projector; a summary when stopped\n"
           "  --now           also run the ports present at the start\n"
           "  --count N       end after N projectors\n"
           "\n"
           "ports             what every COM number is, and why one cannot be opened\n" +
           platform::help::kPinning +
           "\n"
           "Exit status: 0 every command accepted, 1 one or more refused or\n"
           "unanswered, 2 usage error, 3 no port could be opened, 4 a result line\n"
           "or the trace could not be written, 5 a current was accepted but could\n" +
           platform::help::kStops;
}

// Walks the arguments once, left to right, and stops at the first one it cannot accept. The views
// in args are copied into the steps without their text, so the characters behind them must outlive
// the invocation.
std::optional<Invocation> ParseArguments(const std::vector<std::string_view>& args,
                                         std::string& error) {
    Invocation invocation;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // Help wins over whatever follows it, but arguments before it have already been checked:
        // "--bogus --help" is still an error.
        if (arg == "--help" || arg == "-h") {
            invocation.mode = Invocation::Mode::kHelp;
            return invocation;
        }
        // Returns from here because ports and its pinning carry no steps and would fail the check
        // for an empty list at the end.
        if (arg == "ports" && i == 0) {
            if (!ParsePorts(args, 1, invocation, error)) {
                return std::nullopt;
            }
            return invocation;
        }
        // Recognised only as the first argument, so the mode is settled before any option that
        // depends on it. Later on, "station" is an unknown command, and without the mode "--now"
        // and "--count" are unknown options.
        if (arg == "station" && i == 0) {
            invocation.mode = Invocation::Mode::kStation;
        } else if (arg == "--now" && invocation.mode == Invocation::Mode::kStation) {
            invocation.now = true;
        } else if ((arg == "--count" || arg.starts_with("--count=")) &&
                   invocation.mode == Invocation::Mode::kStation) {
            if (!ParseCount(args, i, invocation, error)) {
                return std::nullopt;
            }
        } else if (arg == "--json") {
            invocation.json = true;
        } else if (arg == "--trace") {
            invocation.trace = true;
        } else if (arg == "--stop-on-fail") {
            invocation.stopOnFail = true;
        } else if (arg == "--com" || arg.starts_with("--com=")) {
            if (invocation.mode == Invocation::Mode::kStation) {
                error = "station takes no --com: it runs every port that arrives";
                return std::nullopt;
            }
            // com doubles as the mark that the option was seen, so even the same number given
            // twice is refused.
            if (invocation.com) {
                error = "--com given twice; one run uses one port";
                return std::nullopt;
            }
            const bool joined = arg.starts_with("--com=");
            if (!joined && i + 1 == args.size()) {
                error = "--com needs " + ComRange();
                return std::nullopt;
            }
            // "--com=7" drops its six leading characters and leaves i alone; "--com 7" advances i
            // onto the 7.
            invocation.com = ComNumber(joined ? arg.substr(6) : args[++i], error);
            if (!invocation.com) {
                return std::nullopt;
            }
        } else if (const auto command = CommandNamed(arg)) {
            Step step{arg, *command, 0};
            if (*command == log_lines::Command::kSetCurrent) {
                // The value is looked at without moving i, so the complaint can still quote it, or
                // leave the quote out when nothing follows.
                const auto value = i + 1 < args.size()
                                       ? tools::ParseNumber(args[i + 1], current_setting::kHighest)
                                       : std::nullopt;
                if (!value) {
                    error = "set-current needs a value from 0 to 255" +
                            (i + 1 < args.size() ? ", not " + Quoted(args[i + 1]) : "");
                    return std::nullopt;
                }
                step.current = static_cast<unsigned>(*value);
                // Steps over the value: in "set-current 128 led-on" i goes from 0 to 1 here, and
                // the loop then goes on to "led-on" at 2.
                ++i;
            }
            // Steps keep the order typed, and repeats are kept as separate steps.
            invocation.steps.push_back(step);
        } else {
            error = (arg.starts_with("-") ? "unknown option " : "unknown command ") + Quoted(arg);
            return std::nullopt;
        }
    }
    // Options alone are not enough, and neither is "station" without commands.
    if (invocation.steps.empty()) {
        error = "no command given";
        return std::nullopt;
    }
    return invocation;
}

}  // namespace cli
