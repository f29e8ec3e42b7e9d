// lumiforge-cli: see cli/cli.h.
#include "cli/cli.h"
#include "platform/console.h"
#include "platform/console_main.h"

int ConsoleMain(int argc, const char* const* argv) {
    // Before any port is opened, so that none can be standard output.
    if (!platform::console::OpenMissingStandardDescriptors()) {
        return cli::kNoPort;
    }
    return cli::Main(argc, argv);
}
