// Runs every projector command once over COM<n> (default 7, where the simulator
// enters itself) and says what came back, so the byte trace can be watched.
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "link/projector_codes.h"
#include "link/uart_port.h"
#include "platform/port_names.h"
#include "platform/printable.h"
#include "tools/arguments.h"

namespace {

// Opens one port and runs the steps of a single table over it from top to bottom, printing a line
// before and after each. A step turns its own exchange into text, so a failed one is reported and
// the next still runs. The exit code is 2 for a bad command line, 1 when the port does not open
// and 0 otherwise, whatever the steps gave.
constexpr long kDefaultCom = 7;

struct Step {
    const char* name;
    std::function<std::string(CUartPort&)> run;
};

std::string Outcome(bool ok) {
    return ok ? "accepted" : "failed";
}

std::string Bare(CUartPort& port, BYTE code) {
    return Outcome(port.Transact(code, nullptr, nullptr));
}

const Step kSteps[] = {
    {"power on", [](CUartPort& p) { return Bare(p, projector::kPowerOn); }},
    {"LED on", [](CUartPort& p) { return Bare(p, projector::kLedOn); }},
    {"LED status",
     [](CUartPort& p) {
         bool on = false;
         const bool ok = p.GetLedState(on);
         // The state is shown only after a successful exchange; otherwise the initial false would
         // read as an answer.
         return Outcome(ok) + (ok ? (on ? ", LED on" : ", LED off") : "");
     }},
    {"temperature",
     [](CUartPort& p) {
         std::int16_t t = 0;
         const bool ok = p.GetTemperature(&t);
         return Outcome(ok) + (ok ? ", " + std::to_string(t) + " C" : "");
     }},
    {"working hours",
     [](CUartPort& p) {
         std::uint16_t h = 0;
         const bool ok = p.GetWorkTime(&h);
         return Outcome(ok) + (ok ? ", " + std::to_string(h) + " h" : "");
     }},
    {"reset working hours", [](CUartPort& p) { return Bare(p, projector::kResetWorkTime); }},
    {"refresh HDMI", [](CUartPort& p) { return Bare(p, projector::kRefreshHdmi); }},
    {"software version",
     [](CUartPort& p) {
         char text[256];
         const bool ok = p.GetVersion(text);
         return Outcome(ok) + ", \"" + printable::Escaped(text) + "\"";
     }},
    {"LED current 127",
     [](CUartPort& p) {
         // The three values go out first and the commit code after them; the outcome shown is the
         // commit's.
         p.SetLedCurrent(127, 127, 127);
         return Bare(p, projector::kLedCurrentCommit);
     }},
    {"LED off", [](CUartPort& p) { return Bare(p, projector::kLedOff); }},
    {"power down", [](CUartPort& p) { return Bare(p, projector::kPowerDown); }},
};

}  // namespace

int main(int argc, char** argv) {
    // No argument gives 7 and one argument must parse as a whole; "12x" or a second argument
    // leaves number empty and ends in the usage text.
    const auto number = argc == 1   ? std::optional<long>(kDefaultCom)
                        : argc == 2 ? tools::ParseNumber(argv[1], platform::kHighestScannedCom)
                                    : std::nullopt;
    if (!number) {
        std::fprintf(stderr, "usage: lumiforge-link-demo [N]   (N: the COM number, 0 to %u)\n",
                     platform::kHighestScannedCom);
        return 2;
    }
    const auto com = static_cast<unsigned>(*number);
    CUartPort port;
    if (!port.Open(com)) {
        std::fprintf(stderr, "demo: cannot open COM%u\n", com);
        return 1;
    }
    std::printf("demo: COM%u open, 9600 8N1\n", com);
    for (const Step& step : kSteps) {
        std::printf("demo: -- %s\n", step.name);
        // Flushed before the exchange, so that even into a pipe the step's name is out before the
        // exchange begins.
        std::fflush(stdout);
        const std::string outcome = step.run(port);
        std::printf("demo: %s: %s\n", step.name, outcome.c_str());
        std::fflush(stdout);
    }
    return 0;
}
